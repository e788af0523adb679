#include "frontend/machine_session.h"

#include "core/bios_hle.h"
#include "core/code_coherence.h"
#include "core/cpu/cpu_state.h"
#include "core/cpu/dirty_ram_interp.h"
#include "core/cpu/precise_slice.h"
#include "core/cpu/cycle_clock.h"
#include "core/cpu/dirty_ram_interp.h"
#include "core/cpu/dispatcher.h"
#include "core/fntrace.h"
#include "core/interrupts.h"
#include "core/machine_reset.h"
#include "core/memory.h"
#include "core/cpu/scheduler.h"
#include "core/util/crc32.h"
#include "config/env_switch.h"
#include "config/game_options_store.h"
#include "debug/debug_server.h"
#include "debug/crash_trace.h"
#include "debug/debug_cpu.h"
#include "trace/device_trace.h"
#include "trace/dispatch_rings.h"
#include "trace/fatal_halt.h"
#include "trace/parity_trace.h"
#include "debug/freeze_heartbeat.h"
#include "frontend/bios_resolution.h"
#include "frontend/disc_boot_file.h"
#include "frontend/disc_resolution.h"
#include "frontend/exit_trace.h"
#include "frontend/frame_pacing.h"
#include "frontend/machine_layers.h"
#include "frontend/frontend_state.h"
#include "frontend/host_audio.h"
#include "frontend/host_keymap.h"
#include "frontend/message_box.h"
#include "frontend/netplay_hooks.h"
#include "frontend/savestate_session.h"
#include "frontend/session_disc.h"
#include "frontend/settings_overlay.h"
#include "core/session_values.h"
#include "frontend/mod_setters.h"
#include "frontend/startup_sequence.h"
#include "frontend/text_image_guard.h"
#include "frontend/vblank_host.h"
#include "render/gl_present.h"
#include "frontend/window_setup.h"
#include "gpu/color_lut.h"
#include "gpu/gpu.h"
#include "gpu/gpu_captures.h"
#include "core/cpu/gte/gte_side_controls.h"
#include "gpu/pgxp.h"
#include "input/memcard.h"
#include "input/player_input.h"
#include "input/sio.h"
#include "media/cdrom.h"
#include "media/cdrom_diagnostics.h"
#include "media/disc/disc_identity.h"
#include "media/disc/disc_path_resolution.h"
#include "media/spu.h"
#include "mods/mod_runtime_session.h"
#include "overlay/overlay_autocapture.h"
#include "overlay/overlay_capture.h"
#include "overlay/overlay_loader.h"
#include "state/netplay.h"
#include "state/rewind.h"
#include "state/selfcheck.h"
#include "render/gr_select.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace {

CPUState s_cpu;
bool s_cpu_running = false;
DiscBootCheck s_disc_boot; // the program the BIOS is to start from the disc, if any

// Once released, a later fatal halt has no front end left to tear down.
void release_front_end() {
    psx_fatal_halt_set_teardown(nullptr);
    settings_overlay_release();
    host_window_teardown();
}

// A fatal halt ends the process from wherever the guest stood: the audio device and the window
// go first, on this thread, where they were made.
void release_front_end_for_halt() {
    host_audio_close();
    host_window_teardown();
    SDL_Quit();
}

std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

std::string trim_lower(const std::string& s) {
    std::string t = trim(s);
    for (char& c : t)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return t;
}

// The renderer table is chosen before the machine's reset, so the GPU starts the chosen table
// with its VRAM.
void select_renderer() {
    if (g_video_renderer == 2) {
        std::printf("corvane: Vulkan renderer is not available in this build "
                    "(PSX_ENABLE_VULKAN=OFF); using OpenGL instead.\n");
        g_video_renderer = 1;
    }
    gr_set_backend(g_video_renderer == 1 ? 1 : 0);
    std::printf("corvane: renderer backend requested: %s\n",
                g_video_renderer == 1 ? "opengl" : "software");
}

void set_up_renderer() {
    const int scale = g_video_scale < 1 ? 1 : (g_video_scale > 4 ? 4 : g_video_scale);
    gr_set_scale(scale);
    g_video_scale = gr_scale();
    gr_set_texture_filter(g_video_texfilter);
    g_video_geometry_correction =
        psx_env_live_flag_or("PSX_GEOMETRY_CORRECTION", g_video_geometry_correction);
    g_video_perspective_texturing =
        psx_env_live_flag_or("PSX_PERSPECTIVE_TEXTURING", g_video_perspective_texturing);
    g_video_pgxp_cpu_mode = psx_env_live_flag_or("PSX_PGXP_CPU_MODE", g_video_pgxp_cpu_mode);
    gte_geometry_correction_set(g_video_geometry_correction);
    gpu_texture_correction_set(g_video_perspective_texturing);
    pgxp_set_cpu_mode(g_video_pgxp_cpu_mode);
    pgxp_set_tolerance(g_video_pgxp_tolerance);
    if (g_video_geometry_correction || g_video_perspective_texturing)
        std::printf("corvane: geometry correction %s, perspective texturing %s%s\n",
                    g_video_geometry_correction ? "on" : "off",
                    g_video_perspective_texturing ? "on" : "off",
                    g_video_geometry_correction && scale < 2
                        ? " (needs [video] supersampling >= 2 to be visible)"
                        : "");
    // The GL presenter boxes the picture to this shape; without it a wide picture would be
    // squeezed into a 4:3 box until something else (the adaptive view) set it.
    gl_renderer_set_display_aspect(g_video_aspect_num, g_video_aspect_den);
    if (g_video_aspect_num * 3 != g_video_aspect_den * 4) {
        g_ws_engaged = true;
        std::printf("corvane: widescreen %d:%d (%s%s%s; engages at game entry)\n",
                    g_video_aspect_num, g_video_aspect_den,
                    g_ws_native_wide ? "native-wide, present 1:1"
                                     : "GTE X-squash + stretched present",
                    g_ws_anchor_addr ? " + sprite tags" : "", g_ws_hud_sprt ? " + HUD squash" : "");
    }
    gpu_set_screen_kind(g_video_screen);
    if (g_video_scale > 1 || g_video_texfilter == 1)
        std::printf("corvane: supersampling %dx (antialiasing %s, texture filter %s)\n",
                    g_video_scale, g_video_aa ? "on" : "off",
                    g_video_texfilter == 1 ? "bilinear" : "nearest");
    if (g_video_screen != 0)
        std::printf("corvane: screen-colour model %s\n",
                    g_video_screen == 1 ? "crt"
                                        : (g_video_screen == 2 ? "composite" : "trinitron"));
}

// The two players from the session's device texts and modes, then the pads they drive.
void set_up_players(const StartupState& st) {
    for (int p = 0; p < 2; p++) {
        PlayerInput& player = g_players[p];
        player.mode = st.session.pad_mode[p];
        player.hybrid_latch = 1;
        player.device_guid[0] = '\0';
        const std::string text = trim_lower(st.session.device[p]);
        if (text.empty() || text == "none") {
            player.device_kind = kDeviceKindNone;
        } else if (text == "keyboard") {
            player.device_kind = kDeviceKindKeyboard;
        } else {
            player.device_kind = kDeviceKindGamepad;
            if (text != "auto" && text != "gamepad" && text != "controller")
                std::snprintf(player.device_guid, sizeof player.device_guid, "%s",
                              trim(st.session.device[p]).c_str());
        }
        player.deadzone = st.session.deadzone[p];
    }
    for (uint32_t port = 0; port < 2; port++) {
        const PlayerInput& player = g_players[port];
        const bool connected =
            player.device_kind != kDeviceKindNone || (port == 0 && dev_any_input_enabled());
        // A pad on the multitap is digital unless the multitap carries analog pads.
        const bool multitap_digital = sio_pad_on_multitap(port) && !sio_get_multitap_analog();
        const int type = multitap_digital || player.device_kind == kDeviceKindKeyboard
                             ? int(kPadModeDigital)
                             : int(player.mode);
        sio_set_pad_connected(port, connected);
        sio_set_pad_analog(port, type < 2, 0x80, 0x80, 0x80, 0x80);
        sio_set_pad_config_capable(port, type != 2);
    }
}

// A card file that is there but cannot be used leaves the game without that card, and a card
// whose folder another instance holds keeps its saves in memory only: the player learns either
// before playing rather than from a save that finds no card or is gone after the run.
void tell_of_cards_left_out() {
    std::string left_out, in_memory;
    for (uint32_t s = 0; s < 2; ++s) {
        const std::string name = "Memory card " + std::to_string(s + 1) + ": ";
        if (const char* why = memcard_left_out_reason(s); *why) left_out += name + why + ".\n";
        if (const char* why = memcard_kept_in_memory_reason(s); *why)
            in_memory += name + why + ".\n";
    }
    if (!left_out.empty()) {
        left_out += "\nThe game runs without it. Choose another card file in the launcher, or "
                    "move this one aside and a blank card is made in its place.";
        show_startup_box("Memory Card Left Out", left_out.c_str());
    }
    if (!in_memory.empty()) {
        in_memory += "\nWhatever the game saves on it is lost when this run ends. Close the other "
                     "instance, or give this one another card folder (--memcard-dir), to keep "
                     "the saves.";
        show_startup_box("Memory Card Saves Not Kept", in_memory.c_str());
    }
}

void init_memory_cards(const StartupState& st) {
    const std::string dir = st.session.memcard_dir ? st.session.memcard_dir->string() : ".";
    const std::string card0 = st.session.card[0].string(), card1 = st.session.card[1].string();
    MemcardSlotPaths paths{};
    paths.slot[0] = {card0.empty() ? nullptr : card0.c_str(), st.session.card_enabled[0]};
    paths.slot[1] = {card1.empty() ? nullptr : card1.c_str(), st.session.card_enabled[1]};
    memcard_init_slots(dir.c_str(), &paths);
    tell_of_cards_left_out();
}

void configure_bios_hle(const StartupState& st) {
    const int want = psx_env_live_flag_or("PSX_BIOS_HLE", st.session.bios_hle);
    const int keep =
        psx_env_live_flag_or("PSX_BIOS_HLE_KEEP_INTRO", st.project.bios_hle_keep_intro);
    BiosHlePlanRequest request{};
    request.want_call_hle = uint32_t(want);
    request.keep_intro = uint32_t(keep);
    request.fast_boot = st.session.fast_boot;
    request.call_available = psx_bios()->image.deliver_event_ret != 0;
    request.skip_available = psx_bios()->image.shell_entry_phys != 0;
    request.game_known = st.project.entry_pc != 0;
    BiosHlePlan plan{};
    psx_bios_hle_plan(&plan, &request);
    const char* id = psx_bios()->image.image_id ? psx_bios()->image.image_id : "";
    if (plan.call_unavailable)
        std::printf("corvane: bios_hle kernel-call tier unavailable on %s (no DeliverEvent "
                    "anchor); kernel calls stay LLE\n",
                    id);
    if (plan.skip_unavailable)
        std::printf("corvane: BIOS boot-skip unavailable on %s (no shell entry anchor); playing "
                    "the real intro\n",
                    id);
    psx_bios_hle_configure(int(plan.call_on), int(plan.skip_on));
    std::printf("corvane: bios_backend=%s  bios_boot=%s  image=%s\n", psx_bios_hle_backend_name(),
                psx_bios_hle_boot_skip_enabled() ? "HLE (shell skipped)" : "LLE (real intro)", id);
}

// config.ini in the program's settings folder, else in the working folder, else the defaults.
void load_host_keymap(const std::filesystem::path& config_dir) {
    std::error_code ec;
    const std::filesystem::path beside = config_dir / "config.ini";
    if (std::filesystem::is_regular_file(beside, ec))
        host_keymap_load(beside.c_str());
    else if (std::filesystem::is_regular_file("config.ini", ec))
        host_keymap_load("config.ini");
    else
        host_keymap_load(nullptr);
}

// The drive, with the chosen image or empty; an image that was verified but cannot be mounted
// ends the session rather than booting an empty drive.
bool mount_disc(const StartupState& st, const std::filesystem::path& mount, SessionDisc* disc) {
    if (!disc) {
        cdrom_init(nullptr);
    } else {
        // The drive reads a dump through its cue sheet whenever one owns the chosen file: a bare
        // track file is one data track, and the disc's CD audio would be lost.
        const CorvaneV4::DiscPathResolution& r = disc->where;
        cdrom_init(r.mount_path.c_str());
        if (!cdrom_has_disc()) {
            std::string text = disc_unmountable_opening(disc_image_verdict(*disc, st.project.id)) +
                               "\n\nSelected:\n" + mount.string();
            if (r.mount_path != mount) text += "\nMounted as:\n" + r.mount_path.string();
            if (!r.message.empty()) text += "\n\n" + r.message;
            text += "\n\nIf this is a .cue, check that every FILE line it names exists next to it; "
                    "selecting the .bin directly also works.";
            show_startup_problem("Disc Could Not Be Mounted", text.c_str());
            return false;
        }
        if (r.cue_found && !r.message.empty()) std::printf("corvane: %s\n", r.message.c_str());
    }
    for (const auto& route : st.project.warm_cd_routes) {
        cdrom_register_warm_route(int(route.arm_lba), route.lbas.data(),
                                  uint32_t(route.lbas.size()), int(route.instant_max_per_frame));
        std::printf("corvane: warm CD route armed at LBA %d (%zu entries, %d sectors/frame)\n",
                    int(route.arm_lba), route.lbas.size(), int(route.instant_max_per_frame));
    }
    return true;
}

// GetID ends with the licence text of the disc's region, which a BIOS and some games check; a
// disc of no known region answers zeros rather than an earlier disc's text.
void set_drive_region(const std::string& region) {
    const char* text = region == "NTSC-U"   ? "SCEA"
                       : region == "PAL"    ? "SCEE"
                       : region == "NTSC-J" ? "SCEI"
                                            : "\0\0\0\0";
    cdrom_set_id_bytes(reinterpret_cast<const uint8_t*>(text));
}

// The project's disc speed, unless a mod chose one: "instant", "4x", "2x", else normal.
void set_disc_speed(const StartupState& st) {
    const std::string& speed = st.project.disc_speed;
    int divisor = speed == "instant" ? 0 : speed == "4x" ? 4 : speed == "2x" ? 2 : 1;
    if (g_mod_disc_speed_divisor >= 0) divisor = g_mod_disc_speed_divisor;
    cdrom_set_game_speed(divisor);
    const int budget = g_mod_disc_instant_rate > 0 ? g_mod_disc_instant_rate
                                                   : int(st.project.instant_max_per_frame);
    if (budget > 0) cdrom_set_instant_rate(budget);
    if (divisor != 1)
        std::printf("corvane: disc speed divisor=%d (applied post-BIOS, instant budget %d/frame)\n",
                    divisor, cdrom_get_instant_rate());
}

// The project's boot executable: as written, else beside the project file.
std::filesystem::path local_boot_exe(const StartupState& st) {
    if (st.project.exe.empty()) return {};
    const std::filesystem::path given(st.project.exe);
    std::error_code ec;
    if (given.is_absolute() || std::filesystem::exists(given, ec) || st.config_path.empty())
        return given;
    return std::filesystem::path(st.config_path).parent_path() / given;
}

// Parity and device-event traces, armed by their switches before the guest runs.
void arm_traces() {
    const bool parity_on = psx_env_live_flag_or("PSX_PARITY_TRACE", 0);
    if (parity_on) {
        auto number = [](const char* name, uint32_t fallback) {
            const char* v = psx_env_live(name);
            return v && v[0] ? uint32_t(std::strtoul(v, nullptr, 0)) : fallback;
        };
        const uint32_t tcb = number("PSX_PARITY_TCB", 0xA000E35Cu);
        const uint32_t trigger = number("PSX_PARITY_TRIGGER", 0x800CD3F8u);
        uint32_t watch[6] = {0x801FEB78u, 0x8006D9ACu, 0x800CD3F8u,
                             0x800CD3FCu, 0x800CD404u, 0x800200F4u};
        int count = 6;
        if (const char* list = psx_env_live("PSX_PARITY_WATCH"); list && list[0]) {
            count = 0;
            for (const char* p = list; *p && count < 6;) {
                char* end = nullptr;
                if (*p != ',') {
                    watch[count++] = uint32_t(std::strtoul(p, &end, 0));
                    p = end && end != p ? end : p + 1;
                }
                while (*p == ',')
                    p++;
            }
        }
        parity_trace_config(tcb, trigger, 0x88, 0, watch, count);
        parity_trace_arm(1);
        std::printf("corvane: parity trace ARMED tcb=0x%08X trigger=0x%08X (%d watch)\n", tcb,
                    trigger, count);
    }
    if (parity_on || psx_env_live_flag_or("PSX_DEVTRACE", 0)) {
        device_trace_arm(1);
        std::printf("corvane: device-event trace ARMED\n");
    }
    std::fflush(stdout);
}

// An empty bind address is refused before the start; this build has no transport, so the start
// itself always fails and the run ends rather than playing offline unasked.
bool start_netplay(PsxNetplayConfig config) {
    if (!config.bind[0]) {
        std::fprintf(
            stderr, "corvane: netplay refused \u2014 empty bind (bind='%s' peer='%s' session=%u)\n",
            config.bind, config.peer, config.session_id);
        return false;
    }
    config.slot_count = 2;
    netplay_hooks_reset(); // a new session starts with no presented tick and no hold times
    const int rc = psx_netplay_start(&config);
    if (rc == 0) return true;
    std::fprintf(stderr,
                 "corvane: netplay start failed (%d) \u2014 this build has no netplay transport "
                 "(slot=%d bind=%s peer=%s)\n",
                 rc, config.local_slot, config.bind, config.peer);
    return false;
}

} // namespace

int build_machine(StartupState& st, const MachineInputs& in) {
    const bool rematch = s_emu_session > 0;
    s_emu_session++;
    const char* rematch_text = rematch ? " (rematch)" : "";
    std::printf("corvane runtime: loading BIOS from %s%s\n", in.bios.c_str(), rematch_text);
    psx_set_frame_count(0);
    if (!validate_bios_for_launch(in.bios)) {
        std::fprintf(stderr, "corvane: BIOS activate failed for %s%s\n", in.bios.c_str(),
                     rematch_text);
        return 1;
    }
    // The settings the reset builds the devices with, then the machine at power-on.
    select_renderer();
    spu_shadow_set_enabled(g_audio_spu_hq);
    if (g_audio_spu_hq) std::printf("corvane: SPU float-shadow enabled (verified-enhancement)\n");
    machine_layers_install();
    psx_machine_reset();
    char bios_error[4096 + 128];
    if (memory_load_bios_file(in.bios.c_str(), bios_error, sizeof bios_error) != 0) {
        std::fputs(bios_error, stderr);
        return 1;
    }
    set_up_renderer();
    psx_event_step_conservative_env_init();
    set_up_players(st);
    // The session's disc is read through one reader from its check to here; only the drive opens
    // the image again.
    std::shared_ptr<SessionDisc> disc = in.disc;
    if (in.mount.empty())
        disc.reset();
    else if (!disc || disc->path != in.mount)
        disc = open_session_disc(in.mount, st.project.id);
    // A debug server asked for reads the drive's trace from its first entry.
    cdrom_trace_set_recording(debug_server_port_asked(st.options.debug_port) != 0);
    if (!mount_disc(st, in.mount, disc.get())) return 1;
    // A disc the BIOS boots (no executable of the project's own) must hold a program the BIOS
    // starts, checked by the rules the project's own BIOS boots by: without one nothing would
    // run and the run would end as a completed one, or idle on a drive reporting read errors
    // until its time is up.
    s_disc_boot = DiscBootCheck{};
    if (!in.mount.empty() && local_boot_exe(st).empty()) {
        s_disc_boot = check_disc_boot(disc->reader, in.mount);
        if (!s_disc_boot.problem.empty()) {
            show_startup_problem("Disc Cannot Start", s_disc_boot.problem.c_str());
            return 1;
        }
    }
    // The run ends as a completed one only once the BIOS has started the disc's program.
    fntrace_set_boot_entry(s_disc_boot.entry);
    init_memory_cards(st);
    if (!rematch) {
        std::atexit(memcard_close_all);
        psx_crash_trace_set_last_resort_save(memcard_flush_all);
        std::atexit(game_options_save_now);
        freeze_heartbeat_set_loading_probe(cdrom_load_in_progress);
        freeze_heartbeat_start("psx-runtime");
    }
    if (disc) {
        const CorvaneV4::DiscIdentity& identity = disc->identity;
        const std::string region = session_disc_region(*disc);
        if (!region.empty())
            std::printf("corvane: disc region %s (serial %s)\n", region.c_str(),
                        identity.serial.c_str());
        set_drive_region(region);
        st.disc_key = disc_state_key(in.mount, identity, disc->reader);
    } else {
        st.disc_key = {};
    }
    if (st.project_loaded)
        arm_text_image_guard(local_boot_exe(st), disc ? &disc->reader : nullptr,
                             st.project.load_address);
    // Sectors the start-up read to identify the disc stay as the disc holds them.
    mod_runtime_enable_disc_patches();
    set_disc_speed(st);
    if (st.project.entry_pc != 0) fntrace_set_game_range(st.project.entry_pc);
    // Without a project the RAM the BIOS loads a program into holds no native code: it runs in
    // the RAM-code interpreter, as a game's overlay area does.
    if (!st.project_loaded) psx_set_overlay_region_floor(PSX_KERNEL_AREA_END);
    if (g_headless) {
        std::printf("corvane: headless frontend enabled\n");
    } else {
        WindowSetupInputs window;
        window.argv0 = in.argv0;
        window.title = st.session.window_title.c_str();
        window.bezel_path = psx_mod_bezel_artwork();
        window.global_deadzone = st.session.controller_deadzone;
        window.deadzone[0] = st.session.deadzone[0];
        window.deadzone[1] = st.session.deadzone[1];
        psx_fatal_halt_set_teardown(release_front_end_for_halt);
        if (host_window_setup(window) != 0) return 1;
        apply_present_cadence();
    }
    gpu_set_vblank_callback(sdl_vblank_present);
    psx_crash_trace_set_stop_hook(vblank_request_stop);
    if (st.netplay.enabled && !start_netplay(st.netplay)) return 1;
    return kStartupContinue;
}

namespace {

// The compile run ends first (a hung child with everything it started), then the capture
// writers, whose pending snapshots are still written, then the final whole-RAM capture.
void shutdown_overlay_pipeline() {
    autocompile_shutdown();
    overlay_autocapture_shutdown();
    overlay_capture_wait_pending();
    overlay_capture_write_json();
    if (!overlay_capture_active()) return;
    uint64_t native = 0, interpreted = 0;
    int libraries = 0;
    overlay_loader_get_counters(&libraries, nullptr, nullptr, &native, &interpreted, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr);
    std::printf("corvane: overlay dispatches native=%llu interpreted=%llu libraries=%d\n",
                (unsigned long long)native, (unsigned long long)interpreted, libraries);
}

// Why a run whose top-level dispatch returned did not complete, or empty when it did: it
// stopped at a jump that nothing could run (a BIOS's fatal path among them, or any code with
// PSX_FAIL_FAST_UNKNOWN_DISPATCH=0), or the BIOS returned without starting the disc's program.
std::string run_end_failure(const CPUState& cpu) {
    std::string why;
    if (cpu.pc == 0 && psx_scheduler()->pc0_reason == PSX_PC0_UNKNOWN_DISPATCH &&
        crash_trace_unknown_seq_get() > 0) {
        CrashTraceUnknownRecord last{};
        crash_trace_unknown_get(&last, crash_trace_unknown_seq_get() - 1);
        char text[256];
        std::snprintf(text, sizeof text,
                      "the run stopped at an unknown dispatch: a jump to 0x%08X (return address "
                      "0x%08X), code that has no native function and that the interpreter does "
                      "not run, so it ended there instead of completing.",
                      last.addr, last.ra);
        why = text;
    }
    if (s_disc_boot.entry != 0 && !fntrace_boot_entry_reached()) {
        char entry[16];
        std::snprintf(entry, sizeof entry, "0x%08X", s_disc_boot.entry);
        if (!why.empty()) why += "\ncorvane: ";
        why += "the BIOS ended without starting the disc's program " + s_disc_boot.boot_path +
               " (entry " + entry + "), so nothing of the disc ran.";
    }
    return why;
}

// A run the host stopped (a stop signal, between two frames): the exit trace, then the
// runtime's shutdown; the status tells whether card saves were lost.
int end_stopped_run() {
    machine_session_write_exit_trace();
    shutdown_runtime();
    return session_exit_status();
}

} // namespace

int run_machine(StartupState& st) {
    const DirtyRamStats* const stats = dirty_ram_stats();
    CPUState& cpu = s_cpu;
    // The instruction cache and the crash context were reset with the machine.
    psx_cpu_state_init(&cpu);
    configure_bios_hle(st);
    cpu.pc = PSX_RESET_VECTOR;
    cpu.cop0[PSX_COP0_SR] = PSX_SR_BOOT;
    load_host_keymap(st.folders.config);
    configure_savestates(st);
    psx_machine_attach_cpu(&cpu);
    debug_server_set_cpu(&cpu);
    if (const uint32_t entry = savestate_session_entry(st); entry != 0)
        psx_selfcheck_init(&cpu, memory_get_bios_checksum(), entry);
    debug_server_start_if_asked(st.options.debug_port); // off unless asked for
    std::printf("corvane runtime: executing from PC=0x%08X\n", cpu.pc);
    std::printf("corvane: thread scheduler = %s (PSX_HLE_SCHEDULER)\n",
                psx_hle_scheduler_enabled() ? "HLE (deterministic TCB)" : "LLE (host fibers)");
    std::fflush(stdout);
    arm_traces();
    s_cpu_running = true;
    psx_scheduler_run(&cpu);
    if (psx_scheduler()->escape.kind == PSX_ESC_HOST_STOP) return end_stopped_run();
    psx_crash_trace_set_exit_origin("scheduler_return");
    write_exit_trace(cpu);
    if (psx_env_live_flag_or("PSX_EXIT_HALT", 0))
        psx_fatal_halt("top-level dispatch returned PC=0 (abnormal boot exit — inspect live)");
    if (const std::string why = run_end_failure(cpu); !why.empty()) {
        std::fprintf(stderr, "corvane: %s\n", why.c_str());
        shutdown_runtime();
        return 1;
    }
    if (stats->gave_up) {
        // A run the interpreter could not finish is no completed execution.
        std::printf("corvane runtime: interpreter gave up at 0x%08X, instruction 0x%08X: %s\n",
                    stats->gave_up_pc, stats->gave_up_insn, stats->gave_up_reason);
        shutdown_runtime();
        return 1;
    }
    std::printf("corvane runtime: execution completed, PC=0x%08X\n", cpu.pc);
    const PreciseSliceStats* sl = psx_precise_slice_stats();
    std::printf("corvane runtime: [slice diag] slice_fired=%llu slice_irq_taken=%llu "
                "dirty_insns=%llu exit_pc=0x%08X reason=%u iter=%u dispatchable=%u dirty=%u "
                "in_text=%u want=%u\n",
                (unsigned long long)sl->fired, (unsigned long long)sl->irq_taken,
                (unsigned long long)g_dirty_ram_insns_run, sl->exit_pc, sl->exit_reason,
                sl->exit_iter, sl->exit_dispatchable, sl->exit_dirty, sl->exit_in_text,
                sl->exit_want);
    // What the machine ended with, so two runs (one continued from a savestate) can be compared.
    std::printf("corvane runtime: final ram_crc=%08X vram_crc=%08X\n",
                crc32_compute(memory_get_ram_ptr(), 2u << 20),
                crc32_compute(gpu_get_vram(), GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT * 2));
    shutdown_runtime();
    return session_exit_status();
}

void join_session_threads_at_exit() {
    autocompile_shutdown();
    overlay_autocapture_shutdown();
    preserve_writer_stop();
    debug_server_shutdown();
}

void shutdown_runtime() {
    psx_netplay_shutdown();
    host_audio_close();
    debug_server_shutdown();
    memcard_flush_all();
    close_controller();
    shutdown_overlay_pipeline();
    // The interpolation thread draws into the window: it is joined, and the GL and SDL objects
    // released, before the process ends.
    release_front_end();
    // The rewind browser's pictures come from the ring, so it is freed only once nothing can
    // draw them any more.
    psx_rewind_shutdown();
}

void end_process_after_shutdown(int code) {
    shutdown_runtime();
    SDL_Quit();
    // A normal end still says when a memory card's saves could not be written.
    std::exit(code != 0 ? code : session_exit_status());
}

int session_exit_status() {
    const uint32_t unsaved = memcard_unsaved_slots();
    for (uint32_t s = 0; s < 2; ++s) {
        if (!(unsaved & (1u << s))) continue;
        const char* path = nullptr;
        memcard_debug_info(s, &path, nullptr, nullptr, nullptr);
        std::fprintf(stderr,
                     "corvane: memory card %u: the latest saves could not be written to %s\n",
                     unsigned(s + 1), path ? path : "");
    }
    return unsaved ? kExitUnsavedData : 0;
}

const CPUState* machine_session_cpu() {
    return s_cpu_running ? &s_cpu : nullptr;
}

void machine_session_write_exit_trace() {
    if (s_cpu_running) write_exit_trace(s_cpu);
}
