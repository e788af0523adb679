#pragma once
// The two plain records the launcher takes, filled from the session and the project, with the
// texts they point to kept alive beside them until the launcher has returned.
#include "config/user_settings.h"
#include "frontend/session_values.h"
#include "setup/launcher_c_api.h"

#include <filesystem>
#include <string>
#include <vector>

struct ProjectValues;

struct LauncherRecords {
    RecompLauncherCSettings settings{};
    RecompLauncherCConfig config{};
    std::string title, region, window_title, initial_disc;
    std::vector<std::string> language_labels;
    std::vector<const char*> language_names;
};

// Values the launcher's records take that are not in the session or the project.
struct LauncherRecordInputs {
    std::filesystem::path exe_dir;
    std::string config_ini, keybinds_ini; // empty: not passed
    std::string configured_disc;          // the launcher's initial disc, possibly empty
    bool offer_prepare_disc = false;      // the conversion script was found
};

// "(USA)", "(Europe)", "(Japan)" from the project's region text or its game id; empty when
// neither tells.
std::string launcher_region_label(const std::string& region, const std::string& game_id);
// Window scale offered for a window width: 4 from 1280 up, else width / 320 when at least 2.
int launcher_window_scale(int window_width);
// A 0..32767 deadzone as the launcher's percent.
int launcher_deadzone_percent(int deadzone);
// Device text -> 0 none, 1 keyboard, 2 gamepad.
int launcher_device_kind(const std::string& device);

// Fills both records (zeroed first) for one launcher run; `seed` is the settings record the
// answer will later complete.
void fill_launcher_records(const SessionValues& session, const ProjectValues& project,
                           const CorvaneV4::UserSettings& seed, const LauncherRecordInputs& in,
                           LauncherRecords& out);
