#include "frontend/session_disc.h"

std::shared_ptr<SessionDisc> open_session_disc(const std::filesystem::path& path,
                                               const std::string& expected_id) {
    auto disc = std::make_shared<SessionDisc>();
    disc->path = path;
    disc->where = CorvaneV4::resolve_disc_path(path);
    disc->reader.Open(disc->where.mount_path.string());
    disc->identity = CorvaneV4::identify_open_disc(disc->where, disc->reader, expected_id, 0, false,
                                                   false, nullptr);
    return disc;
}

std::string session_disc_region(const SessionDisc& disc) {
    return CorvaneV4::disc_region_from_serial(disc.identity.serial);
}
