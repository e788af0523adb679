#pragma once
/* The launcher's window onto the mod package store: one table of plain C functions and the
 * fixed-size records they fill. Every function takes the table's user pointer first. Texts are
 * NUL-terminated UTF-8, cut to fit their arrays; int results are 1 for success, 0 for failure,
 * unless they are counts. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RecompLauncherCModAuthorLink {
    char name[64];
    char url[256];
} RecompLauncherCModAuthorLink;

typedef struct RecompLauncherCModPackage {
    char id[96];
    char version[32];
    char name[128];
    char author[96];
    RecompLauncherCModAuthorLink author_links[8];
    int32_t author_link_count;
    char description[512];
    char license[64];
    char source_name[128];
    char source_url[256];
    char diagnostic[256];
    int32_t enabled;
    int32_t option_count;
    int32_t removable;
    int32_t has_diagnostic;
} RecompLauncherCModPackage;

typedef struct RecompLauncherCModOption {
    char id[96];
    char label[128];
    char description[512];
    char group[96];
    char value[128];
    char default_value[128];
    int32_t kind; /* 0 boolean, 1 choice, 2 integer, 3 free text */
    int64_t min;
    int64_t max;
    int64_t step;
    int32_t choice_count;
    int32_t disabled;
} RecompLauncherCModOption;

typedef struct RecompLauncherCModChoice {
    char value[128];
    char label[128];
} RecompLauncherCModChoice;

typedef struct RecompLauncherCModVersion {
    char version[32];
    int32_t selected;
    int32_t removable;
} RecompLauncherCModVersion;

typedef struct RecompLauncherCModFeature {
    char id[96];
    char package_id[96];
    char package_version[32];
    char package_name[128];
    char name[128];
    char author[96];
    RecompLauncherCModAuthorLink author_links[8];
    int32_t author_link_count;
    char description[512];
    char source_name[128];
    char source_url[256];
    char group[96];
    char diagnostic[256];
    int32_t enabled;
    int32_t option_count;
    int32_t has_diagnostic;
    int32_t camera_controls;
    int32_t hidden_when_disabled;
} RecompLauncherCModFeature;

typedef struct RecompLauncherCModDiagnostic {
    int32_t severity; /* 2 error */
    char subject[192];
    char message[512];
    char other_package[96];
    char other_feature[96];
} RecompLauncherCModDiagnostic;

typedef struct RecompLauncherCModResource {
    char id[96];
    char label[128];
    char description[512];
    char path[1024];
    char status[256];
    char file_patterns[128];
    char file_description[128];
    int32_t required;
    int32_t available;
    char format[64];
} RecompLauncherCModResource;

struct RecompLauncherCModProvider {
    void* user;
    int (*package_count)(void* user);
    int (*package_get)(void* user, int index, RecompLauncherCModPackage* out);
    int (*option_get)(void* user, const char* package_id, int index, RecompLauncherCModOption* out);
    int (*choice_get)(void* user, const char* package_id, const char* option_id, int index,
                      RecompLauncherCModChoice* out);
    int (*version_count)(void* user, const char* package_id);
    int (*version_get)(void* user, const char* package_id, int index,
                       RecompLauncherCModVersion* out);
    int (*install)(void* user, const char* archive_path);
    int (*remove)(void* user, const char* package_id, const char* version);
    int (*enable)(void* user, const char* package_id, int enabled);
    int (*select)(void* user, const char* package_id, const char* version);
    int (*set_option)(void* user, const char* package_id, const char* option_id, const char* value);
    int (*commit)(void* user, const char* disc_path);
    const char* (*error)(void* user);
    int (*feature_count)(void* user);
    int (*feature_get)(void* user, int index, RecompLauncherCModFeature* out);
    int (*feature_option_get)(void* user, const char* package_id, const char* feature_id, int index,
                              RecompLauncherCModOption* out);
    int (*feature_choice_get)(void* user, const char* package_id, const char* feature_id,
                              const char* option_id, int index, RecompLauncherCModChoice* out);
    int (*feature_enable)(void* user, const char* package_id, const char* feature_id, int enabled);
    int (*feature_set_option)(void* user, const char* package_id, const char* feature_id,
                              const char* option_id, const char* value);
    int (*diagnostic_count)(void* user, const char* package_id, const char* feature_id);
    int (*diagnostic_get)(void* user, const char* package_id, const char* feature_id, int index,
                          RecompLauncherCModDiagnostic* out);
    const char* package_extension;    /* null or empty: ".psxmod" */
    const char* package_picker_label; /* null or empty: "Corvane mod package (.psxmod)" */
    int (*commit_netplay)(void* user, const char* disc_path);
    int (*feature_resource_count)(void* user, const char* package_id, const char* feature_id);
    int (*feature_resource_get)(void* user, const char* package_id, const char* feature_id,
                                int index, RecompLauncherCModResource* out);
    int (*feature_resource_set_path)(void* user, const char* package_id, const char* feature_id,
                                     const char* resource_id, const char* path);
};

/* The provider of this program (the same table as the runtime hands the launcher). */
const struct RecompLauncherCModProvider* mod_launcher_provider(void);

#ifdef __cplusplus
}
#endif
