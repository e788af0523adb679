// The project-file fixtures: every error_*/syntax_error_* file states the loader's expected
// error in its leading comments; every ok_* file has its expected record below.
#include "config/game_config.h"
#include "tests/config/insn_words.h"
#include "tests/support/fixture_files.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using CorvaneV4::GameConfig;
using CorvaneV4::RuntimeConfig;

const fs::path kFixtures = fs::path(CORVANE_SOURCE_DIR) / "tests/config/fixtures";

std::vector<std::string> fixture_names(const std::string& prefix) {
    return sorted_file_names(kFixtures, prefix, ".toml");
}

std::vector<std::string> failing_fixtures() {
    std::vector<std::string> names = fixture_names("error_");
    const std::vector<std::string> syntax = fixture_names("syntax_error_");
    names.insert(names.end(), syntax.begin(), syntax.end());
    return names;
}

// Each fixture is loaded as <tmp>/project/game.toml; the .gitignore makes <tmp>/project the
// project root.
class ProjectFixture : public TempDirTest {
  protected:
    fs::path install(const std::string& fixture) {
        write_file("project/.gitignore", "");
        write_file("project/game.toml",
                   config_test::substitute_insn_words(read_file_bytes(kFixtures / fixture)));
        return dir() / "project/game.toml";
    }
    fs::path root() const { return dir() / "project"; }
    GameConfig load(const std::string& fixture) {
        return CorvaneV4::load_game_config(install(fixture));
    }
};

// "# error: <text>" is the exact message; "# error-starts:" a prefix and "# error-mentions:" a
// part of it (for the TOML library's own wording). "{path}" stands for the file's absolute path.
struct Expectation {
    std::string exact, starts, mentions;
};

Expectation read_expectation(const fs::path& file, const std::string& path) {
    Expectation e;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line) && line.rfind("# ", 0) == 0) {
        const auto take = [&](const char* tag, std::string& out) {
            const std::string head = std::string("# ") + tag + ": ";
            if (line.rfind(head, 0) != 0) return;
            out = line.substr(head.size());
            for (size_t at; (at = out.find("{path}")) != std::string::npos;)
                out.replace(at, 6, path);
        };
        take("error", e.exact);
        take("error-starts", e.starts);
        take("error-mentions", e.mentions);
    }
    return e;
}

// One process walks every failing fixture: a process per file would cost far more than the loads.
class FailingFixtures : public ProjectFixture {};

TEST_F(FailingFixtures, EachFailsWithItsMessage) {
    const std::vector<std::string> names = failing_fixtures();
    EXPECT_GT(names.size(), 50u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const fs::path file = install(name);
        const Expectation expected = read_expectation(kFixtures / name, file.string());
        if (expected.exact.empty() && expected.starts.empty()) {
            ADD_FAILURE() << "the fixture states no expected error";
            continue;
        }
        try {
            CorvaneV4::load_game_config(file);
            ADD_FAILURE() << "loaded without an error";
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            if (!expected.exact.empty()) {
                EXPECT_EQ(what, expected.exact);
            }
            if (!expected.starts.empty()) {
                EXPECT_EQ(what.rfind(expected.starts, 0), 0u) << what;
            }
            if (!expected.mentions.empty()) {
                EXPECT_NE(what.find(expected.mentions), std::string::npos) << what;
            }
        }
    }
}

class GameFixture : public ProjectFixture {};

TEST_F(GameFixture, DefaultsOfAFileWithOnlyTheRequiredTables) {
    const GameConfig c = load("ok_defaults.toml");
    EXPECT_EQ(c.config_path, root() / "game.toml");
    EXPECT_EQ(c.project_root, root());
    EXPECT_EQ(c.name, "Fixture");
    EXPECT_EQ(c.id, "");
    EXPECT_EQ(c.region, "");
    EXPECT_EQ(c.players, 1);
    EXPECT_EQ(c.exe, root() / "boot/GAME.EXE");
    EXPECT_EQ(c.load_address, 0x80010000u);
    EXPECT_EQ(c.entry_pc, 0x80010000u);
    EXPECT_EQ(c.text_size, 0x1000u);
    EXPECT_EQ(c.stack_base, 0x801FFFF0u);
    EXPECT_TRUE(c.discs.empty());
    EXPECT_FALSE(c.has_disc_crc);
    EXPECT_EQ(c.disc_sha1, "");
    EXPECT_FALSE(c.require_cue);
    EXPECT_EQ(c.required_tracks, 0);
    EXPECT_FALSE(c.has_required_leadout_lba);
    EXPECT_EQ(c.local_viewport, "");
    EXPECT_EQ(c.seeds, root() / "seeds.toml");
    EXPECT_EQ(c.bios_thunks, fs::path());
    EXPECT_EQ(c.bios_config, fs::path());
    EXPECT_EQ(c.out_dir, root() / "generated");
    EXPECT_TRUE(c.strict);
    EXPECT_EQ(c.discovery, "whole-image");
    EXPECT_EQ(c.out_stem, "GAME");
    EXPECT_TRUE(c.patches.empty());
    EXPECT_TRUE(c.data_shard_funcs.empty() && c.mod_function_entry_funcs.empty() &&
                c.hot_funcs.empty() && c.load_charge_batch_funcs.empty());
    EXPECT_FALSE(c.load_charge_batch);
    EXPECT_EQ(c.vsync_query_func, 0u);
    EXPECT_FALSE(c.event_horizon_any);
    EXPECT_FALSE(c.offer_vulkan);

    const RuntimeConfig& r = c.runtime;
    EXPECT_EQ(r.language, "en");
    EXPECT_TRUE(r.languages.empty());
    EXPECT_FALSE(r.has_debug_port || r.has_window_title || r.has_controller || r.has_memcard_dir ||
                 r.has_disc_speed || r.has_instant_max_per_frame || r.has_timing_table ||
                 r.has_turbo_loads || r.has_offer_turbo_loads || r.has_pad_modes ||
                 r.has_deadzone || r.has_multitap_port || r.has_multitap_analog ||
                 r.has_anti_deadzone || r.has_p1_device || r.has_p2_device ||
                 r.has_overlay_autocompile_cmd || r.has_overlay_autocompile_cmd_tcc);
    EXPECT_TRUE(r.warm_cd_routes.empty());
    EXPECT_TRUE(r.openbios && r.bios_hle && r.hle_scheduler);
    EXPECT_FALSE(r.fast_boot || r.bios_hle_keep_intro || r.overlay_cache || r.idle_skip);
    EXPECT_EQ(r.timing_mode, "stock");
    EXPECT_EQ(r.renderer, 1);
    EXPECT_EQ(r.supersampling, 1);
    EXPECT_TRUE(r.antialiasing);
    EXPECT_FALSE(r.texture_filtering);
    EXPECT_EQ(r.vsync, 1);
    EXPECT_TRUE(r.low_latency_input);
    EXPECT_EQ(r.aspect_w, 4);
    EXPECT_EQ(r.aspect_h, 3);
    EXPECT_EQ(r.pgxp_tolerance, 0.5);
    EXPECT_EQ(r.fmv_skip_no_xa_hold, 4u);
    EXPECT_EQ(r.buffer_ms, 180u);
    EXPECT_TRUE(r.offer_skip_fmv && r.offer_frame_interpolation);
    EXPECT_EQ(r.p1_mode, CorvaneV4::kPadModeAnalog);
    EXPECT_EQ(r.p2_mode, CorvaneV4::kPadModeAnalog);
    EXPECT_EQ(r.multitap_port, 1u);
    EXPECT_TRUE(r.multitap_analog);
}

TEST_F(GameFixture, EveryKeySet) {
    const GameConfig c = load("ok_everything.toml");
    EXPECT_EQ(c.name, "Everything");
    EXPECT_EQ(c.id, "SLUS-01234");
    EXPECT_EQ(c.region, "NTSC-U");
    EXPECT_EQ(c.players, 4);
    EXPECT_EQ(c.exe, root() / "disc/SLUS_012.34");
    EXPECT_EQ(c.load_address, 0x80018000u);
    EXPECT_EQ(c.entry_pc, 0x80018800u);
    EXPECT_EQ(c.text_size, 0x9000u);
    EXPECT_EQ(c.stack_base, 0x801FFF00u);
    EXPECT_EQ(c.discs,
              (std::vector<fs::path>{root() / "images/disc1.cue", "/abs/images/disc2.cue"}));
    EXPECT_TRUE(c.has_disc_crc);
    EXPECT_EQ(c.disc_crc, 0xDEADBEEFu);
    EXPECT_EQ(c.disc_sha1, "abcdef0123456789abcdef0123456789abcdef01");

    EXPECT_TRUE(c.require_cue);
    EXPECT_EQ(c.required_tracks, 3);
    EXPECT_TRUE(c.has_required_leadout_lba);
    EXPECT_EQ(c.required_leadout_lba, 123456u);
    EXPECT_EQ(c.required_disc_fp, "00ffaa");
    EXPECT_EQ(c.local_viewport, "vertical_split");
    EXPECT_EQ(c.local_viewport_aspect, "adaptive");

    EXPECT_EQ(c.seeds, root() / "recomp/seeds.toml");
    EXPECT_EQ(c.bios_thunks, root() / "recomp/thunks.toml");
    EXPECT_EQ(c.bios_config, "/abs/bios.toml");
    EXPECT_EQ(c.out_dir, root() / "build/out");
    EXPECT_FALSE(c.strict);
    EXPECT_EQ(c.discovery, "reachable");
    EXPECT_EQ(c.out_stem, "everything");
    ASSERT_EQ(c.patches.size(), 2u);
    EXPECT_EQ(c.patches[0].id, "skip-logo");
    EXPECT_EQ(c.patches[0].address, 0x80018800u);
    EXPECT_EQ(c.patches[0].expected, 0x0C006000u);
    EXPECT_EQ(c.patches[0].replacement, 0u);
    EXPECT_EQ(c.patches[0].note, "jal logo -> nop");
    EXPECT_EQ(c.patches[1].id, "Skip-Logo") << "ids differing in case are distinct";
    EXPECT_EQ(c.patches[1].address, 0xA0018804u) << "kept as written";
    EXPECT_EQ(c.patches[1].note, "");

    EXPECT_EQ(c.data_shard_funcs, std::vector<uint32_t>{0x80050000});
    EXPECT_EQ(c.mod_function_entry_funcs, (std::vector<uint32_t>{0x80020000, 0x80020000}));
    EXPECT_EQ(c.hot_funcs, (std::vector<uint32_t>{0x80030000, 0x80030100}));
    EXPECT_TRUE(c.load_charge_batch);
    EXPECT_EQ(c.load_charge_batch_funcs, std::vector<uint32_t>{0x80040000});

    EXPECT_EQ(c.vsync_query_func, 0x80060000u);
    EXPECT_EQ(c.vsync_query_counter_addr, 0x80070000u);
    EXPECT_EQ(c.vsync_query_gpustat_ptr_addr, 0x80070004u);
    EXPECT_EQ(c.vsync_query_timer1_ptr_addr, 0x80070008u);
    EXPECT_EQ(c.vsync_query_timer1_cache_addr, 0x8007000Cu);
    EXPECT_EQ(c.event_horizon_sites, (std::vector<uint32_t>{0x80060100, 0x80060200}));
    EXPECT_EQ(c.event_horizon_extra_sites, std::vector<uint32_t>{0x80060300});
    EXPECT_TRUE(c.event_horizon_any);
    EXPECT_TRUE(c.offer_vulkan);

    const RuntimeConfig& r = c.runtime;
    EXPECT_EQ(r.language, "fr") << "[localization] default wins over its language";
    ASSERT_EQ(r.languages.size(), 3u) << "empty and missing codes are skipped, repeats kept";
    EXPECT_EQ(r.languages[0].code, "en");
    EXPECT_EQ(r.languages[0].label, "English");
    EXPECT_EQ(r.languages[1].code, "ja");
    EXPECT_EQ(r.languages[1].label, "ja");
    EXPECT_EQ(r.languages[2].label, "English again");
    EXPECT_TRUE(r.has_debug_port);
    EXPECT_EQ(r.debug_port, 4370);
    EXPECT_EQ(r.window_title, "Everything (test)");
    EXPECT_TRUE(r.has_controller);
    EXPECT_EQ(r.controller, "dualshock");
    EXPECT_TRUE(r.has_memcard_dir);
    EXPECT_EQ(r.memcard_dir, root() / "saves/cards");
    EXPECT_EQ(r.disc_speed, "2x");
    EXPECT_EQ(r.instant_max_per_frame, 4096u);
    ASSERT_EQ(r.warm_cd_routes.size(), 3u);
    EXPECT_EQ(r.warm_cd_routes[0].arm_lba, 16u) << "the deprecated route comes first";
    EXPECT_EQ(r.warm_cd_routes[0].lbas, (std::vector<uint32_t>{17, 18}));
    EXPECT_EQ(r.warm_cd_routes[0].instant_max_per_frame, 32u);
    EXPECT_EQ(r.warm_cd_routes[1].lbas, (std::vector<uint32_t>{200, 2147483647}));
    EXPECT_EQ(r.warm_cd_routes[1].instant_max_per_frame, 1u);
    EXPECT_EQ(r.warm_cd_routes[2].lbas, std::vector<uint32_t>{19}) << "same arm, other first LBA";
    EXPECT_TRUE(r.fast_boot && r.bios_hle_keep_intro && r.overlay_cache &&
                r.overlay_capture_history && r.turbo_audio_sink && r.idle_skip);
    EXPECT_FALSE(r.openbios || r.bios_hle || r.hle_scheduler);
    EXPECT_EQ(r.overlay_capture_persist_dir, "captures/persist");
    EXPECT_TRUE(r.has_turbo_loads);
    EXPECT_FALSE(r.turbo_loads);
    EXPECT_TRUE(r.has_offer_turbo_loads && r.offer_turbo_loads);
    EXPECT_TRUE(r.has_overlay_autocompile_cmd);
    EXPECT_EQ(r.overlay_autocompile_cmd, "python tools/ovl.py");
    EXPECT_FALSE(r.has_overlay_autocompile_cmd_tcc) << "an empty command counts as absent";
    EXPECT_EQ(r.overlay_backend, "clang");
    EXPECT_EQ(r.overlay_native_block, (std::vector<uint32_t>{0x80100000, 0x80110000}));
    EXPECT_TRUE(r.has_timing_table);
    EXPECT_EQ(r.timing_mode, "tuned");
    EXPECT_EQ(r.extra_early, 0u);
    EXPECT_EQ(r.extra_late, 60u);

    EXPECT_EQ(r.supersampling, 4);
    EXPECT_FALSE(r.antialiasing);
    EXPECT_TRUE(r.texture_filtering);
    EXPECT_EQ(r.fmv_filter, 3);
    EXPECT_EQ(r.renderer, 2);
    EXPECT_TRUE(r.offer_vulkan && r.geometry_correction && r.perspective_texturing &&
                r.pgxp_cpu_mode);
    EXPECT_EQ(r.pgxp_tolerance, 1.25);
    EXPECT_EQ(r.crt_filter, 3);
    EXPECT_TRUE(r.auto_skip_fmv);
    EXPECT_FALSE(r.offer_skip_fmv);
    EXPECT_EQ(r.fmv_skip_total_table, 0x800A0000u);
    EXPECT_EQ(r.fmv_skip_movie_id, 0xFFFFFFFFu) << "low 32 bits";
    EXPECT_EQ(r.fmv_skip_end_total, 1u) << "low 32 bits";
    EXPECT_TRUE(r.fmv_skip_no_xa);
    EXPECT_EQ(r.fmv_skip_no_xa_hold, 3600u);
    EXPECT_FALSE(r.low_latency_input);
    EXPECT_EQ(r.vsync, -1);
    EXPECT_TRUE(r.frame_interpolation);
    EXPECT_EQ(r.frame_interpolation_fps, 90);
    EXPECT_FALSE(r.offer_frame_interpolation);
    EXPECT_EQ(r.aspect_w, 32);
    EXPECT_EQ(r.aspect_h, 9);
    EXPECT_EQ(r.buffer_ms, 30u);
    EXPECT_TRUE(r.spu_hq);

    EXPECT_TRUE(r.has_pad_modes);
    EXPECT_EQ(r.p1_mode, CorvaneV4::kPadModeDigital) << "p1_mode, read after p1/default flags";
    EXPECT_EQ(r.p2_mode, CorvaneV4::kPadModeAnalog) << "p2_analog overrides default_analog";
    EXPECT_TRUE(r.has_p1_device);
    EXPECT_EQ(r.p1_device, "pad-a");
    EXPECT_FALSE(r.has_p2_device);
    EXPECT_TRUE(r.lock_mode && r.lock_device && r.legacy_pad_config);
    EXPECT_TRUE(r.has_deadzone);
    EXPECT_EQ(r.deadzone, 32767u);
    EXPECT_TRUE(r.has_multitap_port);
    EXPECT_EQ(r.multitap_port, 2u);
    EXPECT_TRUE(r.has_multitap_analog);
    EXPECT_FALSE(r.multitap_analog);
    EXPECT_TRUE(r.has_anti_deadzone);
    EXPECT_EQ(r.anti_deadzone, 0u);
}

TEST_F(GameFixture, GameTableNamesAndDiscKeys) {
    GameConfig c = load("ok_program_table.toml");
    EXPECT_EQ(c.name, "Program");
    EXPECT_EQ(c.exe, root() / "boot/GAME.BIN");
    EXPECT_EQ(c.out_stem, "GAME");

    c = load("ok_game_over_program.toml");
    EXPECT_EQ(c.name, "Game");
    EXPECT_EQ(c.exe, root() / "GAME.EXE") << "exe wins over rom";

    c = load("ok_empty_discs_wins.toml");
    EXPECT_TRUE(c.discs.empty());

    c = load("ok_single_disc.toml");
    EXPECT_EQ(c.discs, std::vector<fs::path>{root() / "images/game.cue"});
    EXPECT_EQ(c.out_stem, "SLUS_000.01") << "only the last component, with any other ending kept";
}

TEST_F(GameFixture, HexWrittenInEveryAcceptedForm) {
    const GameConfig c = load("ok_hex_forms.toml");
    EXPECT_EQ(c.load_address, 0x80010000u);
    EXPECT_EQ(c.entry_pc, 0x80010010u);
    EXPECT_EQ(c.text_size, 0x1234u) << "a given size is used as it stands";
    EXPECT_EQ(c.stack_base, 0xFFFFFFFFu);
    EXPECT_TRUE(c.has_disc_crc);
    EXPECT_EQ(c.disc_crc, 0u);
    EXPECT_EQ(c.out_stem, "Boot");
}

TEST_F(GameFixture, NetplayTables) {
    GameConfig c = load("ok_netplay_only_cue.toml");
    EXPECT_TRUE(c.require_cue);
    EXPECT_EQ(c.required_tracks, 0);
    EXPECT_FALSE(c.has_required_leadout_lba);
    EXPECT_EQ(c.local_viewport, "");

    c = load("ok_leadout_zero.toml");
    EXPECT_TRUE(c.has_required_leadout_lba);
    EXPECT_EQ(c.required_leadout_lba, 0u);
    EXPECT_EQ(c.local_viewport, "vertical_split");
    EXPECT_EQ(c.local_viewport_aspect, "16:9");
}

TEST_F(GameFixture, VsyncQueryAllOrNone) {
    GameConfig c = load("ok_vsync_query_without_lists.toml");
    EXPECT_EQ(c.vsync_query_func, 0x80060000u);
    EXPECT_EQ(c.vsync_query_timer1_cache_addr, 0x8007000Cu);
    EXPECT_TRUE(c.event_horizon_sites.empty() && c.event_horizon_extra_sites.empty());
    EXPECT_FALSE(c.event_horizon_any);

    c = load("ok_vsync_query_lists_ignored.toml");
    EXPECT_EQ(c.vsync_query_func, 0u);
    EXPECT_TRUE(c.event_horizon_sites.empty());
    EXPECT_FALSE(c.event_horizon_any);
}

TEST_F(GameFixture, ChargeBatchFallsBackToHotFunctions) {
    GameConfig c = load("ok_charge_batch_from_hot.toml");
    EXPECT_EQ(c.load_charge_batch_funcs, c.hot_funcs);
    EXPECT_EQ(c.hot_funcs.size(), 2u);

    c = load("ok_charge_batch_off.toml");
    EXPECT_FALSE(c.load_charge_batch);
    EXPECT_EQ(c.load_charge_batch_funcs, std::vector<uint32_t>{0x80040000});
}

TEST_F(GameFixture, RuntimeValuesAtTheirEdges) {
    const RuntimeConfig r = load("ok_runtime_edges.toml").runtime;
    EXPECT_EQ(r.language, "es") << "[runtime] language wins over [localization]";
    EXPECT_TRUE(r.has_debug_port);
    EXPECT_EQ(r.debug_port, 0);
    EXPECT_EQ(r.controller, "digital");
    EXPECT_EQ(r.overlay_capture_persist_dir, "1:..caps/..x/./y") << "stored unchanged";
    EXPECT_FALSE(r.has_overlay_autocompile_cmd);
    EXPECT_EQ(r.memcard_dir, root() / "cards/../cards2");
    EXPECT_EQ(r.vsync, 1);
    EXPECT_EQ(r.frame_interpolation_fps, 0);
    EXPECT_EQ(r.fmv_skip_no_xa_hold, 4u) << "low 32 bits of 2^32 + 4";
    EXPECT_EQ(r.aspect_w, 16);
    EXPECT_EQ(r.aspect_h, 9);
    EXPECT_EQ(r.p1_mode, CorvaneV4::kPadModeAnalog) << "an unknown mode name";
    EXPECT_EQ(r.p2_mode, CorvaneV4::kPadModeDigital);
    EXPECT_TRUE(r.has_pad_modes);
}

TEST_F(GameFixture, SeventeenRoutesWithTheDeprecatedOne) {
    const RuntimeConfig r = load("ok_seventeen_routes.toml").runtime;
    ASSERT_EQ(r.warm_cd_routes.size(), 17u);
    EXPECT_EQ(r.warm_cd_routes[0].arm_lba, 0u);
    EXPECT_EQ(r.warm_cd_routes[16].lbas, std::vector<uint32_t>{1015});
}

TEST(FixtureSet, EveryFixtureIsCovered) {
    // An ok_ fixture without a test above (or in the widescreen tests) would check nothing.
    std::ostringstream source;
    for (const char* file : {"game_config_fixtures_test.cpp", "widescreen_config_test.cpp"})
        source << std::ifstream(fs::path(CORVANE_SOURCE_DIR) / "tests/config" / file).rdbuf();
    for (const std::string& name : fixture_names("ok_"))
        EXPECT_NE(source.str().find('"' + name + '"'), std::string::npos) << name;
    for (const auto& entry : fs::directory_iterator(kFixtures)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name.rfind("ok_", 0) == 0 || name.rfind("error_", 0) == 0 ||
                    name.rfind("syntax_error_", 0) == 0)
            << name;
    }
}

} // namespace
