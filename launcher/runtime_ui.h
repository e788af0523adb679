#pragma once
/* The in-game settings overlay: a small menu of sections and settings shown over the running
 * game. It owns no setting values: the host describes its settings as a table of items and
 * reads, writes and applies them through callbacks. Seven abstract input actions drive it; a
 * software renderer paints it into a 0xAARRGGBB frame and an ImGui renderer draws it into the
 * current ImGui frame. Single-threaded: the thread that renders it calls every function. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    RECOMP_RUNTIME_UI_SWITCH = 0,
    RECOMP_RUNTIME_UI_NUMBER = 1,
    RECOMP_RUNTIME_UI_CHOICE = 2,
    RECOMP_RUNTIME_UI_ACTION = 3,
    RECOMP_RUNTIME_UI_TEXT = 4
};

/* Input actions of recomp_runtime_ui_handle_input. */
enum {
    RECOMP_RUNTIME_UI_TOGGLE = 0,
    RECOMP_RUNTIME_UI_BACK = 1,
    RECOMP_RUNTIME_UI_UP = 2,
    RECOMP_RUNTIME_UI_DOWN = 3,
    RECOMP_RUNTIME_UI_LEFT = 4,
    RECOMP_RUNTIME_UI_RIGHT = 5,
    RECOMP_RUNTIME_UI_ACCEPT = 6
};

typedef struct RecompRuntimeUiItem {
    const char* key;     /* stable identifier, e.g. "display.fullscreen" */
    const char* section; /* null or empty: "Settings" */
    const char* label;
    const char* description; /* one-line help, may be null */
    int kind;
    int min, max, step; /* step below 2 means 1 */
    const char* const* option_labels;
    size_t option_count;      /* 0: max - min + 1 values */
    const int* option_values; /* null: option i has the value min + i */
} RecompRuntimeUiItem;

typedef struct RecompRuntimeUiDesc {
    const char* title;
    const char* subtitle;
    const RecompRuntimeUiItem* items; /* not copied: must outlive the overlay */
    size_t item_count;
    void* user;
    int (*get_value)(void* user, const RecompRuntimeUiItem* item, int* out);
    int (*set_value)(void* user, const RecompRuntimeUiItem* item, int value);
    int (*run_action)(void* user, const RecompRuntimeUiItem* item);
    int (*is_enabled)(void* user, const RecompRuntimeUiItem* item);
    void (*on_changed)(void* user);
    void (*on_open_changed)(void* user, int open);
    int (*get_text)(void* user, const RecompRuntimeUiItem* item, char* buf, size_t size);
    int (*set_text)(void* user, const RecompRuntimeUiItem* item, const char* text);
    const char* system_code;
    const char* select_label;
    const char* back_label;
    uint32_t flags; /* bit 0: touch layout of the ImGui renderer */
} RecompRuntimeUiDesc;

/* The usual display, graphics, audio and system settings, chosen by a bit mask. */
enum {
    RECOMP_RUNTIME_UI_STD_FULLSCREEN = 0x1,
    RECOMP_RUNTIME_UI_STD_WINDOW_SCALE = 0x2,
    RECOMP_RUNTIME_UI_STD_VIEW_MODE = 0x4,
    RECOMP_RUNTIME_UI_STD_WIDESCREEN_HUD = 0x8,
    RECOMP_RUNTIME_UI_STD_INTEGER_SCALE = 0x10,
    RECOMP_RUNTIME_UI_STD_LINEAR_FILTER = 0x20,
    RECOMP_RUNTIME_UI_STD_TEXTURE_FILTER = 0x40,
    RECOMP_RUNTIME_UI_STD_RESOLUTION_SCALE = 0x80,
    RECOMP_RUNTIME_UI_STD_COLOR_CORRECTION = 0x100,
    RECOMP_RUNTIME_UI_STD_LCD_GHOSTING = 0x200,
    RECOMP_RUNTIME_UI_STD_AUDIO_ENABLED = 0x400,
    RECOMP_RUNTIME_UI_STD_VOLUME = 0x800,
    RECOMP_RUNTIME_UI_STD_RESUME = 0x1000,
    RECOMP_RUNTIME_UI_STD_SAVE_STATE = 0x2000,
    RECOMP_RUNTIME_UI_STD_LOAD_STATE = 0x4000,
    RECOMP_RUNTIME_UI_STD_RESET = 0x8000,
    RECOMP_RUNTIME_UI_STD_FMV_FILTER = 0x10000
};

typedef struct RecompRuntimeUiStandardDesc {
    RecompRuntimeUiDesc base; /* its items and item count are ignored */
    uint64_t standard_mask;
    int view_mode_options;                  /* 0x2 offers fixed 16:9, 0x4 adaptive */
    const char* view_mode_labels[3];        /* native, fixed 16:9, adaptive; null: the defaults */
    int window_scale_max;                   /* <= 0: 8 */
    int resolution_scale_max;               /* <= 0: 8 */
    const RecompRuntimeUiItem* extra_items; /* appended after the standard ones */
    size_t extra_count;
} RecompRuntimeUiStandardDesc;

typedef struct RecompRuntimeUi RecompRuntimeUi;

RecompRuntimeUi* recomp_runtime_ui_create(const RecompRuntimeUiDesc* desc);
RecompRuntimeUi* recomp_runtime_ui_create_standard(const RecompRuntimeUiStandardDesc* desc);
void recomp_runtime_ui_destroy(RecompRuntimeUi* ui);

int recomp_runtime_ui_is_open(const RecompRuntimeUi* ui);
int recomp_runtime_ui_wants_text_input(const RecompRuntimeUi* ui);
void recomp_runtime_ui_open(RecompRuntimeUi* ui);
void recomp_runtime_ui_close(RecompRuntimeUi* ui);
void recomp_runtime_ui_enter_section(RecompRuntimeUi* ui, size_t section);
void recomp_runtime_ui_leave_section(RecompRuntimeUi* ui);

size_t recomp_runtime_ui_section_count(const RecompRuntimeUi* ui);
/* The section's name, or null for an index out of range. */
const char* recomp_runtime_ui_section_name(const RecompRuntimeUi* ui, size_t section);
size_t recomp_runtime_ui_section_item_count(const RecompRuntimeUi* ui, size_t section);
const RecompRuntimeUiItem* recomp_runtime_ui_section_item(const RecompRuntimeUi* ui, size_t section,
                                                          size_t n);

int recomp_runtime_ui_item_enabled(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item);
int recomp_runtime_ui_current_value(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item,
                                    int* out);
void recomp_runtime_ui_current_text(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item,
                                    char* buf, size_t size);
int recomp_runtime_ui_commit_text(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item,
                                  const char* text);
void recomp_runtime_ui_adjust_current(RecompRuntimeUi* ui, int direction, int activate, int repeat);
/* 1 when the overlay consumed the input (every input while it is open). */
int recomp_runtime_ui_handle_input(RecompRuntimeUi* ui, int action, int pressed, int repeat);

/* Paints the open overlay into a frame of 0xAARRGGBB words, rows stride_bytes apart. */
void recomp_runtime_ui_render_argb8888(RecompRuntimeUi* ui, uint32_t* pixels, int width, int height,
                                       int stride_bytes);
/* Draws the open overlay into the current ImGui frame. */
void recomp_runtime_ui_render_imgui(RecompRuntimeUi* ui);

#ifdef __cplusplus
}
#endif
