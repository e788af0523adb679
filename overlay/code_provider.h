#pragma once
/* The code provider: turns captures into native overlay libraries by running the external
   compile command, and hands what it publishes to the loader. Autocapture, the frontend and the
   debug server reach it through the table of operations only. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OverlayCodeProvider {
    const char* name;
    int (*configured)(void);
    int (*request)(void);
    int (*busy)(void);
    void (*poll)(void);
} OverlayCodeProvider;

/* Compile tiers. */
enum {
    OVERLAY_BACKEND_GCC = 1,
    OVERLAY_BACKEND_AUTO = 2,
    OVERLAY_BACKEND_TCC = 3,
    OVERLAY_BACKEND_AUTO_NO_GCC = 4
};

const OverlayCodeProvider* code_provider_active(void);
int code_provider_init(const char* tier_name, int toolchain_available);
int overlay_backend_resolve(const char* tier_name, int toolchain_available);
const char* overlay_backend_name(int backend);
int overlay_backend_active(void);
int autocompile_toolchain_available(void);

void autocompile_configure(const char* command, const char* working_dir);
void autocompile_set_cache_paths(const char* cache_root, const char* capture_path);
int autocompile_configured(void);
int autocompile_busy(void);
int autocompile_request(void);
void autocompile_poll_main(void);
void autocompile_shutdown(void);
void autocompile_set_degraded(const char* format, ...) __attribute__((format(printf, 1, 2)));
int autocompile_status_json(char* buffer, size_t size);
void json_escape_into(char* destination, size_t capacity, const char* source, size_t length);

/* Back to the unconfigured state (tests): children killed, threads joined, counters cleared. */
void autocompile_reset(void);
/* The millisecond clock the back-off reads (tests give their own; null restores the host's). */
void autocompile_set_clock(uint64_t (*now_ms)(void));

#ifdef __cplusplus
}
#endif
