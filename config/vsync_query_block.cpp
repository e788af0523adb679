// [load_accel.vsync_query]: the game's vertical-blank polling routine, the variables it reads,
// and the polling loops where time may skip ahead to the next device event during a CD load.
#include "config/game_config_tables.h"
#include "config/parse_hex.h"
#include "config/toml_read.h"

#include <fmt/format.h>

#include <stdexcept>

namespace CorvaneV4 {

void read_vsync_query_block(const GameConfigSource& source, GameConfig& config) {
    const toml::value* accel = find_member(source.document, "load_accel");
    if (!accel) return;
    const toml::value* query = find_member(*accel, "vsync_query");
    if (!query) return;

    // The routine and its four variables only make sense together.
    struct Address {
        const char* key;
        uint32_t* member;
    };
    const Address addresses[] = {
        {"func", &config.vsync_query_func},
        {"counter_addr", &config.vsync_query_counter_addr},
        {"gpustat_ptr_addr", &config.vsync_query_gpustat_ptr_addr},
        {"timer1_ptr_addr", &config.vsync_query_timer1_ptr_addr},
        {"timer1_cache_addr", &config.vsync_query_timer1_cache_addr},
    };
    int present = 0;
    for (const Address& a : addresses)
        present += find_member(*query, a.key) ? 1 : 0;
    if (present == 0) return;
    if (present != 5)
        throw std::runtime_error(fmt::format(
            "{}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, "
            "and timer1_cache_addr must be set together",
            source.file));

    for (const Address& a : addresses)
        *a.member = parse_hex(read_string(*find_member(*query, a.key)),
                              fmt::format("load_accel.vsync_query.{}", a.key));
    if (const toml::value* v = find_member(*query, "event_horizon_sites"))
        append_hex_list(*v, "load_accel.vsync_query.event_horizon_sites",
                        config.event_horizon_sites);
    if (const toml::value* v = find_member(*query, "event_horizon_extra_sites"))
        append_hex_list(*v, "load_accel.vsync_query.event_horizon_extra_sites",
                        config.event_horizon_extra_sites);
    if (const toml::value* v = find_member(*query, "event_horizon_any"))
        config.event_horizon_any = read_bool(*v);
}

} // namespace CorvaneV4
