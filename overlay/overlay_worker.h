#pragma once
// The overlay pipeline's start-up work, run on its own thread while the launcher is open: the
// capture store and history, the library cache and the compile command.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// What the worker reads; the main thread leaves it untouched until the join.
struct OverlayWorkerInputs {
    std::string argv0;
    std::filesystem::path project_root;
    std::string game_id;
    bool capture_history = false;
    std::string capture_persist_dir;
    uint32_t config_hash = 0;
    std::vector<uint32_t> native_block;
    std::string backend;
    bool has_autocompile_cmd = false;
    std::string autocompile_cmd;
    bool has_autocompile_cmd_tcc = false;
    std::string autocompile_cmd_tcc;
    std::string config_path; // empty without a project file
};

// The worker's body; an exception leaving it is the worker's failure.
void overlay_worker_run(const OverlayWorkerInputs& inputs);
