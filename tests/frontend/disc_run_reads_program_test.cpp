// The real program booting a guest program from a disc, traced for its reads of the image: the
// loader's run of the program's sectors, which follow each other on the disc, costs a few large
// reads of the file, not one per sector, and the program still runs as the console runs it.
// Start-up opens the image once for all its checks and the drive once: a start that opened it
// per check read its first sectors again each time.
#include "tests/support/guest_disc_run.h"
#include "tests/support/temp_dir.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace {

class DiscRunReadsProgramTest : public TempDirTest {};

TEST_F(DiscRunReadsProgramTest, LoaderRunOfSectorsTakesFewReadsOfTheImage) {
    // The DMA read-back program with 96 KiB more to load: zeros past its end, 48 sectors more.
    std::string exe = read_file_bytes(CORVANE_GUEST_DIR "/dma_readback.exe");
    ASSERT_GE(exe.size(), 2048u);
    constexpr uint32_t kPad = 96 * 1024;
    uint32_t text = 0;
    std::memcpy(&text, exe.data() + 0x1C, 4);
    text += kPad;
    std::memcpy(exe.data() + 0x1C, &text, 4);
    exe.append(kPad, '\0');
    write_file("padded.exe", exe);
    const uint32_t exe_sectors = uint32_t(exe.size() / 2048);

    const std::string trace = (dir() / "reads.txt").string();
    // The leak check cannot run under a tracer; the program's other tests make it.
    const GuestDiscRun r =
        run_guest_disc(CORVANE_PROGRAM, dir() / "run", dir() / "padded.exe", false,
                       {"/usr/bin/strace", "-f", "-qq", "-y", "-e", "trace=pread64", "-E",
                        "ASAN_OPTIONS=detect_leaks=0", "-o", trace});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(exit_trace_word(r.exit_trace, 0x801FFF00u), 0) << "the first failed check";
    EXPECT_EQ(exit_trace_word(r.exit_trace, 0x801FFF04u), 10) << "checks made";

    std::ifstream in(trace);
    std::string line;
    uint32_t image_reads = 0;
    while (std::getline(in, line))
        if (line.find("pread64(") != std::string::npos &&
            line.find("disc.iso>") != std::string::npos)
            ++image_reads;
    // The image is opened by more than the drive (start-up checks look at it too) and each walk
    // of its file system reads single sectors: a score of reads. One read per sector would be
    // more than the program's sectors alone.
    EXPECT_GT(image_reads, 0u) << "the trace saw the image's reads";
    EXPECT_LT(image_reads, exe_sectors) << exe_sectors << " sectors of program";
}

TEST_F(DiscRunReadsProgramTest, TheImageIsOpenedOnceByTheChecksAndOnceByTheDrive) {
    const std::string trace = (dir() / "opens.txt").string();
    const GuestDiscRun r =
        run_guest_disc(CORVANE_PROGRAM, dir() / "run", CORVANE_GUEST_DIR "/dma_readback.exe", false,
                       {"/usr/bin/strace", "-f", "-qq", "-y", "-e", "trace=open,openat,openat2",
                        "-E", "ASAN_OPTIONS=detect_leaks=0", "-o", trace});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(exit_trace_word(r.exit_trace, 0x801FFF00u), 0) << "the first failed check";

    std::ifstream in(trace);
    std::string line, opens;
    uint32_t image_opens = 0;
    while (std::getline(in, line))
        if (line.find("open") != std::string::npos && line.find("disc.iso") != std::string::npos &&
            line.find("= -1") == std::string::npos) {
            ++image_opens;
            opens += line + "\n";
        }
    EXPECT_EQ(image_opens, 2u) << opens;
}

} // namespace
