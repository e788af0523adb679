#pragma once
// Small drawing and text helpers shared by the launcher's panels, views and dialogs. The
// drawing ones work on the current ImGui window at the cursor and keep no state.
#include "setup/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "setup/launcher_theme.h"

#include <stddef.h>

void eyebrow(const char* caption);
void state_mark(bool ok, const LauncherTheme& theme);
void kv_row(const char* key, const char* value, const LauncherTheme& theme, bool show_mark,
            bool ok);
void image_fit_centered(const LauncherTexture& texture, float box_w, float box_h, float avail_w);
// The text, or "…" and its longest tail that fit in max_w, written into buf (cut to size and
// never inside a UTF-8 sequence). Returns buf.
const char* elide_left(const char* text, float max_w, char* buf, size_t size);
// "-" value "+"; writes -5 or +5 to *delta_out only when a button was pressed.
void stepper(const char* id, int value, int* delta_out);
// The text of a pad binding code: button, axis direction, chord or "(unbound)".
void settings_pad_label(int code, char* buf, size_t size);
const char* settings_pad_button_label(int button);
// 1 when a and b are equal with ASCII letters compared without case; 0 for a null b.
int lps_streq_ci(const char* a, const char* b);
void draw_verdict_block(const LauncherModel* model, const LauncherTheme& theme, float width);

// Copies src into dst (size bytes) cut to fit without splitting a UTF-8 sequence.
void copy_utf8_bounded(char* dst, size_t size, const char* src);
