#pragma once
// The identity savestate slots carry when no project names the game: one per disc, from the
// disc's serial, else from a fingerprint of the image, so two discs never share a slot.
#include "media/disc/disc_identity.h"

#include <cstdint>
#include <filesystem>
#include <string>

struct DiscStateKey {
    uint32_t key = 0;  // 0: no disc
    std::string basis; // "serial SLUS-01234" or "image fingerprint 1A2B3C4D"
};

// Never the reset vector (the slots of the BIOS alone) and never 0.
// `reader` is the mounted image, opened (or refused) by the caller.
DiscStateKey disc_state_key(const std::filesystem::path& mount,
                            const CorvaneV4::DiscIdentity& identity, PS1::ISOReader& reader);
