// Random sheets, half made of cue vocabulary and half of raw bytes, through the parser, the
// reader and path resolution: nothing may crash and the sheet's invariants must hold.
#include "media/disc/cue_sheet.h"
#include "media/disc/disc_path_resolution.h"
#include "media/disc/iso_reader.h"

#include "tests/media/disc_images.h"
#include "tests/support/temp_dir.h"

#include <random>

using namespace CorvaneV4;

namespace {

std::string random_sheet(std::mt19937& rng) {
    static const char* kWords[] = {
        "FILE",   "file",       "TRACK", "INDEX",      "index",
        "BINARY", "WAVE",       "AUDIO", "MODE2/2352", "PREGAP",
        "TITLE",  "REM",        "\"",    "a.bin",      "\"a.bin\"",
        "b.bin",  "00",         "01",    "02",         "-1",
        "99",     "4294967296", ":",     "00:02:00",   "99:59:74",
        "\t",     " ",          "\r\n",  "\n",         "\\",
        "/",      "..",         "C:",    "PROFILE",    "\"name with spaces.bin\"",
        "\0"};
    std::string text;
    const int length = std::uniform_int_distribution<int>(0, 60)(rng);
    const bool bytes = rng() & 1;
    for (int i = 0; i < length; ++i) {
        if (bytes) {
            text.push_back(static_cast<char>(rng()));
        } else {
            text += kWords[rng() % std::size(kWords)];
            if (rng() % 3) text += ' ';
        }
    }
    return text;
}

class CueFuzzTest : public TempDirTest {};

TEST_F(CueFuzzTest, RandomSheetsAreHandledSafely) {
    write_file("a.bin", disc_test::raw_sectors(3));
    write_file("b.bin", disc_test::cooked_sectors(2));
    std::mt19937 rng(20261214);
    for (int round = 0; round < 400; ++round) {
        const std::string text = random_sheet(rng);
        write_file("fuzz.cue", text);
        const CueSheet s = parse_cue_sheet(dir() / "fuzz.cue");
        ASSERT_TRUE(s.ok);
        for (const CueTrackRef& t : s.tracks) {
            ASSERT_LT(t.file_index, s.files.size()) << text;
            ASSERT_GT(t.number, 0) << text;
            ASSERT_GE(t.index01, 0) << text;
            ASSERT_GE(t.index00, 0) << text;
        }
        ASSERT_LE(s.data_file_index(), s.files.empty() ? 0u : s.files.size() - 1) << text;

        PS1::ISOReader r;
        if (r.Open((dir() / "fuzz.cue").string())) {
            ASSERT_GE(r.TrackCount(), 1) << text;
            uint8_t raw[disc_test::kRaw];
            for (uint32_t lba = 0; lba < 6; ++lba)
                r.ReadRawSector(lba, raw);
        }
        const DiscPathResolution res = resolve_disc_path(dir() / "fuzz.cue");
        ASSERT_FALSE(res.mount_path.empty()) << text;
    }
}

} // namespace
