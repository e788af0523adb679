#pragma once
/* Memory-card management from the launcher's card panel: importing and exporting raw card
 * images, formatting a card and moving both cards to another folder. The work is done by the
 * runtime's card store, staged in its two slots before the machine is built (the machine binds
 * them afresh). An operation that would replace a card file's contents is only asked for here:
 * it waits, with a question for the player, until launcher_card_confirm_accept. */
#include "setup/launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { kCardOpNone = 0, kCardOpImport = 1, kCardOpExport = 2, kCardOpFormat = 3, kCardOpMove = 4 };

typedef struct LauncherCardOps {
    int pending;        /* kCardOp*, waiting for the player's answer */
    int slot;           /* 0 or 1 */
    char path[512];     /* the image to import, the export target or the new folder */
    char question[640]; /* what the confirmation asks */
    char status[256];   /* the last outcome, shown under the cards */
    int status_failed;
} LauncherCardOps;
extern LauncherCardOps g_card_ops;
void launcher_card_ops_reset(void);

/* Each returns 1 when it was done at once, 0 when it waits for confirmation and -1 when it was
 * refused (the status says why). */
int launcher_card_request_import(LauncherModel* model, int slot, const char* image_path);
int launcher_card_request_export(LauncherModel* model, int slot, const char* target_path);
int launcher_card_request_format(LauncherModel* model, int slot);
int launcher_card_request_move(LauncherModel* model, const char* folder);
/* A new blank card at path for the slot; an existing file there is replaced only after the
 * confirmation. */
int launcher_card_request_new(LauncherModel* model, int slot, const char* path);
void launcher_card_confirm_accept(LauncherModel* model);
void launcher_card_confirm_cancel(void);

#ifdef __cplusplus
}
#endif
