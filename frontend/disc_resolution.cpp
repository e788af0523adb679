#include "frontend/disc_resolution.h"

#include "frontend/bios_resolution.h"
#include "frontend/cached_paths.h"
#include "frontend/disc_launch_path.h"
#include "frontend/frontend_state.h"
#include "frontend/message_box.h"
#include "platform/runtime_paths.h"
#include "frontend/session_disc.h"
#include "frontend/session_values.h"
#include "media/disc/disc_identity.h"
#include "mods/mod_runtime_session.h"

#include <cstdio>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

fs::path pick_disc(const std::string& id, const char* argv0, std::shared_ptr<SessionDisc>* kept) {
    const std::string& game = s_picker_game_name;
    std::fprintf(stderr, "%s: %s\n", (game + " — game disc image needed").c_str(),
                 ("Step 2 of 2 — game disc image\n\nIn the next window, select your " + game +
                  (id.empty() ? std::string() : " (" + id + ")") +
                  " disc image ripped from your own disc.\n\nAccepted formats: .cue (preferred, "
                  "with its .bin next to it), .bin, .img, .iso, .car (Steam), or .chd.\n\n(This "
                  "is NOT the BIOS — the BIOS was already chosen.)")
                     .c_str());
    for (;;) {
        fs::path picked;
        if (!pick_runtime_file(game + " — Step 2 of 2: select " + game +
                                   " disc image (.cue / .bin / .img / .iso / .car / .chd)",
                               picked, "--disc"))
            return {};
        picked = normalize_disc_path_for_launch(picked);
        if (validate_disc_for_launch(picked, id, kept)) {
            write_cached_path(argv0, "disc.cfg", picked);
            return picked;
        }
    }
}

fs::path configured_route(const SessionValues& session, const std::string& id, const char* argv0,
                          std::shared_ptr<SessionDisc>* kept) {
    if (session.disc_path && !session.disc_path->empty()) {
        fs::path configured = *session.disc_path;
        if (!path_is_absolute(configured)) {
            const fs::path r = resolve_existing_runtime_path(configured.string().c_str(), argv0);
            if (!r.empty()) configured = r;
        }
        const fs::path p = normalize_disc_path_for_launch(configured);
        if (path_exists_quietly(p) && validate_disc_for_launch(p, id, kept)) return p;
    }
    const fs::path cached = read_cached_path(argv0, "disc.cfg");
    if (!cached.empty()) {
        const fs::path p = normalize_disc_path_for_launch(cached);
        if (path_exists_quietly(p) && validate_disc_for_launch(p, id, kept)) return p;
    }
    return pick_disc(id, argv0, kept);
}

} // namespace

DiscImageVerdict validate_disc_image(const fs::path& path, const std::string& id) {
    return disc_image_verdict(*open_session_disc(path, id), id);
}

DiscImageVerdict disc_image_verdict(const SessionDisc& disc, const std::string& id) {
    const CorvaneV4::DiscIdentity& identity = disc.identity;
    DiscImageVerdict v;
    v.ok = identity.opened;
    v.header_found = identity.iso_header_found;
    v.id_ok = id.empty() || identity.serial_matched;
    v.message = identity.message;
    if (v.ok && v.header_found && !v.id_ok && v.message.empty())
        v.message = "The disc header is readable, but it does not contain the expected game ID " +
                    upper(id) + " in the early disc metadata.";
    return v;
}

std::string disc_unmountable_opening(const DiscImageVerdict& v) {
    const std::string tail = "the CD-ROM drive could not mount it, so the game would boot with "
                             "an empty drive.";
    if (v.ok && v.header_found && v.id_ok)
        return "The disc image was found and verified, but " + tail;
    // Say what the check found rather than claim a verification that failed.
    const std::string found = !v.ok             ? "it could not be read as a disc image"
                              : !v.header_found ? "no disc header was found in it"
                                                : "its header does not carry this game's ID";
    std::string text =
        "The disc image was found, but it did not pass verification: " + found + ". And " + tail;
    if (!v.message.empty()) text += "\n\nVerification: " + v.message;
    return text;
}

bool validate_disc_for_launch(const fs::path& path, const std::string& id,
                              std::shared_ptr<SessionDisc>* kept) {
    std::shared_ptr<SessionDisc> disc = open_session_disc(path, id);
    const DiscImageVerdict v = disc_image_verdict(*disc, id);
    if (!v.ok) {
        show_startup_problem("Disc Image Not Found",
                             (v.message + "\n\nSelected path:\n" + path.string()).c_str());
        return false;
    }
    if (!v.header_found || !v.id_ok)
        show_startup_problem("Disc Image Warning",
                             (v.message + "\n\nThis may be the wrong game or a corrupt image. The "
                                          "runtime will try to run it anyway.")
                                 .c_str());
    if (kept) *kept = std::move(disc);
    return true;
}

DiscChoice resolve_session_disc(SessionValues& session, const std::string* disc_option,
                                bool project_loaded, const std::string& id, const char* argv0) {
    DiscChoice choice;
    if (project_loaded || disc_option) {
        if (disc_option && !disc_option->empty()) {
            const fs::path d = normalize_disc_path_for_launch(*disc_option);
            if (validate_disc_for_launch(d, id, &choice.disc)) choice.chosen = d;
        } else {
            choice.chosen = configured_route(session, id, argv0, &choice.disc);
        }
    } else if (session.disc_path && !session.disc_path->empty()) {
        choice.chosen = configured_route(session, id, argv0, &choice.disc);
    }
    if (choice.disc && choice.disc->path != choice.chosen) choice.disc.reset();
    if (!choice.chosen.empty()) session.disc_path = choice.chosen;
    // A refused --disc also ends a session without a project: the player named that disc, and
    // booting an empty drive instead would hide the refusal.
    const bool disc_named = disc_option && !disc_option->empty();
    if ((project_loaded || disc_named) && choice.chosen.empty()) {
        std::fprintf(stderr, "corvane: no disc image selected; exiting.\n");
        choice.ok = false;
        return choice;
    }
    // A plan with a derived disc runs from that disc, whichever way the stock one was named;
    // the player's own image stays the session's disc.
    const fs::path& derived = CorvaneV4::mod_runtime_effective_disc_path();
    if (!derived.empty()) {
        std::printf("corvane: stock disc remains %s; mounting private mod cache %s\n",
                    choice.chosen.string().c_str(), derived.string().c_str());
        choice.mount = derived;
        choice.disc.reset(); // another image: the drive's check opens that one
    } else {
        choice.mount = choice.chosen;
    }
    return choice;
}
