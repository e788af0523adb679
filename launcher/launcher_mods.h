#pragma once
// The launcher's Mods view: the ROM-patch block, the installed-packages browser and the feature
// browser, all over the host's mod provider table (every list and record fetched again each
// frame, every change through a provider slot), and the helpers they and the netplay room share.
#include "mods/launcher_mod_provider.h"
#include "setup/launcher_model.h"
#include "setup/launcher_theme.h"

#include <stddef.h>

void draw_mods(LauncherModel* model, const LauncherTheme& theme);
void draw_rom_patch(LauncherModel* model, const LauncherTheme& theme);

// The provider's last error, or a plain failure text, into the mods status line.
void mod_note_error(LauncherModel* model);
// Whether a package matches the search text: a case-insensitive (ASCII) substring of its name,
// id, author and description; an empty query matches every package.
bool mod_text_matches(const char* query, const RecompLauncherCModPackage& package);
// "by: " and the author text with the names of its web links drawn as links.
void draw_linkified_mod_author(const char* author, const RecompLauncherCModAuthorLink* links,
                               int link_count, const LauncherTheme& theme);
// A link to a web page; an address that is not http(s) shows as plain text and opens nothing.
void draw_mod_link(const char* label, const char* url, const LauncherTheme& theme);
// Option editors: the new value text goes into value (size bytes) only when they return true.
bool draw_mod_text_option(const RecompLauncherCModOption& option, char* value, size_t size);
bool draw_mod_integer_option(const RecompLauncherCModOption& option, char* value, size_t size);
// The choice editor of both browsers: the label, then a combo over the choices `get` reads.
bool mod_draw_choice_editor(const RecompLauncherCModOption& option, char* value, size_t size,
                            bool (*get)(void* ctx, int index, RecompLauncherCModChoice* out),
                            void* ctx);
// The committed value of an integer editor: clamped to the option's range and snapped down to
// its step from the minimum, in 64 bits with a Euclidean remainder.
int64_t mod_integer_commit_value(const RecompLauncherCModOption& option, int64_t value);
// Removes the package's version; on success the selection moves one entry up.
bool mod_remove_package(LauncherModel* model, const RecompLauncherCModPackage& package);
// The install button of both browsers: picks a package archive and installs it.
void draw_mod_install_button(LauncherModel* model);

// The feature browser (the default sub-view when the provider offers features).
struct ModFeatureListItem {
    int index;
    RecompLauncherCModFeature feature;
};
bool mod_feature_browser_available(const RecompLauncherCModProvider* provider);
void draw_mod_feature_browser(LauncherModel* model, const LauncherTheme& theme);
// Switches every feature on or off; a refusal switches the earlier ones back.
void set_all_mod_features(LauncherModel* model, bool enable);
bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b);
void draw_mod_feature_diagnostics(const RecompLauncherCModProvider* provider,
                                  const LauncherTheme& theme,
                                  const RecompLauncherCModFeature& feature);
void draw_mod_feature_option(LauncherModel* model, const RecompLauncherCModFeature& feature,
                             const RecompLauncherCModOption& option);
