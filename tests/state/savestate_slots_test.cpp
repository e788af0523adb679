// The slot store: requests served by the interrupt check's poll into slot files and thumbnails,
// slot loads that refuse a damaged file with the machine untouched, the one-time move of legacy
// files into per-BIOS folders, and the safe-resume rule.
#include "state_fixture.h"

#include "core/cpu/exception_entry.h"
#include "platform/byte_order.h"
#include "state/savestate_slots.h"
#include "state/state_polls.h"

#include <unistd.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;

class SlotStore : public StateTest {
  protected:
    void SetUp() override {
        StateTest::SetUp();
        savestate_reset();
    }
    void TearDown() override {
        savestate_reset();
        StateTest::TearDown();
    }
    fs::path slot_file(const fs::path& folder, int slot, const char* ext) {
        char name[64];
        std::snprintf(name, sizeof name, "state_%08X_slot%02d.%s", kEntry, slot, ext);
        return folder / name;
    }
    void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes, size_t n) {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(n));
    }
};

TEST_F(SlotStore, ASaveServedAtThePollWritesTheSlotAndItsThumbnail) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(savestate_request_save(0), 0); // nothing works before configuration
    savestate_configure(dir().c_str(), kBios, kEntry, "", 0);
    EXPECT_EQ(savestate_request_save(12), 0);
    ASSERT_EQ(savestate_request_save(1), 1);
    EXPECT_EQ(savestate_pending(), 1);
    perturb(3);
    savestate_poll(&cpu, cpu.pc);
    // The poll copies the machine; the writer thread finishes the file and a later poll reports.
    EXPECT_EQ(savestate_pending(), 0);
    savestate_wait_saves();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("savestate: not configured\n", 0), 0u) << err;
    char expect[256];
    std::snprintf(expect, sizeof expect, "savestate: SAVED slot 1 @ pc=0x%08X -> %s\n", cpu.pc,
                  slot_file(dir(), 1, "pst").c_str());
    EXPECT_NE(err.find(expect), std::string::npos) << err;
    EXPECT_EQ(savestate_pending(), 0);
    EXPECT_EQ(savestate_last_save_pc(), cpu.pc);
    EXPECT_EQ(savestate_slot_exists(1), 1);
    EXPECT_EQ(savestate_slot_exists(2), 0);
    char reason[128];
    EXPECT_EQ(savestate_slot_compatible(1, reason, sizeof reason), 1) << reason;
    EXPECT_EQ(savestate_slot_compatible(2, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "missing");
    char json[160];
    savestate_status_json(json, sizeof json);
    EXPECT_STREQ(json, "\"generation\":1,\"pending\":0,\"last_ok\":1,\"last_op\":\"save\","
                       "\"last_slot\":1");
    // The thumbnail: header and 12,288 opaque pixels, read back whole.
    static uint32_t pixels[SAVESTATE_THUMB_W * SAVESTATE_THUMB_H];
    ASSERT_EQ(savestate_read_thumb(1, pixels, SAVESTATE_THUMB_W, SAVESTATE_THUMB_H), 1);
    EXPECT_EQ(savestate_read_thumb(1, pixels, 64, 48), 0);
    EXPECT_EQ(fs::file_size(slot_file(dir(), 1, "thumb")), 12u + 4u * 128u * 96u);
    for (uint32_t p : pixels)
        ASSERT_EQ(p >> 24, 0xFFu);
    // A thumbnail with a wrong header counts as missing.
    std::fstream f(slot_file(dir(), 1, "thumb"), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4);
    f.put(char(64));
    f.close();
    EXPECT_EQ(savestate_read_thumb(1, pixels, SAVESTATE_THUMB_W, SAVESTATE_THUMB_H), 0);
}

// A slot file cut at every section boundary or with a flipped byte in any section head or
// compressed section is
// refused by the poll with one reason, and the machine is exactly as before.
TEST_F(SlotStore, ACutOrFlippedSlotFileIsRefusedWithTheMachineUntouched) {
    savestate_configure(dir().c_str(), kBios, kEntry, "", 0);
    perturb(8);
    const std::vector<uint8_t> good = save();
    perturb(9);
    const Digests before = digests();
    const CPUState cpu_before = cpu;
    std::vector<std::vector<uint8_t>> bad;
    for (const SectionAt& s : section_walk(good)) {
        bad.emplace_back(good.begin(), good.begin() + long(s.head));
        bad.emplace_back(good.begin(), good.begin() + long(s.head + 8));
        // A flip may land where the stream still inflates to the same bytes (an unused code
        // length), which is no damage; one in the stream's closing checksum always is.
        if (s.encoding == 1) {
            bad.push_back(good);
            bad.back()[s.head + BOOT_STATE_SECTION_HEAD_BYTES + s.length - 1] ^= 0x40;
        }
        bad.push_back(good);
        bad.back()[s.head] ^= 0x20; // the section's id
    }
    bad.push_back(good);
    bad.back()[12] ^= 1; // the header's entry address
    ASSERT_GT(bad.size(), 32u);
    for (size_t i = 0; i < bad.size(); i++) {
        SCOPED_TRACE(i);
        write_bytes(slot_file(dir(), 5, "pst"), bad[i], bad[i].size());
        ASSERT_EQ(savestate_request_load(5), 1);
        testing::internal::CaptureStderr();
        savestate_poll(&cpu, cpu.pc);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(savestate_take_load_failed(), 1);
        EXPECT_EQ(savestate_take_load_completed(), 0);
        EXPECT_NE(err.find("boot_state: reject — "), std::string::npos) << err;
        EXPECT_NE(
            err.find("savestate: LOAD FAILED slot 5 " + slot_file(dir(), 5, "pst").string() + ": "),
            std::string::npos)
            << err;
        ASSERT_EQ(digests(), before);
        ASSERT_EQ(std::memcmp(&cpu, &cpu_before, sizeof cpu), 0);
    }
    // Above 8 MiB a slot file is not even read.
    std::vector<uint8_t> huge(SAVESTATE_SLOT_MAX_BYTES + 1, 0);
    write_bytes(slot_file(dir(), 6, "pst"), huge, huge.size());
    uint8_t* data = nullptr;
    size_t size = 0;
    EXPECT_EQ(savestate_read_slot(6, &data, &size), 0);
    EXPECT_EQ(data, nullptr);
}

// A compressed section that claims to inflate beyond what its part of the machine can hold is
// refused before anything is allocated for it.
TEST_F(SlotStore, ASectionClaimingMoreThanItsDeviceHoldsIsRefusedBeforeInflating) {
    std::vector<uint8_t> good = save();
    const auto sections = section_walk(good);
    for (const SectionAt& s : sections) {
        if (s.encoding != 1) continue;
        SCOPED_TRACE(s.id);
        auto bad = good;
        byte_order::store_le32(&bad[s.head + BOOT_STATE_SECTION_HEAD_BYTES], 48u << 20);
        EXPECT_EQ(load(bad), 0);
        EXPECT_NE(std::string(boot_state_last_error()).find("inflated size 50331648 out of range"),
                  std::string::npos)
            << boot_state_last_error();
    }
}

TEST_F(SlotStore, SafeResumeAddressesAndTheirFallbacks) {
    const struct {
        uint32_t pc;
        int safe;
    } cases[] = {{0, 0},           {0x80010002u, 0}, {0x80000000u, 0}, {0x80000080u, 0},
                 {0xBFC00180u, 0}, {0x80000048u, 0}, {0x80010000u, 1}, {0xBFC00000u, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(savestate_pc_is_safe(c.pc), c.safe) << std::hex << c.pc;
    CPUState probe{};
    probe.pc = 0x80000080u;
    probe.gpr[31] = 0x80012344u;
    const uint32_t chosen = savestate_choose_resume_pc(&probe, 0);
    EXPECT_TRUE(chosen == 0x80012344u || savestate_pc_is_safe(chosen)) << std::hex << chosen;
    EXPECT_EQ(savestate_choose_resume_pc(&probe, 0x80020000u), 0x80020000u);
}

// With no safe resume address anywhere the save waits, retried at every poll, and after
// 2,000 ms fails once: flag set, status advanced once, no file.
TEST_F(SlotStore, ASaveWithNoSafeResumeAddressFailsAfterTwoSeconds) {
    savestate_configure(dir().c_str(), kBios, kEntry, "", 0);
    psx_irq_arm_compiled_resume_pc(0);
    psx_irq_last_check()->pc = 0;
    cpu.pc = 0x80000080u;
    cpu.gpr[31] = 0;
    ASSERT_EQ(savestate_choose_resume_pc(&cpu, 0), 0u);
    ASSERT_EQ(savestate_request_save(4), 1);
    testing::internal::CaptureStderr();
    const double start = boot_state_mono_ms();
    int polls = 0;
    while (savestate_pending() && boot_state_mono_ms() - start < 60000) {
        savestate_poll(&cpu, 0);
        ++polls;
        usleep(20000);
    }
    const double waited = boot_state_mono_ms() - start;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "savestate: deferring slot 4 — no safe resume PC (hint=0x00000000)\n"
                   "savestate: SAVE FAILED slot 4 — no safe resume PC (hint=0x00000000)\n");
    EXPECT_GE(waited, 2000.0);
    // The first poll defers; only a later one, two seconds on, gives up.
    EXPECT_GE(polls, 2);
    EXPECT_EQ(savestate_take_save_failed(), 1);
    EXPECT_EQ(savestate_slot_exists(4), 0);
    char json[160];
    savestate_status_json(json, sizeof json);
    EXPECT_STREQ(json, "\"generation\":1,\"pending\":0,\"last_ok\":0,\"last_op\":\"save\","
                       "\"last_slot\":4");
}

TEST_F(SlotStore, LegacySlotFilesMoveIntoTheirBiosFolderOnce) {
    const uint32_t wordsum = 0x600DF00Du;
    std::vector<uint8_t> openbios_head(64, 0), other_head(64, 0);
    for (auto* head : {&openbios_head, &other_head}) {
        byte_order::store_le32(head->data(), BOOT_STATE_MAGIC);
        byte_order::store_le32(head->data() + 4, BOOT_STATE_VERSION);
    }
    byte_order::store_le32(openbios_head.data() + 8, wordsum);
    byte_order::store_le32(other_head.data() + 8, 0x12345678u);
    const struct {
        const char* name;
        const std::vector<uint8_t>* bytes;
        const char* lands; // folder under the root, "" when it stays
    } files[] = {
        {"state_ABCD_slot03.pst", &openbios_head, SAVESTATE_BUILTIN_BIOS_TOKEN},
        {"state_80010000_slot00.pst", &other_head, "scph1001"},
        {"state_1_slot11.pst", nullptr, "scph1001"}, // unreadable header
        {"state_123456789_slot01.pst", &openbios_head, ""},
        {"state_ABCD_slot3.pst", &openbios_head, ""},
        {"state_ABCD_slot03.pst.bak", &openbios_head, ""},
    };
    for (const auto& f : files) {
        static const std::vector<uint8_t> kShort(5, 1);
        write_bytes(dir() / f.name, f.bytes ? *f.bytes : kShort, f.bytes ? f.bytes->size() : 5);
    }
    testing::internal::CaptureStdout();
    savestate_configure(dir().c_str(), kBios, kEntry, SAVESTATE_BUILTIN_BIOS_TOKEN, wordsum);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "corvane: savestate BIOS isolate — migrated 3 legacy .pst (skipped 0) under " +
                       dir().string() + "\n");
    for (const auto& f : files) {
        const fs::path at = f.lands[0] ? dir() / f.lands / f.name : dir() / f.name;
        EXPECT_TRUE(fs::exists(at)) << f.name;
    }
    EXPECT_EQ(read_file_bytes(dir() / ".pst_bios_isolated"),
              "corvane-pst-bios-isolated-v1\nmoved=3\nskipped=0\n");
    EXPECT_EQ(std::string(savestate_dir()), (dir() / SAVESTATE_BUILTIN_BIOS_TOKEN).string());

    // The marker stops a second start from moving anything, even new legacy files.
    write_bytes(dir() / "state_EF_slot02.pst", openbios_head, openbios_head.size());
    testing::internal::CaptureStdout();
    savestate_configure((dir().string() + "//").c_str(), kBios, kEntry,
                        SAVESTATE_BUILTIN_BIOS_TOKEN, wordsum);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(fs::exists(dir() / "state_EF_slot02.pst"));
    EXPECT_EQ(std::string(savestate_root_dir()), dir().string());
}

// The built-in BIOS's slots lived in "openbios": that folder moves to the new name once, with a
// line saying so, and its files come along; a new folder already there is used and the former
// one left alone; another BIOS's token never touches it.
TEST_F(SlotStore, TheBuiltInBiosFormerSlotFolderMovesOnce) {
    const std::string slot = "state_BFC00000_slot02.pst";
    const struct Case {
        const char* name;
        bool former, current;
        const char* token;
        const char* used; // the folder the slots are read from
        bool former_kept; // the former folder still there afterwards
        bool says_moved;
    } cases[] = {
        {"former only", true, false, SAVESTATE_BUILTIN_BIOS_TOKEN, SAVESTATE_BUILTIN_BIOS_TOKEN,
         false, true},
        {"both", true, true, SAVESTATE_BUILTIN_BIOS_TOKEN, SAVESTATE_BUILTIN_BIOS_TOKEN, true,
         false},
        {"neither", false, false, SAVESTATE_BUILTIN_BIOS_TOKEN, SAVESTATE_BUILTIN_BIOS_TOKEN, false,
         false},
        {"another BIOS", true, false, SAVESTATE_OTHER_BIOS_TOKEN, SAVESTATE_OTHER_BIOS_TOKEN, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = dir() / c.name;
        fs::create_directories(root);
        write_file((fs::path(c.name) / ".pst_bios_isolated").string(), "done\n"); // no legacy move
        if (c.former) write_file((fs::path(c.name) / "openbios" / slot).string(), "former slot");
        if (c.current)
            write_file((fs::path(c.name) / "corvane_bios" / slot).string(), "current slot");
        testing::internal::CaptureStdout();
        savestate_configure(root.c_str(), kBios, kEntry, c.token, 0x600DF00Du);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(std::string(savestate_dir()), (root / c.used).string());
        EXPECT_TRUE(fs::is_directory(root / c.used));
        EXPECT_EQ(fs::exists(root / "openbios"), c.former_kept);
        EXPECT_EQ(out.find("moved from") != std::string::npos, c.says_moved) << out;
        const std::string kept = read_file_bytes(root / "corvane_bios" / slot);
        if (c.says_moved) {
            EXPECT_EQ(kept, "former slot");
        }
        if (c.current) {
            EXPECT_EQ(kept, "current slot");
        }
    }
}

} // namespace
