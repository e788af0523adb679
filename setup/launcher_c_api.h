#pragma once
/* The plain C interface between the launcher and the programs that embed it: the host's
 * configuration record, the settings record the launcher edits, the records the host's
 * callbacks fill, and the signatures of those callbacks and of the setup hooks. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RecompLauncherCNetplayCallbacks RecompLauncherCNetplayCallbacks;
typedef struct RecompLauncherCModProvider RecompLauncherCModProvider;

/* Result of the BIOS-verify callback; the caller zeroes it. */
typedef struct RecompLauncherCBiosVerify {
    int ok;
    int retail;
    char message[160];
    int not_in_build;
} RecompLauncherCBiosVerify;

/* Result of the disc-verify callback; the caller zeroes it. verdict: 0 not checked, 1 verified,
 * 2 verified with warnings, 3 failed. */
typedef struct RecompLauncherCDiscVerify {
    char serial[16];
    char region[8];
    int iso_header_ok;
    int verdict;
    int track_count;
    int fingerprint_ok;
    char fingerprint[65];
    char message[512];
} RecompLauncherCDiscVerify;

/* Result of the memory-card callback; in_use[i] is directory frame i + 1. */
typedef struct RecompLauncherCMemcard {
    int valid;
    int bytes_read;
    unsigned char in_use[15];
} RecompLauncherCMemcard;

/* The transfer-pak inspection record; only its reader (the transfer-pak panel) knows the layout. */
typedef struct RecompLauncherCTpakInfo {
    unsigned char bytes[152];
} RecompLauncherCTpakInfo;

/* The netplay session the lobby asks the host to start. */
typedef struct RecompLauncherCNetplayRequest {
    int active;
    int slot;
    int reserved0;
    char bind[64];
    char peer[64];
    int session;
    int reserved1[3];
    int slots;
    int mask;
    int reserved2[2];
    int flag;
    int reserved3;
} RecompLauncherCNetplayRequest;

typedef int (*RecompLauncherCDiscVerifyFn)(const char* path, RecompLauncherCDiscVerify* out);
typedef int (*RecompLauncherCMemcardInspectFn)(const char* path, RecompLauncherCMemcard* out);
typedef int (*RecompLauncherCBiosVerifyFn)(const char* path, RecompLauncherCBiosVerify* out);
typedef int (*RecompLauncherCTpakInspectFn)(const char* rom_path, const char* save_path,
                                            RecompLauncherCTpakInfo* out);
typedef void (*RecompLauncherCPersistSetupFn)(void* user, const char* media_path,
                                              const char* bios_path);
/* fraction 0..1, below 0 for indeterminate; a null or empty text keeps the previous one. */
typedef void (*RecompLauncherCProgressFn)(void* user, float fraction, const char* text);
typedef int (*RecompLauncherCSetupHookFn)(const char* input_path, char* output_path,
                                          size_t output_size, char* error, size_t error_size,
                                          RecompLauncherCProgressFn progress, void* progress_user);
typedef int (*RecompLauncherCSetupHookShortFn)(const char* input_path, char* output_path,
                                               size_t output_size, char* error, size_t error_size);
/* mode: 0 check and repair only, 1 install or download when needed, 2 update. */
typedef int (*RecompLauncherCToolchainHookFn)(int mode, const char* zip_path, char* error,
                                              size_t error_size, RecompLauncherCProgressFn progress,
                                              void* progress_user);
typedef int (*RecompLauncherCToolchainReadyFn)(void);
typedef int (*RecompLauncherCToolchainUpdateFn)(char* current_version, size_t current_size,
                                                char* latest_version, size_t latest_size);
typedef const char* (*RecompLauncherCToolchainNoteFn)(void);

/* The settings record: the host fills it, the launcher works on a copy and hands it back on
 * PLAY or relaunch. */
typedef struct RecompLauncherCSettings {
    int video_mode;
    int scale;
    int fullscreen;
    int linear_filter;
    int widescreen;
    int widescreen_render;
    int audio_enabled;
    int frequency;
    int volume;
    int player_source[8];
    int deadzone_pct[8];
    int skip_launcher;
    int msu1_enabled;
    char msu1_dir[512];
    int pad_mode[8];
    int aspect;
    int window_width;
    int renderer;
    int supersampling;
    int antialiasing;
    int texture_filtering;
    int crt_filter;
    int frame_interpolation;
    int frame_interpolation_fps;
    int spu_hq;
    int auto_skip_fmv;
    int turbo_loads;
    int language;
    char bios_path[512];
    char memcard_path[2][512];
    int memcard_enabled[2];
    char audio_device[128];
    char tpak_rom_path[4][512];
    char tpak_save_path[4][512];
    int tpak_enabled[4];
    int mouse_enabled;
    float mouse_sensitivity;
    int mouse_invert_x;
    int mouse_invert_y;
    int mouse_bind[3];
    int integer_scale;
    int hdpack_enabled;
    char hdpack_dir[512];
    int ws_cells;
    int adaptive_view;
    char player_name[64];
    RecompLauncherCNetplayRequest netplay_request;
    char pad_guid[8][40];
    float gyro_sensitivity;
    int sharp_fractional;
    int affine_filter;
    char solar_zip[16];
    char solar_country[8];
    int solar_source;
    int solar_manual_step;
    int solar_full_sun;
    int display_layout;
    int geometry_correction;
    int perspective_texturing;
    int multitap;
    int multitap_analog;
    int assist_enabled;
    int key_bind[8][24];
    int pad_bind[8][24];
    int fast_forward_speed;
    int assist_key_bind[8];
    int assist_pad_bind[8];
    int rewind_depth;
    int rewind_interval;
    char online_name[64];
    char shader_path[512];
    int fmv_filter;
    int vsync;
    int rom_patch_enabled;
    char rom_patch_path[512];
    char rom_patch_source[512];
    char rom_patch_sha1[41];
    char rom_patch_crc[9];
} RecompLauncherCSettings;

/* The host's configuration, read only by the launcher. The host zeroes it and sets what it
 * offers; zero or null means "not offered" or "the default". Every pointer must stay valid
 * until the launcher returns. */
typedef struct RecompLauncherCConfig {
    const char* title;
    const char* region;
    uint32_t rom_crc32;
    int rom_crc32_valid;
    const uint8_t (*rom_sha256_list)[32];
    size_t rom_sha256_count;
    const char* const* rom_sha1_list;
    size_t rom_sha1_count;
    int offer_widescreen;
    int max_players;
    int offer_msu1;
    const char* msu1_patch_note;
    const char* msu1_patch_path;
    const char* sram_path;
    const char* platform_name;
    const char* system_code;
    const char* config_ini_path;
    const char* keybinds_path;
    int offer_pad_modes;
    int validate_pad_modes;
    int default_pad_mode;
    int hide_controller_panel;
    uint32_t aspect_mask;
    int offer_window_size;
    int offer_renderer;
    int offer_supersampling;
    int offer_aa;
    int offer_texture_filter;
    int offer_screen_kind;
    int offer_frame_interp;
    int offer_spu_hq;
    int offer_skip_fmv;
    int offer_bios_choice;
    int offer_deadzone;
    const char* media_noun;
    const char* const* language_names;
    int language_count;
    RecompLauncherCDiscVerifyFn disc_verify;
    RecompLauncherCMemcardInspectFn memcard_inspect;
    const char* boxart_path;
    const char* const* aspect_names;
    int aspect_count;
    const char* const* audio_device_names;
    int audio_device_count;
    const char* const* renderer_names;
    int renderer_count;
    int tpak_players;
    RecompLauncherCTpakInspectFn tpak_inspect;
    int offer_camera_binds;
    int offer_mouse;
    int offer_integer_scale;
    int offer_hdpack;
    const char* password_text_path;
    const char* password_text_label;
    const char* password_save_path;
    const char* password_save_label;
    int password_save_size;
    int password_save_offset;
    int offer_zapper;
    int offer_solar;
    int offer_adaptive_view;
    int offer_netplay;
    const RecompLauncherCNetplayCallbacks* netplay;
    int open_netplay_at_start;
    const char* default_lobby_url;
    int open_setup_at_start;
    RecompLauncherCBiosVerifyFn bios_verify;
    RecompLauncherCSetupHookShortFn prepare_disc;
    const char* prepare_label;
    const char* prepare_help;
    RecompLauncherCPersistSetupFn persist_setup;
    void* persist_user;
    const RecompLauncherCModProvider* mod_provider;
    int offer_gyro;
    int offer_sharp_fractional;
    int offer_affine_filter;
    const char* const* display_layout_names;
    int display_layout_count;
    int offer_prepare_action;
    const char* generate_label;
    const char* prepare_start_text;
    const char* prepare_done_text;
    RecompLauncherCSetupHookFn generate;
    RecompLauncherCSetupHookFn rebuild;
    int rebuild_after_generate;
    int relaunch_after_build;
    const char* rebuild_start_text;
    const char* rebuild_done_text;
    RecompLauncherCSetupHookFn pgo_optimize;
    const char* pgo_start_text;
    const char* pgo_done_text;
    RecompLauncherCSetupHookFn fmv_timing;
    const char* fmv_timing_start_text;
    const char* fmv_timing_done_text;
    int setup_forced;
    int offer_toolchain_step;
    RecompLauncherCToolchainReadyFn toolchain_ready;
    RecompLauncherCToolchainHookFn toolchain_ensure;
    int offer_perspective;
    int offer_rewind;
    int offer_vsync;
    int setup_hooks_present;
    RecompLauncherCToolchainUpdateFn toolchain_update;
    RecompLauncherCToolchainNoteFn toolchain_repair_note;
    const RecompLauncherCSettings* default_settings;
    int offer_assist_tools;
    const char* assist_description;
    const char* credits_text;
    int model_binds;
    const char* const* assist_bind_names;
    int assist_bind_count;
    int offer_identity;
    const char* identity_note;
    int offer_shader;
    int offer_fmv_filter;
    const int (*assist_key_defaults)[8];
    const int (*assist_pad_defaults)[8];
    int ff_speed_min;
    int ff_speed_max;
    int offer_rom_patch;
    const char* rom_patch_help;
    const char* rom_patch_cache_dir;
    const char* patched_rom_sha1;
} RecompLauncherCConfig;

#ifdef __cplusplus
}
#endif
