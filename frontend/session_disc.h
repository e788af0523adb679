#pragma once
// The session's disc, found once: the file the drive mounts, what the image is, and the reader
// every start-up check reads it through, so nothing opens the image again before the drive does.
#include "media/disc/disc_identity.h"
#include "media/disc/disc_path_resolution.h"
#include "media/disc/iso_reader.h"

#include <filesystem>
#include <memory>
#include <string>

struct SessionDisc {
    std::filesystem::path path;          // as chosen
    CorvaneV4::DiscPathResolution where; // which file the drive mounts
    PS1::ISOReader reader;            // open on where.mount_path, or refused (its error says why)
    CorvaneV4::DiscIdentity identity; // checked against the game id it was opened for
};

// Resolves, opens and identifies `path` against the game id `expected_id` (may be empty).
std::shared_ptr<SessionDisc> open_session_disc(const std::filesystem::path& path,
                                               const std::string& expected_id);

// The region the disc's own serial gives, whatever game id it was checked against.
std::string session_disc_region(const SessionDisc& disc);
