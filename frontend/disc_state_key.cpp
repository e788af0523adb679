#include "frontend/disc_state_key.h"

#include "core/cpu/cpu_state.h"
#include "core/util/crc32.h"
#include "media/disc/iso_reader.h"

#include <cstdio>

namespace {

// The system area, the volume descriptors and the first directories: sectors that tell two
// discs apart even when neither carries a serial, read in moments from any image.
constexpr uint32_t kFingerprintSectors = 32;

uint32_t image_fingerprint(PS1::ISOReader& reader) {
    if (!reader.IsOpen()) return 0;
    const uint32_t count = reader.GetSectorCount();
    uint32_t crc = crc32_update(0xFFFFFFFFu, &count, sizeof count);
    uint8_t sector[2048];
    for (uint32_t lba = 0; lba < kFingerprintSectors && lba < count; ++lba)
        if (reader.ReadSector(lba, sector)) crc = crc32_update(crc, sector, sizeof sector);
    return ~crc;
}

uint32_t usable(uint32_t key) {
    return key == 0 || key == uint32_t(PSX_RESET_VECTOR) ? key ^ 0x5A5A5A5Au : key;
}

} // namespace

DiscStateKey disc_state_key(const std::filesystem::path& mount,
                            const CorvaneV4::DiscIdentity& identity, PS1::ISOReader& reader) {
    DiscStateKey k;
    if (mount.empty()) return k;
    char text[64];
    if (!identity.serial.empty()) {
        const std::string basis = "serial " + identity.serial;
        k.key = usable(crc32_compute(basis.data(), basis.size()));
        k.basis = basis;
        return k;
    }
    const uint32_t print = image_fingerprint(reader);
    k.key = usable(print);
    std::snprintf(text, sizeof text, "image fingerprint %08X", print);
    k.basis = text;
    return k;
}
