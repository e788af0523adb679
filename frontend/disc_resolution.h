#pragma once
// Which disc image a session mounts: the command line, the configured path, "disc.cfg" or the
// picker, each checked before use.
#include <filesystem>
#include <memory>
#include <string>

struct SessionValues;
struct SessionDisc;

struct DiscImageVerdict {
    bool ok = false;
    bool header_found = false;
    bool id_ok = false;
    std::string message;
};

DiscImageVerdict validate_disc_image(const std::filesystem::path& path, const std::string& id);
DiscImageVerdict disc_image_verdict(const SessionDisc& disc, const std::string& id);
// The opening of the "Disc Could Not Be Mounted" text: what the image's check found.
std::string disc_unmountable_opening(const DiscImageVerdict& verdict);
// Refuses an image that cannot be read ("Disc Image Not Found"); accepts one with a missing or
// foreign game id after "Disc Image Warning".
// An accepted image, opened and identified, is kept in `kept` when given.
bool validate_disc_for_launch(const std::filesystem::path& path, const std::string& id,
                              std::shared_ptr<SessionDisc>* kept = nullptr);

struct DiscChoice {
    bool ok = true;                    // false: the session ends (the reason has been shown)
    std::filesystem::path chosen;      // empty: no disc
    std::filesystem::path mount;       // what the drive mounts
    std::shared_ptr<SessionDisc> disc; // the chosen image as its check opened it, or null
};

// disc_option is --disc (null when not given); the chosen disc also becomes the session's
// configured disc.
DiscChoice resolve_session_disc(SessionValues& session, const std::string* disc_option,
                                bool project_loaded, const std::string& expected_id,
                                const char* argv0);
