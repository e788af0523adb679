// Data shards: a call recorded through the bus, its file read back by Python, replays, poisoned
// recordings and damaged files.
#include "overlay_fixture.h"

#include "core/cpu/cycle_clock.h"
#include "core/util/crc32.h"

#include <gtest/gtest.h>

#include <vector>

namespace fs = std::filesystem;

namespace {

// Drives the record and replay hooks by hand. psx_datashard_enter returns 0 when the caller has to
// run the function itself, and 1 when a stored result has been applied in its place. Between enter
// and psx_datashard_ret the tests touch memory through the psx_read and psx_write calls, and ret
// closes the recording and turns it into a shard file. The tests work on cpu_, the emulated RAM
// and the store's global state, so a recording has to be closed before the same entry is entered
// again. Shards address memory by offset, RAM from 0 and the scratchpad from 0x200000.
constexpr uint32_t kEntry = 0x80020000, kSp = 0x801FFF00, kRa = 0x80012345;

class DataShardTest : public OverlayTest {
  protected:
    // Registers 4 to 7 get 0xA0 to 0xA3, the values that come back as 160 to 163 under "args" in
    // the file. They and the stack pointer are part of what a replay must match; register 31 is
    // where a replay leaves pc.
    void SetUp() override {
        OverlayTest::SetUp();
        cpu_ = CPUState{};
        for (int i = 0; i < 4; ++i)
            cpu_.gpr[4 + i] = 0xA0 + i;
        cpu_.gpr[29] = kSp;
        cpu_.gpr[31] = kRa;
        start_store();
    }
    // Drops what the store holds in memory but leaves the files on disk, so calling it in the
    // middle of a test acts as a new run of the program. It also sets the counters back, which
    // lets tests expect exact values afterwards.
    void start_store() {
        ds_reset();
        ds_init(root().c_str(), "GAME");
        ds_set_enabled(1);
    }
    fs::path shard_dir() const { return root() / "GAME" / "datashards"; }
    // The folder must exist, since directory_iterator throws otherwise. The order of the entries
    // is unspecified, so callers check that there is one file before they use files[0].
    std::vector<fs::path> shard_files() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(shard_dir()))
            out.push_back(e.path());
        return out;
    }
    // EXPECT is used because the ASSERT macros cannot return from a function that has a result.
    std::string stats() {
        char buf[1024];
        EXPECT_GT(ds_stats_json(buf, sizeof buf), 0);
        return buf;
    }
    // Plain substring search on the JSON text. A comma at the end of the part matters:
    // "captures_ok":1, does not match a count of 10.
    static bool has(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }

    // The recorded call: a word and a byte read, a word read after it was written (so not an
    // input), stores into RAM and the scratchpad, results in registers, 300 cycles.
    void run_function() {
        const uint32_t v = psx_read_word(0x80001000);
        const uint32_t b = psx_read_byte(0x80001005);
        psx_write_word(0x80003000, 5);
        const uint32_t w = psx_read_word(0xA0003000); // another segment, same bytes
        // With the prepared inputs this is 0x11223344 + 5 = 0x11223349, stored low byte first as
        // 49 33 22 11.
        psx_write_word(0x80002000, v + w);
        psx_write_byte(0x1F800010, b);
        cpu_.gpr[2] = v + b;
        cpu_.gpr[3] = 0x33;
        cpu_.gpr[25] = 0x2525;
        cpu_.hi = 0x4848;
        cpu_.lo = 0x1010;
        psx_advance_cycles(300);
    }
    // The word reads as 0x11223344. The byte at 0x1005 leaves 0x1004 unread between the two, so
    // they stay separate ranges in the shard.
    void prepare_inputs() {
        const uint8_t word[4] = {0x44, 0x33, 0x22, 0x11};
        std::memcpy(ram + 0x1000, word, 4);
        ram[0x1005] = 0x7E;
    }

    CPUState cpu_;
};

TEST_F(DataShardTest, RecordedCallIsWrittenAndReplayed) {
    prepare_inputs();
    ASSERT_EQ(psx_datashard_enter(&cpu_, kEntry), 0);
    EXPECT_EQ(g_ds_recording, 1);
    run_function();
    psx_datashard_ret(&cpu_);
    EXPECT_EQ(g_ds_recording, 0);
    EXPECT_TRUE(has(stats(), "\"captures_ok\":1,"));

    const std::vector<fs::path> files = shard_files();
    ASSERT_EQ(files.size(), 1u) << "no temporary file is left behind";
    const std::string json =
        shell_output(std::string(CORVANE_PYTHON) + " " + CORVANE_OVERLAY_TESTS +
                     "/read_shard.py '" + files[0].string() + "'");
    // Ranges are listed by offset, not in the order of the accesses: the store to 0x3000 came
    // first but follows 0x2000. The scratchpad byte 0x1F800010 appears as 0x200010 = 2097168. In
    // "regs", 287454146 is 0x11223344 + 0x7E, and the last three values are register 25, hi and
    // lo.
    const std::string expect_json =
        "{\"args\": [160, 161, 162, 163], \"cycles\": 300, \"entry\": 2147614720, \"magic\": "
        "\"PDS2\", "
        "\"name_crc_ok\": true, \"name_entry_ok\": true, \"read_bytes\": \"443322117e\", "
        "\"reads\": [[4096, 4], [4101, 1]], \"regs\": [0, 287454146, 51, 160, 161, 162, 163, 0, 0, "
        "0, 0, 0, 0, 0, "
        "0, 0, 9509, 18504, 4112], \"size_ok\": true, \"sp\": 2149580544, \"write_bytes\": "
        "\"4933221105000000"
        "7e\", \"writes\": [[8192, 4], [12288, 4], [2097168, 1]]}\n";
    EXPECT_EQ(json, expect_json);

    // Outputs lost, inputs unchanged: the call is replayed instead of run.
    std::memset(ram + 0x2000, 0, 4);
    std::memset(ram + 0x3000, 0, 4);
    psx_memory()->scratchpad[0x10] = 0;
    cpu_.gpr[2] = cpu_.gpr[3] = cpu_.hi = cpu_.lo = 0;
    const uint64_t before = psx_get_cycle_count();
    ASSERT_EQ(psx_datashard_enter(&cpu_, kEntry), 1);
    // The caller goes on at the return address, as if the function had run and returned.
    EXPECT_EQ(cpu_.pc, kRa);
    EXPECT_EQ(psx_get_cycle_count() - before, 300u);
    EXPECT_EQ(ram[0x2000], 0x49);
    EXPECT_EQ(ram[0x3000], 5);
    EXPECT_EQ(psx_memory()->scratchpad[0x10], 0x7E);
    EXPECT_EQ(cpu_.gpr[2], 0x11223344u + 0x7Eu);
    EXPECT_EQ(cpu_.gpr[3], 0x33u);
    EXPECT_EQ(cpu_.hi, 0x4848u);
    EXPECT_EQ(cpu_.lo, 0x1010u);
    EXPECT_EQ(g_ds_recording, 0);
    EXPECT_TRUE(has(stats(), "\"replays\":1,"));
    EXPECT_TRUE(has(stats(), "\"cyc_credited\":300,"));
}

TEST_F(DataShardTest, ChangedInputsStackOrArgumentsAreNotReplayed) {
    prepare_inputs();
    ASSERT_EQ(psx_datashard_enter(&cpu_, kEntry), 0);
    run_function();
    psx_datashard_ret(&cpu_);

    // Argument registers and stack pointer still match here, so it is the comparison of the input
    // bytes that refuses the shard.
    ram[0x1005] = 0x7F; // a byte load's input
    EXPECT_EQ(psx_datashard_enter(&cpu_, kEntry), 0);
    EXPECT_TRUE(has(stats(), "\"verify_fail\":1,"));
    psx_datashard_ret(&cpu_); // the new recording read nothing: a second shard
    ram[0x1005] = 0x7E;

    cpu_.gpr[29] = kSp - 0x40; // same inputs, another stack frame
    EXPECT_EQ(psx_datashard_enter(&cpu_, kEntry), 0);
    EXPECT_EQ(g_ds_recording, 1);
    // Closes the recording just opened; entering kEntry again with it still open would count as a
    // stale recording.
    psx_datashard_ret(&cpu_);
    cpu_.gpr[29] = kSp;

    // Flips one bit of the third argument; the same XOR below restores it.
    cpu_.gpr[6] ^= 1;
    EXPECT_EQ(psx_datashard_enter(&cpu_, kEntry), 0);
    psx_datashard_ret(&cpu_);
    cpu_.gpr[6] ^= 1;

    EXPECT_EQ(psx_datashard_enter(&cpu_, kEntry), 1) << "the original shard still matches";
}

TEST_F(DataShardTest, FileIsReplayedByTheNextRun) {
    prepare_inputs();
    ASSERT_EQ(psx_datashard_enter(&cpu_, kEntry), 0);
    run_function();
    psx_datashard_ret(&cpu_);
    start_store();
    // Starting the store does not load the file yet. It is picked up by the enter call that needs
    // it, after which the count is 1.
    EXPECT_TRUE(has(stats(), "\"shards\":0,"));
    EXPECT_EQ(psx_datashard_enter(&cpu_, kEntry), 1);
    EXPECT_TRUE(has(stats(), "\"shards\":1,"));
}

TEST_F(DataShardTest, UnreproducibleCallsLeaveNoShard) {
    // The cause doubles as the suffix of the poison counter's name in the statistics. The lambdas
    // capture nothing, so they convert to plain function pointers.
    struct Case {
        const char* cause;
        void (*act)(CPUState*);
    } cases[] = {
        {"mmio", [](CPUState*) { psx_read_word(0x1F801070); }},
        {"dma", [](CPUState*) { ds_note_dma_write(); }},
        {"thread", [](CPUState*) { ds_note_thread_switch(); }},
        {"stale", [](CPUState* cpu) { psx_datashard_enter(cpu, kEntry); }},
    };
    for (const Case& c : cases) {
        start_store();
        ASSERT_EQ(psx_datashard_enter(&cpu_, kEntry), 0) << c.cause;
        // An ordinary input, which alone would give a valid shard, so the act that follows is what
        // spoils the recording.
        psx_read_word(0x80001000);
        c.act(&cpu_);
        psx_datashard_ret(&cpu_);
        const std::string s = stats();
        EXPECT_TRUE(has(s, "\"poison_" + std::string(c.cause) + "\":1")) << s;
        EXPECT_TRUE(has(s, "\"shards\":0,")) << s;
        EXPECT_TRUE(has(s, "\"last_poison_key\":\"0x80020000\"")) << s;
    }
    EXPECT_TRUE(shard_files().empty());

    // A nested call of another function on the same CPU belongs to the recording.
    start_store();
    ASSERT_EQ(psx_datashard_enter(&cpu_, kEntry), 0);
    // Returns 0 like any call that must be run, but opens no recording of its own: the single ret
    // below completes the outer one.
    EXPECT_EQ(psx_datashard_enter(&cpu_, kEntry + 0x100), 0);
    psx_datashard_ret(&cpu_);
    EXPECT_TRUE(has(stats(), "\"captures_ok\":1,"));
}

// A shard file's bytes, built field by field.
struct FileImage {
    // The defaults describe a valid shard with one four-byte input and one four-byte output. Cases
    // damage either these fields or the finished bytes.
    std::string magic = "PDS2";
    uint32_t entry = kEntry;
    std::vector<std::pair<uint32_t, uint32_t>> reads{{0x1000, 4}}, writes{{0x2000, 4}};
    std::string read_bytes = std::string("\x44\x33\x22\x11", 4), write_bytes = "WXYZ";
    std::string bytes() const {
        std::string out = magic;
        auto put = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                out.push_back(char(v >> (8 * i)));
        };
        put(entry);
        // The cycle count takes eight bytes, low word first: 100 here, then a high word of 0 at
        // byte 12. The two range counts follow at bytes 16 and 20.
        put(100);
        put(0);
        put(uint32_t(reads.size()));
        put(uint32_t(writes.size()));
        put(uint32_t(read_bytes.size()));
        put(uint32_t(write_bytes.size()));
        for (uint32_t a = 0xA0; a < 0xA4; ++a)
            put(a);
        for (int r = 0; r < 19; ++r)
            put(r);
        put(kSp);
        for (auto [o, l] : reads) {
            put(o);
            put(l);
        }
        out += read_bytes;
        for (auto [o, l] : writes) {
            put(o);
            put(l);
        }
        return out + write_bytes;
    }
    // Covers the input bytes alone; it is the second half of the file's name.
    uint32_t crc() const { return crc32_compute(read_bytes.data(), read_bytes.size()); }
};

TEST_F(DataShardTest, DamagedFilesAreIgnored) {
    struct Case {
        const char* what;
        bool replayed;
        std::string (*make)(FileImage&);
        int crc_delta;
    } cases[] = {
        {"intact", true, [](FileImage& f) { return f.bytes(); }, 0},
        {"one byte short", false,
         [](FileImage& f) { return f.bytes().substr(0, f.bytes().size() - 1); }, 0},
        {"one byte more", false, [](FileImage& f) { return f.bytes() + "!"; }, 0},
        {"empty range", false,
         [](FileImage& f) {
             // The lengths still add up to the four output bytes, so the zero length is the one
             // thing wrong.
             f.writes = {{0x2000, 4}, {0x2100, 0}};
             return f.bytes();
         },
         0},
        {"range past the scratchpad", false,
         [](FileImage& f) {
             // The scratchpad ends at 0x200400, and this range runs to 0x200402.
             f.writes = {{0x2003FE, 4}};
             return f.bytes();
         },
         0},
        {"range across RAM's end", false,
         [](FileImage& f) {
             // Ends at 0x200002. Both sides are valid offsets, but the bytes on either side of
             // 0x200000 belong to different memories.
             f.writes = {{0x1FFFFE, 4}};
             return f.bytes();
         },
         0},
        {"ranges short of the total", false,
         [](FileImage& f) {
             f.writes = {{0x2000, 3}};
             return f.bytes();
         },
         0},
        {"huge range count", false,
         [](FileImage& f) {
             std::string b = f.bytes();
             // Overwrites the count of read ranges with 0xFFFFFFFF, far more than the file can
             // hold.
             b[16] = b[17] = b[18] = b[19] = char(0xFF);
             return b;
         },
         0},
        {"CRC of other bytes", false, [](FileImage& f) { return f.bytes(); }, 1},
        {"older format without the stack pointer", false,
         [](FileImage& f) {
             // The layout stays the current one, so the magic alone has to cause the refusal.
             f.magic = "PDS1";
             return f.bytes();
         },
         0},
        {"cycles beyond any call", false,
         [](FileImage& f) {
             std::string b = f.bytes();
             // Sets the high word of the cycle count: 2^32 + 100 cycles.
             b[12] = 1;
             return b;
         },
         0},
        {"another entry inside", false,
         [](FileImage& f) {
             f.entry = kEntry + 4;
             return f.bytes();
         },
         0},
    };
    for (const Case& c : cases) {
        // Also removes the shard that the previous round's ret may have written.
        fs::remove_all(shard_dir());
        start_store();
        FileImage image;
        const std::string bytes = c.make(image);
        char name[32];
        // The name is built from kEntry rather than image.entry, so the case with another entry
        // disagrees with its own file name. A crc_delta of 1 does the same for the CRC.
        std::snprintf(name, sizeof name, "%08X_%08X.dss", kEntry, image.crc() + c.crc_delta);
        write_text(shard_dir() / name, bytes);
        // The inputs in RAM match the shard, and the output is cleared so that a 'W' there can
        // only come from a replay.
        std::memcpy(ram + 0x1000, image.read_bytes.data(), 4);
        std::memset(ram + 0x2000, 0, 4);
        testing::internal::CaptureStderr();
        const int replayed = psx_datashard_enter(&cpu_, kEntry);
        const std::string log = testing::internal::GetCapturedStderr();
        psx_datashard_ret(&cpu_);
        EXPECT_EQ(replayed, c.replayed ? 1 : 0) << c.what;
        EXPECT_EQ(ram[0x2000], c.replayed ? 'W' : 0) << c.what;
        EXPECT_EQ(has(log, std::string(name) + " ignored"), !c.replayed) << c.what << ": " << log;
    }
}

} // namespace

namespace {

// Runs over page edges: joined across touched neighbouring pages, never from RAM into the
// scratchpad.
TEST_F(DataShardTest, RangesFollowTouchedPages) {
    ASSERT_EQ(psx_datashard_enter(&cpu_, kEntry), 0);
    // This word ends at 0x80011000, where the next read starts, so the two become one range of
    // eight bytes across the page edge.
    psx_read_word(0x80010FFC);
    psx_read_word(0x80011000);
    psx_read_half(0x80012FFE);     // page 0x13 untouched by reads...
    psx_write_word(0x80013000, 1); // ...though written
    psx_read_word(0x801FFFFC);
    psx_read_word(0x1F800000);
    psx_read_word(0xBFC00000); // BIOS ROM: constant, not an input
    psx_datashard_ret(&cpu_);
    const std::vector<fs::path> files = shard_files();
    ASSERT_EQ(files.size(), 1u);
    const std::string python = CORVANE_PYTHON;
    const std::string json =
        shell_output(python + " " + CORVANE_OVERLAY_TESTS + "/read_shard.py '" + files[0].string() +
                     "' | " + python +
                     " -c \"import json,sys; d=json.load(sys.stdin); print(d['reads'], "
                     "d['writes'], d['name_crc_ok'], d['size_ok'])\"");
    // 69628 is 0x10FFC and 77822 is 0x12FFE, whose range stops at the page edge although 0x13000
    // was written. 2097148 and 2097152 touch at 0x200000 yet stay separate, being the end of RAM
    // and the start of the scratchpad.
    EXPECT_EQ(json,
              "[[69628, 8], [77822, 2], [2097148, 4], [2097152, 4]] [[77824, 4]] True True\n");
}

} // namespace
