#pragma once
/* The launcher's whole state for one launcher run, and the console profiles it is built on.
 * Every launcher_model_ operation takes the model first and tolerates a null model where a
 * screen may call it early. Texts are fixed arrays, always cut and terminated; model booleans
 * are single bytes holding 0 or 1. */
#include "setup/launcher_c_api.h"
#include "setup/launcher_result.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LauncherModel LauncherModel;

/* One pad mode of a console whose pads know several (24 bytes). */
typedef struct LauncherPadMode {
    int id;
    int reserved[3];
    int button_count;
    int reserved2;
} LauncherPadMode;

enum {
    kLmFeatureCount = 22,
    kLmFeatureWsCells = 18,   /* the widescreen extension is offered */
    kLmFeatureDiscBased = 20, /* the medium is a disc image */
};

/* One constant record per console. */
typedef struct LauncherSystemProfile {
    const char* system;
    const char* platform;
    const char* theme;
    const char* media_noun;
    const char* const* buttons;
    int button_count;
    const char* pad_image;
    const char* pad_image_analog;
    const char* pad_image_digital;
    int max_players;
    int reserved_flag;
    int key_slots;
    const LauncherPadMode* pad_modes;
    int pad_mode_count;
    int dual_binds;
    int save_kind; /* 2 memory cards, 1 battery save, 0 none */
    int save_slots;
    int features[kLmFeatureCount];
    void (*identify)(LauncherModel* model);
    int hotkey_mask;
    const void* dashboard_panels;
    const void* settings_panels;
    const void* controller_panels;
    const char* const* screen_kinds;
    int screen_kind_count;
    const char* const* file_patterns;
    int file_pattern_count;
    const char* file_type_text;
    const char* const* renderer_labels;
    int renderer_label_count;
    const char* brand_image;
    const char* wordmark_image;
} LauncherSystemProfile;

/* The profile of a system code ("psx", "snes", ...), or null. */
const LauncherSystemProfile* launcher_profile_by_system(const char* system);
/* The profile chosen from the host's platform name (case-insensitive), or null when no name
 * matches. */
const LauncherSystemProfile* launcher_profile_by_platform(const char* platform_name);
int launcher_profile_disc_based(const LauncherSystemProfile* profile);

struct LauncherModel {
    /* 1. Copied configuration, first block. */
    const char* title;
    const char* region;
    const char* platform_name;
    unsigned char offer_widescreen;
    unsigned char offer_msu1;
    const char* msu1_patch_note;
    const char* msu1_patch_path;
    unsigned char msu1_offer_open;
    unsigned char msu1_offer_declined;
    unsigned char has_sram;
    const char* sram_path;
    unsigned char offer_solar;
    unsigned char offer_integer_scale;
    unsigned char offer_hdpack;
    const char* password_text_path;
    const char* password_text_label;
    const char* password_save_path;
    const char* password_save_label;
    int password_save_size;
    int password_save_offset;
    char password_text[128];
    unsigned char offer_zapper;
    unsigned char zapper_mouse;
    unsigned char zapper_crosshair;

    /* 2. Memory-card inspection per slot. */
    uint16_t memcard_used_mask[2];
    unsigned char memcard_created[2];
    unsigned char memcard_valid[2];
    unsigned char memcard_inspected[2];

    /* 3. Host callbacks and setup hooks. */
    RecompLauncherCDiscVerifyFn disc_verify;
    RecompLauncherCMemcardInspectFn memcard_inspect;
    RecompLauncherCBiosVerifyFn bios_verify;
    RecompLauncherCPersistSetupFn persist_setup;
    void* persist_user;
    RecompLauncherCSetupHookShortFn prepare_disc;
    RecompLauncherCSetupHookFn generate;
    RecompLauncherCSetupHookFn rebuild;
    RecompLauncherCSetupHookFn pgo_optimize;
    RecompLauncherCSetupHookFn fmv_timing;
    const char* prepare_label;
    const char* prepare_help;
    const char* generate_label;
    const char* prepare_start_text;
    const char* prepare_done_text;
    const char* rebuild_start_text;
    const char* rebuild_done_text;
    const char* pgo_start_text;
    const char* pgo_done_text;
    const char* fmv_timing_start_text;
    const char* fmv_timing_done_text;
    unsigned char offer_prepare_action;
    unsigned char rebuild_after_generate;
    unsigned char relaunch_after_build;
    unsigned char setup_forced;
    unsigned char offer_toolchain_step;
    RecompLauncherCToolchainReadyFn toolchain_ready_hook;
    RecompLauncherCToolchainHookFn toolchain_ensure;
    RecompLauncherCToolchainUpdateFn toolchain_update;
    RecompLauncherCToolchainNoteFn toolchain_repair_note;

    /* 4. Setup results of this run. */
    unsigned char setup_done;
    char prepared_media_path[512];

    /* 5. Box art and transfer paks. */
    const char* boxart_path;
    int tpak_players;
    RecompLauncherCTpakInspectFn tpak_inspect;
    RecompLauncherCTpakInfo tpak_info[4];
    unsigned char tpak_info_valid[4];

    /* 6. Device lists and offers. */
    const char* const* audio_device_names;
    int audio_device_count;
    const char* const* renderer_names;
    int renderer_count;
    unsigned char offer_camera_binds;
    unsigned char offer_mouse;
    unsigned char offer_gyro;
    unsigned char offer_sharp_fractional;
    unsigned char offer_affine_filter;
    unsigned char offer_shader;
    unsigned char netplay_enabled;
    unsigned char setup_hooks_present;
    const RecompLauncherCNetplayCallbacks* netplay;
    const RecompLauncherCModProvider* mod_provider;

    /* 7. Mods page. */
    int mods_selected_feature;
    int mods_selected_package;
    unsigned char mods_sub_view;
    char mods_search[96];
    char mods_status[256];

    /* 8. ROM patching. */
    unsigned char offer_rom_patch;
    const char* rom_patch_help;
    const char* rom_patch_cache_dir;
    const char* patched_rom_sha1;
    char rom_patch_message[256];
    char patched_rom_path[512];
    char patched_rom_sha1_hex[41];

    /* 9. Aspect, layouts, assist tools. */
    const char* const* aspect_names;
    int aspect_count;
    unsigned char offer_adaptive_view;
    const char* const* display_layout_names;
    int display_layout_count;
    unsigned char offer_assist_tools;
    const char* assist_description;
    unsigned char model_binds;
    const char* const* assist_bind_names;
    int assist_bind_count;
    const char* credits_text;
    int ff_speed_min;
    int ff_speed_max;
    int assist_key_defaults[8];
    int assist_pad_defaults[8];

    /* 10. Players, medium checks and the offer switches. */
    int max_players;
    uint32_t rom_crc32;
    unsigned char rom_crc32_valid;
    const uint8_t (*rom_sha256_list)[32];
    size_t rom_sha256_count;
    const char* const* rom_sha1_list;
    size_t rom_sha1_count;
    unsigned char offer_pad_modes;
    unsigned char validate_pad_modes;
    int default_pad_mode;
    unsigned char hide_controller_panel;
    uint32_t aspect_mask;
    unsigned char offer_window_size;
    unsigned char offer_renderer;
    unsigned char offer_supersampling;
    unsigned char offer_aa;
    unsigned char offer_texture_filter;
    unsigned char offer_fmv_filter;
    unsigned char offer_screen_kind;
    unsigned char offer_frame_interp;
    unsigned char offer_spu_hq;
    unsigned char offer_rewind;
    unsigned char offer_vsync;
    unsigned char offer_skip_fmv;
    unsigned char offer_unused;
    unsigned char offer_perspective;
    unsigned char offer_bios_choice;
    unsigned char offer_deadzone;
    unsigned char offer_identity;
    const char* identity_note;
    const char* media_noun;
    const char* const* language_names;
    int language_count;
    const LauncherSystemProfile* profile;

    /* 11. The selected medium and its verdict. */
    unsigned char media_selected;
    char media_path[512];
    char media_sha1_hex[41];
    char media_display_name[128];
    char media_size_label[48];
    unsigned char rom_crc_ok;
    unsigned char rom_sha256_ok;
    unsigned char rom_sha1_ok;
    char disc_serial[16];
    char disc_region[8];
    unsigned char disc_iso_found;
    int disc_verdict;
    int disc_track_count;
    int disc_fingerprint_ok;
    char disc_fingerprint[65];
    char disc_message[512];

    /* 12. Settings: the working copy and the host's defaults. */
    RecompLauncherCSettings settings;
    RecompLauncherCSettings default_settings;
    unsigned char has_default_settings;

    /* 13. Views, dialogs, toolchain, BIOS and job state. */
    int view;
    LauncherResult exit_request; /* kLauncherRunning until the player decides */
    int selected_player;
    unsigned char skip_confirm_open;
    unsigned char pgo_confirm_open;
    unsigned char fmv_timing_confirm_open;
    unsigned char setup_wizard_open;
    int setup_step;
    unsigned char toolchain_auto_download;
    unsigned char toolchain_ready;
    unsigned char toolchain_update_available;
    unsigned char toolchain_update_skipped;
    char toolchain_current_version[64];
    char toolchain_latest_version[64];
    char toolchain_zip_path[512];
    unsigned char bios_ok;
    unsigned char bios_retail;
    unsigned char bios_needs_generate;
    char bios_status_text[256];
    unsigned char bios_confirm_open;
    char bios_pending_path[512];
    unsigned char bios_wizard_return;
    unsigned char bios_uncommitted;
    char bios_previous_path[512];
    unsigned char bios_play_prompt_open;
    unsigned char job_running;
    float job_anim;
    float job_progress;
    char job_title[128];
    char status_text[256];
    char error_text[256];

    /* 14. Netplay page. */
    unsigned char np_name_dialog_open;
    unsigned char np_host_dialog_open;
    unsigned char np_network_dialog_open;
    unsigned char np_join_dialog_open;
    unsigned char np_lan_room;
    int np_selected_lobby;
    char np_player_name[64];
    char np_lobby_server[256];
    char np_lobby_name[96];
    char np_host_password[64];
    char np_host_port[16];
    char np_advertised_ip[64];
    char np_preferred_ip[64];
    int np_local_address_count;
    struct {
        char address[64];
        char label[64];
    } np_local_addresses[8];
    char np_joined_endpoint[96];
    unsigned char np_lan_only;
    unsigned char np_lobby_started;
    unsigned char np_direct_dialog_open;
    char np_direct_host[64];
    char np_direct_port[16];
    char np_join_password[64];
    char np_lobby_status[160];
    unsigned char np_lobby_settings_open;
    unsigned char np_lobby_mods_open;
    int np_input_delay;
    unsigned char np_input_delay_manual;
    int np_input_prediction;
    unsigned char np_input_prediction_manual;
    char np_public_address[64];
    unsigned char np_public_address_fetched;
    unsigned char np_lobby_settings_flag;
    unsigned char np_relay_forced;
    unsigned char np_rollback_enabled;
    int np_host_player_count;
    int np_room_player_count;
    unsigned char np_name_prompt_shown;

    /* 15. */
    unsigned char restore_defaults_confirm_open;

    /* 16. Per-player gamepads. */
    int pad_instance_id[8];
    char pad_display_name[8][64];

    /* 17. Input capture. */
    unsigned char capture_active;
    unsigned char capture_pad;
    unsigned char capture_second_slot;
    unsigned char capture_mouse_ok;
    unsigned char capture_assist;
    unsigned char capture_wait_release;
    int capture_index;
    unsigned char hotkey_capture_active;
    int hotkey_capture_index;
    unsigned char camera_capture_active;
    int camera_capture_index;
    unsigned char map_all_active;
    int map_all_step;

    /* 18. Binding labels, filled by the binding store. */
    char key_label[8][24][32];
    char key2_label[8][24][32];
    char pad_label[8][24][32];
    char pad2_label[8][24][32];
    char hotkey_label[16][32];
    char camera_label[12][32];

    /* 19. A refusal shown where the player is: a titled message in a dialog, with the way on
       that fits it (kLmNotice...): to the Mods view after the mods check refused PLAY, or a
       file that is not a memory card put into slot notice_slot all the same. */
    unsigned char notice_open;
    int notice_action;
    int notice_slot;
    char notice_title[64];
    char notice_text[1024];
    char notice_path[512];
};

/* Initialisation, commit and the small accessors. */
void launcher_model_init(LauncherModel* model, const RecompLauncherCSettings* settings,
                         const RecompLauncherCConfig* config, const char* startup_media_path);
void launcher_model_commit(const LauncherModel* model, RecompLauncherCSettings* out);
const char* launcher_model_rom_path(const LauncherModel* model);
const char* launcher_model_effective_rom_path(const LauncherModel* model);
int launcher_model_rom_verified(const LauncherModel* model);
void launcher_model_set_view(LauncherModel* model, int view);
void launcher_model_open_config(LauncherModel* model, int player);
int launcher_model_can_restore_defaults(const LauncherModel* model);
void launcher_model_request_restore_defaults(LauncherModel* model);
void launcher_model_restore_defaults(LauncherModel* model);
void launcher_model_cancel_restore_defaults(LauncherModel* model);
int launcher_model_disc_based(const LauncherModel* model);

/* Media selection, BIOS confirmation and setup gating. */
void launcher_model_set_rom(LauncherModel* model, const char* path);
void launcher_model_refresh_bios_status(LauncherModel* model);
void launcher_model_set_bios_path(LauncherModel* model, const char* path);
void launcher_model_request_bios_path(LauncherModel* model, const char* path);
void launcher_model_bios_confirm_accept(LauncherModel* model);
void launcher_model_bios_confirm_cancel(LauncherModel* model);
void lm_bios_kick_generate(LauncherModel* model);
void lm_bios_revert_uncommitted(LauncherModel* model);
int launcher_model_bios_blocks_play(const LauncherModel* model);
void launcher_model_bios_play_prompt(LauncherModel* model);
void launcher_model_bios_play_use_openbios(LauncherModel* model);
void launcher_model_bios_play_generate(LauncherModel* model);
void launcher_model_bios_play_cancel(LauncherModel* model);
int launcher_model_setup_media_confirm_only(const LauncherModel* model);
int launcher_model_can_finish_setup(const LauncherModel* model);
void launcher_model_finish_setup(LauncherModel* model);
int launcher_model_can_launch(const LauncherModel* model);
int launcher_model_netplay_disc_ok(const LauncherModel* model);
void lm_persist_setup_sidecars(const LauncherModel* model);
void lm_write_sidecar_in_dir(const char* dir, const char* name, const char* text);

/* Jobs (the rest of the job operations are in setup/launcher_jobs.h). */
void launcher_model_start_prepare_disc(LauncherModel* model, const char* path);

/* Refusals shown to the player (the notice dialog). Closing with accept set takes the notice's
   way on (its action); without, the refusal stands. */
enum { kLmNoticeNone = 0, kLmNoticeOpenMods = 1, kLmNoticeUseMemcard = 2 };
void launcher_model_show_notice(LauncherModel* model, const char* title, const char* text,
                                int action);
void launcher_model_close_notice(LauncherModel* model, int accept);

/* Memory cards and multitap. */
void launcher_model_set_memcard_path(LauncherModel* model, int slot, const char* path);
void launcher_model_toggle_memcard(LauncherModel* model, int slot);
void launcher_model_new_memcard(LauncherModel* model, int slot, const char* path);
void lm_inspect_memcard(LauncherModel* model, int slot);
/* The path becomes the slot's card, read again, whatever it holds. */
void lm_use_memcard(LauncherModel* model, int slot, const char* path);
/* Whether a chosen file may become the slot's card now: one that is read and found not to be a
   memory card is held back behind a warning that lets the player use it all the same. */
int lm_memcard_admitted(LauncherModel* model, int slot, const char* path);
/* Shows why no new card was made at the path (a file is already there, or none can be made). */
void lm_memcard_not_created(LauncherModel* model, const char* path);
int launcher_model_multitap_available(const LauncherModel* model);
int launcher_model_multitap_enabled(const LauncherModel* model);
void launcher_model_toggle_multitap(LauncherModel* model);
int launcher_model_visible_player_count(const LauncherModel* model);
int launcher_model_multitap_analog_available(const LauncherModel* model);
int launcher_model_multitap_analog_enabled(const LauncherModel* model);
void launcher_model_toggle_multitap_analog(LauncherModel* model);

/* Transfer paks. */
void launcher_model_set_tpak_rom(LauncherModel* model, int player, const char* path);
void launcher_model_set_tpak_save(LauncherModel* model, int player, const char* path);
void launcher_model_clear_tpak(LauncherModel* model, int player);
int launcher_model_tpak_enabled(const LauncherModel* model, int player);
void launcher_model_toggle_tpak(LauncherModel* model, int player);
void lm_inspect_tpak(LauncherModel* model, int player);

/* Other accessories. */
void launcher_model_set_audio_device(LauncherModel* model, const char* name);
const char* launcher_model_audio_device_label(const LauncherModel* model);
void launcher_model_import_sram(LauncherModel* model, const char* source);
void launcher_model_clear_sram(LauncherModel* model);
int lm_copy_file(const char* source, const char* destination);
void launcher_model_toggle_msu1(LauncherModel* model);
void launcher_model_set_msu1_dir(LauncherModel* model, const char* path);
void launcher_model_apply_msu1_patch(LauncherModel* model);
void launcher_model_skip_msu1_patch(LauncherModel* model);
int lm_msu1_target_path(const char* rom_path, char* out, size_t size);
void launcher_model_set_solar_zip(LauncherModel* model, const char* text);
void launcher_model_set_solar_country(LauncherModel* model, const char* text);
void launcher_model_set_solar_source(LauncherModel* model, int value);
void launcher_model_set_solar_manual_step(LauncherModel* model, int value);
void launcher_model_set_solar_full_sun(LauncherModel* model, int value);
void launcher_model_toggle_integer_scale(LauncherModel* model);
void launcher_model_toggle_hdpack(LauncherModel* model);
void launcher_model_set_hdpack_dir(LauncherModel* model, const char* path);
void launcher_model_password_reload(LauncherModel* model);
void launcher_model_password_commit(LauncherModel* model, const char* text);
void launcher_model_toggle_zapper_mouse(LauncherModel* model);
void launcher_model_toggle_zapper_crosshair(LauncherModel* model);

/* ROM patching. */
void launcher_model_set_rom_patch(LauncherModel* model, const char* path);
void launcher_model_clear_rom_patch(LauncherModel* model);
void launcher_model_toggle_rom_patch(LauncherModel* model);
int launcher_model_prepare_rom_patch(LauncherModel* model);
int lm_read_whole_file(const char* path, unsigned char** data, size_t* length);
const char* lm_path_extension(const char* path);

#ifdef __cplusplus
}
#endif
