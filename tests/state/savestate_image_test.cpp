// The savestate image: round trips through a buffer and a file, an independent Python reader of
// the file, and loads that must change nothing (bad headers, damaged or cut sections, refusals).
#include "state_fixture.h"

#include "core/event_queue.h"
#include "core/cpu/cycle_clock.h"
#include "core/util/crc32.h"
#include "state/savestate_slots.h"
#include "tests/support/write_limit.h"

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// A section as stored: id, encoding and the bytes after its head.
struct Stored {
    uint32_t id, encoding;
    std::vector<uint8_t> payload;
};

std::vector<Stored> split(const std::vector<uint8_t>& image) {
    std::vector<Stored> out;
    for (const SectionAt& s : section_walk(image)) {
        const uint8_t* p = image.data() + s.head + BOOT_STATE_SECTION_HEAD_BYTES;
        out.push_back({s.id, s.encoding, std::vector<uint8_t>(p, p + s.length)});
    }
    return out;
}

// The whole-image check as the format describes it: zlib's CRC-32 of the header's first 32 bytes
// and of every section before the check.
uint32_t image_check(const std::vector<uint8_t>& image, size_t check_head) {
    uLong crc = crc32(0, nullptr, 0);
    crc = crc32(crc, image.data(), 32);
    crc = crc32(crc, image.data() + BOOT_STATE_HEADER_BYTES,
                uInt(check_head - BOOT_STATE_HEADER_BYTES));
    return uint32_t(crc);
}

// The sections after the header; a closing check section is filled in again, as the writer
// would, so an edited image keeps a valid check and fails (or loads) for its edit alone.
std::vector<uint8_t> join(const std::vector<uint8_t>& image, const std::vector<Stored>& sections) {
    std::vector<uint8_t> out(image.begin(), image.begin() + BOOT_STATE_HEADER_BYTES);
    const uint32_t count = uint32_t(sections.size());
    std::memcpy(&out[28], &count, 4);
    for (const Stored& s : sections) {
        uint8_t head[16];
        const uint64_t length = s.payload.size();
        std::memcpy(head, &s.id, 4);
        std::memcpy(head + 4, &s.encoding, 4);
        std::memcpy(head + 8, &length, 8);
        const size_t at = out.size();
        out.insert(out.end(), head, head + 16);
        out.insert(out.end(), s.payload.begin(), s.payload.end());
        if (s.id == BOOT_STATE_SEC_CHECK && &s == &sections.back() && s.payload.size() == 4) {
            const uint32_t check = image_check(out, at);
            std::memcpy(&out[at + 16], &check, 4);
        }
    }
    return out;
}

Stored* find(std::vector<Stored>& sections, uint32_t id) {
    for (Stored& s : sections)
        if (s.id == id) return &s;
    return nullptr;
}

std::vector<uint8_t> raw_payload(const Stored& s) {
    if (s.encoding == 0) return s.payload;
    uint32_t length;
    std::memcpy(&length, s.payload.data(), 4);
    std::vector<uint8_t> out(length);
    uLongf got = length;
    EXPECT_EQ(uncompress(out.data(), &got, s.payload.data() + 4, uLong(s.payload.size() - 4)),
              Z_OK);
    return out;
}

void put32(std::vector<uint8_t>& image, size_t at, uint32_t v) {
    std::memcpy(&image[at], &v, 4);
}

} // namespace

TEST_F(StateTest, SaveToBufferAndFileThenLoadIntoAPerturbedMachineRestoresEveryDigest) {
    perturb(1);
    const Digests original = digests();
    CPUState saved_cpu = cpu;
    const std::vector<uint8_t> image = save();
    ASSERT_GT(image.size(), size_t(BOOT_STATE_HEADER_BYTES));
    const std::string path = (dir() / "slot1.state").string();
    ASSERT_EQ(boot_state_save(&cpu, kBios, kEntry, path.c_str()), 1);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    perturb(2);
    const Digests moved = digests();
    ASSERT_NE(moved.core.cpu, original.core.cpu);
    ASSERT_NE(moved.core.clk, original.core.clk);
    ASSERT_NE(moved.core.tim, original.core.tim);
    ASSERT_NE(moved.core.ram, original.core.ram);
    ASSERT_NE(moved.core.dirty, original.core.dirty);
    ASSERT_NE(moved.av, original.av);
    ASSERT_NE(moved.spu, original.spu);
    ASSERT_NE(moved.spad, original.spad);
    ASSERT_NE(moved.dma, original.dma);
    ASSERT_NE(moved.mdec, original.mdec);
    ASSERT_EQ(load(image), 1) << boot_state_last_error();
    EXPECT_EQ(digests(), original);
    EXPECT_EQ(std::memcmp(&cpu, &saved_cpu, PSX_CPU_SNAPSHOT_BYTES), 0);
    EXPECT_EQ(netplay_master_digest(&cpu), netplay_master_digest(&saved_cpu));

    perturb(3);
    ASSERT_EQ(boot_state_load(path.c_str(), kBios, kEntry, &cpu), 1) << boot_state_last_error();
    EXPECT_EQ(digests(), original);

    // A raw image (the in-memory form) restores the same machine, VRAM from the mirror.
    gpu_vram_dirty_set_tracking(1);
    uint8_t* raw = nullptr;
    size_t raw_size = 0;
    ASSERT_EQ(boot_state_save_buffer_raw(&cpu, kBios, kEntry, &raw, &raw_size), 1);
    for (const SectionAt& s : section_walk(std::vector<uint8_t>(raw, raw + raw_size)))
        EXPECT_EQ(s.encoding, 0u) << "section " << s.id;
    perturb(4);
    EXPECT_EQ(boot_state_load_buffer(raw, raw_size, kBios, kEntry, &cpu), 1);
    std::free(raw);
    EXPECT_EQ(digests(), original);
    gpu_vram_dirty_set_tracking(0);
}

// A slot save copies the machine on the emulation thread and compresses the copy on the writer
// thread: the result is byte for byte the image a compressed save gives, with VRAM read whole
// even while rows are tracked; damaged copies are refused.
TEST_F(StateTest, ACompressedCopyIsTheCompressedImage) {
    perturb(5);
    gpu_vram_dirty_set_tracking(1);
    const std::vector<uint8_t> image = save();
    uint8_t* copy = nullptr;
    size_t copy_size = 0;
    ASSERT_EQ(boot_state_save_buffer_copy(&cpu, kBios, kEntry, &copy, &copy_size), 1);
    gpu_vram_dirty_set_tracking(0);
    for (const SectionAt& s : section_walk(std::vector<uint8_t>(copy, copy + copy_size)))
        EXPECT_EQ(s.encoding, 0u) << "section " << s.id;
    uint8_t* packed = nullptr;
    size_t packed_size = 0;
    ASSERT_EQ(boot_state_compress_image(copy, copy_size, &packed, &packed_size), 1);
    EXPECT_TRUE(std::vector<uint8_t>(packed, packed + packed_size) == image);
    std::free(packed);
    // Cut inside a section head, inside a payload, and a section marked compressed already.
    const size_t cuts[] = {BOOT_STATE_HEADER_BYTES + 5, copy_size - 1, 10};
    for (size_t cut : cuts) {
        EXPECT_EQ(boot_state_compress_image(copy, cut, &packed, &packed_size), 0) << cut;
        EXPECT_EQ(packed, nullptr);
        EXPECT_EQ(packed_size, 0u);
    }
    copy[BOOT_STATE_HEADER_BYTES + 4] = 1;
    EXPECT_EQ(boot_state_compress_image(copy, copy_size, &packed, &packed_size), 0);
    // A buffer handed back serves the next copy, which is again the image whatever the damaged
    // bytes the buffer held.
    boot_state_copy_release(copy);
    uint8_t* again = nullptr;
    ASSERT_EQ(boot_state_save_buffer_copy(&cpu, kBios, kEntry, &again, &copy_size), 1);
    EXPECT_EQ(again, copy);
    ASSERT_EQ(boot_state_compress_image(again, copy_size, &packed, &packed_size), 1);
    EXPECT_TRUE(std::vector<uint8_t>(packed, packed + packed_size) == image);
    std::free(packed);
    boot_state_copy_release(again);
    boot_state_copy_release(nullptr); // nothing kept
}

// The mirror of raw saves copies only the rows the GPU changed since the previous raw save.
TEST_F(StateTest, RawSavesRefreshTheVramMirrorRowByRow) {
    gpu_vram_dirty_set_tracking(1);
    uint8_t* data = nullptr;
    size_t size = 0;
    struct Step {
        int fill_rows; // a fill of this many rows at y = 100, or none
        int dirty_rows;
        int incremental;
    };
    const Step steps[] = {{0, 512, 0}, {0, 0, 1}, {8, 8, 1}, {0, 0, 1}};
    for (const Step& step : steps) {
        if (step.fill_rows) {
            psx_write_word(0x1F801810, 0x02001F00u);
            psx_write_word(0x1F801810, 100u << 16);
            psx_write_word(0x1F801810, uint32_t(step.fill_rows) << 16 | 64u);
        }
        ASSERT_EQ(boot_state_save_buffer_raw(&cpu, kBios, kEntry, &data, &size), 1);
        EXPECT_EQ(boot_state_last_vram_dirty_rows(), step.dirty_rows);
        EXPECT_EQ(boot_state_last_vram_incremental(), step.incremental);
        const std::vector<uint8_t> image(data, data + size);
        std::free(data);
        auto sections = split(image);
        EXPECT_EQ(crc32_compute(find(sections, BOOT_STATE_SEC_VRAM)->payload.data(), 1 << 20),
                  crc32_compute(gpu_get_vram(), 1 << 20));
    }
    boot_state_vram_mirror_reset();
    ASSERT_EQ(boot_state_save_buffer_raw(&cpu, kBios, kEntry, &data, &size), 1);
    std::free(data);
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 512);
    EXPECT_EQ(boot_state_last_vram_incremental(), 0);
    gpu_vram_dirty_set_tracking(0);
}

// Read back by a reader of our own in Python (struct, zlib): the header words, the order of the
// sections, which are compressed, and the CRC-32 of every payload against the live machine.
TEST_F(StateTest, AnIndependentPythonReaderParsesASavedFile) {
    perturb(5);
    const std::string path = (dir() / "slot.state").string();
    ASSERT_EQ(boot_state_save(&cpu, kBios, kEntry, path.c_str()), 1);
    const std::string out = (dir() / "reading.txt").string();
    // The reader checks the image against the program's own section table.
    const std::string table = (dir() / "sections.txt").string();
    std::string text(boot_state_section_table_text(nullptr, 0) + 1, '\0');
    ASSERT_EQ(boot_state_section_table_text(text.data(), text.size()), text.size() - 1);
    std::ofstream(table) << text.c_str();
    const std::string reader =
        CORVANE_PYTHON " '" CORVANE_SOURCE_DIR "/tests/state/read_savestate.py' ";
    const std::string command = reader + "'" + path + "' '" + out + "' '" + table + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // An image without a required section is not one the table describes.
    std::ifstream whole(path, std::ios::binary);
    const std::vector<uint8_t> image((std::istreambuf_iterator<char>(whole)),
                                     std::istreambuf_iterator<char>());
    const std::string cut = (dir() / "no_gpu.state").string();
    const std::vector<uint8_t> no_gpu = without_section(image, BOOT_STATE_SEC_GPU);
    std::ofstream(cut, std::ios::binary)
        .write(reinterpret_cast<const char*>(no_gpu.data()), std::streamsize(no_gpu.size()));
    const std::string refused =
        reader + "'" + cut + "' '" + out + ".cut' '" + table + "' 2>'" + out + ".why'";
    EXPECT_NE(std::system(refused.c_str()), 0);
    std::ifstream why(out + ".why");
    std::string reason;
    std::getline(why, reason);
    EXPECT_EQ(reason, "required section gpu missing");

    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, std::to_string(BOOT_STATE_MAGIC) + " 5 " + std::to_string(kBios) + " " +
                        std::to_string(kEntry) + " " + std::to_string(BOOT_STATE_CODEGEN_HASH) +
                        " 21 10 18 0");

    uint8_t cpu_image[PSX_CPU_SNAPSHOT_BYTES];
    cpu_snapshot_write(&cpu, cpu_image);
    uint8_t irq[12];
    const uint32_t irq_words[3] = {i_stat, i_mask, interrupts_get_cycles_since_vblank()};
    std::memcpy(irq, irq_words, 12);
    uint8_t timers[48];
    timers_snapshot_write(timers);
    const uint64_t cycles = psx_cycle_count;
    std::vector<uint8_t> gpu_regs(gpu_snapshot_bytes()), cd(cdrom_snapshot_bytes()),
        dma(dma_snapshot_bytes()), sio(sio_snapshot_bytes()), mdec(mdec_snapshot_bytes()),
        spu(static_cast<size_t>(spu_snapshot_bytes()));
    gpu_snapshot_write(gpu_regs.data());
    cdrom_snapshot_write(cd.data());
    dma_snapshot_write(dma.data());
    sio_snapshot_write(sio.data());
    mdec_snapshot_write(mdec.data());
    spu_snapshot_write(spu.data());
    std::vector<uint32_t> dirty(dirty_ram_get_bitmap_word_count());
    for (uint32_t i = 0; i < dirty.size(); i++)
        dirty[i] = dirty_ram_get_bitmap_word(i);
    // The event queue by name, laid out here by hand: name zero-padded to 8 bytes, then the cycle.
    std::vector<uint8_t> events;
    for (uint32_t id = 0; id < PSX_EVENT_COUNT; id++) {
        char name[8] = {};
        std::strncpy(name, psx_event_name(id), sizeof name);
        events.insert(events.end(), name, name + 8);
        const uint64_t at = psx_event_cycle(id);
        for (int b = 0; b < 8; b++)
            events.push_back(uint8_t(at >> (8 * b)));
    }

    struct Expect {
        const char* name;
        uint32_t id;
        bool compressed;
        size_t length;
        uint32_t crc;
    };
    auto crc = [](const void* p, size_t n) { return crc32_compute(p, n); };
    const Expect expected[] = {
        {"cpu", 1, true, 524, crc(cpu_image, 524)},
        {"ram", 2, true, 1u << 21, crc(ram, 1u << 21)},
        {"scratchpad", 3, true, 1024, crc(psx_memory()->scratchpad, 1024)},
        {"interrupts", 4, false, 12, crc(irq, 12)},
        {"timers", 5, false, 48, crc(timers, 48)},
        {"cycles", 6, false, 8, crc(&cycles, 8)},
        {"gpu", 7, gpu_regs.size() >= 256, gpu_regs.size(), crc(gpu_regs.data(), gpu_regs.size())},
        {"vram", 8, true, 1u << 20, crc(gpu_get_vram(), 1u << 20)},
        {"spu", 9, spu.size() >= 256, spu.size(), crc(spu.data(), spu.size())},
        {"spu_ram", 10, true, 512 * 1024, crc(spu_get_ram_ptr(), 512 * 1024)},
        {"cdrom", 11, true, cd.size(), crc(cd.data(), cd.size())},
        {"dma", 12, false, 209, crc(dma.data(), dma.size())}, // below 256 bytes: raw
        {"sio", 13, true, sio.size(), crc(sio.data(), sio.size())},
        {"mdec", 15, true, mdec.size(), crc(mdec.data(), mdec.size())},
        {"icache", 16, true, 4096, crc(g_psx_icache_tv, 4096)},
        {"dirty_ram", 14, false, 64, crc(dirty.data(), 64)},
        {"events", 18, false, 80, crc(events.data(), events.size())},
        {"", 17, false, 4, 0}, // the check: its value is compared by the reader itself
    };
    for (const Expect& e : expected) {
        ASSERT_TRUE(std::getline(in, line)) << "section " << e.id;
        std::istringstream fields(line);
        uint32_t id, encoding;
        uint64_t stored, length;
        uint32_t payload_crc;
        std::string name;
        fields >> id >> encoding >> stored >> length >> payload_crc >> name;
        EXPECT_EQ(id, e.id);
        EXPECT_EQ(name, e.name) << "section " << id;
        EXPECT_EQ(encoding, e.compressed ? 1u : 0u) << "section " << id;
        EXPECT_EQ(length, e.length) << "section " << id;
        if (e.id != BOOT_STATE_SEC_CHECK) {
            EXPECT_EQ(payload_crc, e.crc) << "section " << id;
        }
        if (!e.compressed) {
            EXPECT_EQ(stored, length);
        }
    }
    std::getline(in, line);
    EXPECT_EQ(line, "check matches");
    std::getline(in, line);
    EXPECT_EQ(line, "trailing 0");
}

// Loads that must change nothing, each with its reason; and the accepted oddities.
TEST_F(StateTest, EdgeCasesOfTheImageLoadOrRefuseWithAReason) {
    perturb(6);
    const std::vector<uint8_t> good = save();
    const uint32_t tags_before = g_psx_icache_tv[17];
    perturb(7);
    g_psx_icache_tv[17] = tags_before ^ 0x100; // the machine's present tags, not the image's
    psx_icache_tags_changed();

    using Edit = std::vector<uint8_t> (*)(const std::vector<uint8_t>&);
    struct Case {
        const char* name;
        Edit edit;
        bool loads;
        const char* reason;
    };
    const Case cases[] = {
        {"header only",
         [](const std::vector<uint8_t>& g) {
             return std::vector<uint8_t>(g.begin(), g.begin() + 36);
         },
         false, "truncated: 0 of 18"},
        {"reserved word set",
         [](const std::vector<uint8_t>& g) {
             auto i = g;
             put32(i, 32, 0xDEADBEEF);
             return i;
         },
         true, ""},
        {"count zero",
         [](const std::vector<uint8_t>& g) {
             auto i = g;
             put32(i, 28, 0);
             return i;
         },
         false, "no sections"},
        {"wrong bios and entry",
         [](const std::vector<uint8_t>& g) {
             auto i = g;
             put32(i, 8, 0xABCDEF01);
             put32(i, 12, 0x80020000);
             return i;
         },
         false, "bios=ABCDEF01(want 1234ABCD),entry=80020000(want 80010000)"},
        {"magic and version",
         [](const std::vector<uint8_t>& g) {
             auto i = g;
             put32(i, 0, 0x11223344);
             put32(i, 4, 4);
             return i;
         },
         false, "magic=11223344(want 50535842),version=4(want 5..5)"},
        {"other code generator",
         [](const std::vector<uint8_t>& g) {
             auto i = g;
             put32(i, 16, 1);
             put32(i, 20, 20);
             put32(i, 24, 9);
             return i;
         },
         false, "codegen_hash=00000001(want 02D0CDCC),abi_tag=20(want 21),codegen_ver=9(want 10)"},
        {"no cache tags",
         [](const std::vector<uint8_t>& g) {
             auto s = split(g);
             s.erase(s.begin() + 14);
             return join(g, s);
         },
         true, ""},
        {"no CPU",
         [](const std::vector<uint8_t>& g) {
             auto s = split(g);
             s.erase(s.begin());
             return join(g, s);
         },
         false, "section 1 missing"},
        {"section twice",
         [](const std::vector<uint8_t>& g) {
             auto s = split(g);
             s.insert(s.end() - 1, s[3]); // before the closing check
             return join(g, s);
         },
         false, "section 4 appears twice"},
        {"unknown id",
         [](const std::vector<uint8_t>& g) {
             auto s = split(g);
             s[13].id = 19;
             return join(g, s);
         },
         false, "unknown section id 19"},
        {"check before the end",
         [](const std::vector<uint8_t>& g) {
             auto s = split(g);
             std::swap(s[s.size() - 2], s[s.size() - 1]);
             return join(g, s);
         },
         false, "image check is not the last section"},
        {"unknown encoding",
         [](const std::vector<uint8_t>& g) {
             auto s = split(g);
             s[2].encoding = 2;
             return join(g, s);
         },
         false, "section 3 has unknown encoding 2"},
        {"wrong CPU size",
         [](const std::vector<uint8_t>& g) {
             auto s = split(g);
             s[0].payload = raw_payload(s[0]);
             s[0].payload.resize(520);
             s[0].encoding = 0;
             return join(g, s);
         },
         false, "section 1 has wrong size 520"},
        {"inflated size lies",
         [](const std::vector<uint8_t>& g) {
             auto s = split(g);
             const uint32_t more = 2 * 1024 * 1024 - 1;
             std::memcpy(s[1].payload.data(), &more, 4);
             return join(g, s);
         },
         false, "section 2 does not inflate"},
        {"resume pc misaligned",
         [](const std::vector<uint8_t>& g) {
             auto s = split(g);
             s[0].payload = raw_payload(s[0]);
             s[0].encoding = 0;
             put32(s[0].payload, 128, 0x80100002);
             return join(g, s);
         },
         false, "resume pc 80100002"},
        {"resume pc in I/O",
         [](const std::vector<uint8_t>& g) {
             auto s = split(g);
             s[0].payload = raw_payload(s[0]);
             s[0].encoding = 0;
             put32(s[0].payload, 128, 0x1F801810);
             return join(g, s);
         },
         false, "resume pc 1F801810"},
        {"section longer than the file",
         [](const std::vector<uint8_t>& g) {
             auto i = g;
             const uint64_t huge = 1ull << 40;
             std::memcpy(&i[36 + 8], &huge, 8);
             return i;
         },
         false, "section 1 length 1099511627776"},
        {"MDEC refuses its blob",
         [](const std::vector<uint8_t>& g) {
             auto s = split(g);
             for (Stored& x : s)
                 if (x.id == BOOT_STATE_SEC_MDEC) x = Stored{x.id, 0, {1, 2, 3}};
             return join(g, s);
         },
         false, "section 15 refused by its device"},
        {"oversized",
         [](const std::vector<uint8_t>& g) {
             auto i = g;
             i.resize(size_t(BOOT_STATE_MAX_BYTES) + 1);
             return i;
         },
         false, "too_large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> image = c.edit(good);
        perturb(7);
        g_psx_icache_tv[17] = tags_before ^ 0x100;
        psx_icache_tags_changed();
        const Digests before = digests();
        const CPUState cpu_before = cpu;
        const int loaded = load(image);
        EXPECT_EQ(loaded, c.loads ? 1 : 0);
        if (!c.loads) {
            EXPECT_EQ(digests(), before);
            EXPECT_EQ(std::memcmp(&cpu, &cpu_before, sizeof cpu), 0);
            EXPECT_NE(std::string(boot_state_last_error()).find(c.reason), std::string::npos)
                << boot_state_last_error();
        }
        if (std::string(c.name) == "no cache tags") {
            EXPECT_EQ(g_psx_icache_tv[17], tags_before ^ 0x100) << "present tags are kept";
        }
    }

    // An older layout of the interrupts section: 8 bytes, the vertical-blank distance then 0.
    auto s = split(good);
    s[3].payload.resize(8);
    interrupts_set_cycles_since_vblank(1234);
    ASSERT_EQ(load(join(good, s)), 1) << boot_state_last_error();
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);

    // Validation alone: reasons cut to the buffer, dropped when not even the comma fits.
    auto bad = good;
    put32(bad, 8, 1);
    put32(bad, 12, 2);
    char reason[24];
    EXPECT_EQ(boot_state_check_buffer(bad.data(), bad.size(), kBios, kEntry, reason, sizeof reason),
              0);
    EXPECT_STREQ(reason, "bios=00000001(want 1234"); // 23 characters and the end
    EXPECT_EQ(boot_state_check_buffer(good.data(), 35, kBios, kEntry, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "missing_or_truncated");
    EXPECT_EQ(boot_state_check_buffer(good.data(), 36, kBios, kEntry, nullptr, 0), 1);
}

// The MDEC's blob grows with the parameters it is collecting: an image saved mid-command loads
// into a machine whose decoder is idle.
TEST_F(StateTest, AnImageSavedWhileTheMdecCollectsParametersLoadsIntoAnIdleOne) {
    perturb(23); // the decoder waits for a luminance table, one word in
    for (uint32_t i = 0; i < 8; i++)
        psx_write_word(0x1F801820, 0x01020304u * i);
    const std::vector<uint8_t> busy = save();
    const Digests saved = digests();
    psx_write_word(0x1F801824, 0x80000000u); // reset: nothing in flight
    ASSERT_EQ(load(busy), 1) << boot_state_last_error();
    EXPECT_EQ(digests(), saved);
}

// Every address a restored machine could not resume from is refused while the image is staged:
// RAM, VRAM and every device keep the running game's state, and savers pick by the same rule.
TEST_F(StateTest, EveryBadResumeAddressIsRefusedBeforeAnythingIsApplied) {
    perturb(21);
    const std::vector<uint8_t> good = save();
    perturb(22);
    const std::vector<uint8_t> running = save(); // the game each case starts from
    const struct {
        uint32_t pc;
        const char* why; // null: the image loads
    } cases[] = {
        {0x00000000u, "null"},
        {0x80000048u, "the exception sentinel"},
        {0x80000000u, "an exception vector"},
        {0x80000040u, "an exception vector"},
        {0x80000080u, "an exception vector"},
        {0xA0000080u, "an exception vector"},
        {0x00000080u, "an exception vector"},
        {0xBFC00100u, "an exception vector"},
        {0xBFC00140u, "an exception vector"},
        {0xBFC00180u, "an exception vector"},
        {0x9FC00180u, "an exception vector"},
        {0x80100002u, "not word-aligned"},
        {0x80100001u, "not word-aligned"},
        {0x1F801810u, "outside RAM and the BIOS ROM"},
        {0x1F800000u, "outside RAM and the BIOS ROM"},
        {0x80800000u, "outside RAM and the BIOS ROM"},
        {0xBFC80000u, "outside RAM and the BIOS ROM"},
        {0x20000000u, "outside the cached and uncached segments"},
        {0xC0000000u, "outside the cached and uncached segments"},
        {0xFFFFFFFCu, "outside the cached and uncached segments"},
        {0x80100000u, nullptr},
        {0x801FFFFCu, nullptr},
        {0x00010000u, nullptr},
        {0xA0010000u, nullptr},
        {0xBFC00000u, nullptr},
        {0xBFC7FFFCu, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pc);
        EXPECT_EQ(savestate_pc_is_safe(c.pc), c.why ? 0 : 1);
        auto s = split(good);
        s[0].payload = raw_payload(s[0]);
        s[0].encoding = 0;
        put32(s[0].payload, 128, c.pc);
        const std::vector<uint8_t> image = join(good, s);
        ASSERT_EQ(load(running), 1) << boot_state_last_error();
        const Digests before = digests();
        const CPUState cpu_before = cpu;
        const uint32_t vram_before = crc32_compute(gpu_get_vram(), 1u << 20);
        const uint32_t ram_before = crc32_compute(ram, 1u << 21);
        if (c.why) {
            EXPECT_EQ(load(image), 0);
            char reason[96];
            std::snprintf(reason, sizeof reason, "resume pc %08X refused: %s", c.pc, c.why);
            EXPECT_STREQ(boot_state_last_error(), reason);
            EXPECT_EQ(crc32_compute(ram, 1u << 21), ram_before);
            EXPECT_EQ(crc32_compute(gpu_get_vram(), 1u << 20), vram_before);
            EXPECT_EQ(digests(), before);
            EXPECT_EQ(std::memcmp(&cpu, &cpu_before, sizeof cpu), 0);
        } else {
            EXPECT_EQ(load(image), 1) << boot_state_last_error();
            EXPECT_EQ(cpu.pc, c.pc);
            EXPECT_NE(crc32_compute(ram, 1u << 21), ram_before);
        }
    }
}

// A file cut at every section boundary (and inside each section), and a damaged late section,
// leave the machine and its digests as they were.
TEST_F(StateTest, ACutFileOrACorruptLateSectionChangesNothing) {
    perturb(8);
    const std::vector<uint8_t> good = save();
    perturb(9);
    const Digests before = digests();
    const CPUState cpu_before = cpu;
    const auto sections = section_walk(good);
    ASSERT_EQ(sections.size(), size_t(BOOT_STATE_SECTION_COUNT));
    std::vector<size_t> cuts;
    for (const SectionAt& s : sections) {
        cuts.push_back(s.head);
        cuts.push_back(s.head + 8);
        cuts.push_back(s.head + BOOT_STATE_SECTION_HEAD_BYTES + s.length / 2);
    }
    const std::string path = (dir() / "cut.state").string();
    for (size_t cut : cuts) {
        SCOPED_TRACE(cut);
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(good.data()), std::streamsize(cut));
        EXPECT_EQ(boot_state_load(path.c_str(), kBios, kEntry, &cpu), 0);
        EXPECT_NE(std::string(boot_state_last_error()).find("section"), std::string::npos)
            << boot_state_last_error();
    }
    EXPECT_EQ(digests(), before);
    EXPECT_EQ(std::memcmp(&cpu, &cpu_before, sizeof cpu), 0);

    // A flipped byte inside the compressed cache tags, the last compressed section.
    auto corrupt = good;
    const SectionAt& tags = sections[14];
    ASSERT_EQ(tags.id, uint32_t(BOOT_STATE_SEC_ICACHE));
    ASSERT_EQ(tags.encoding, 1u);
    corrupt[tags.head + BOOT_STATE_SECTION_HEAD_BYTES + 4 + tags.length / 2] ^= 0x40;
    EXPECT_EQ(load(corrupt), 0);
    EXPECT_NE(std::string(boot_state_last_error()).find("section 16"), std::string::npos);
    EXPECT_EQ(digests(), before);
    EXPECT_EQ(std::memcmp(&cpu, &cpu_before, sizeof cpu), 0);
}

// A damaged byte in any of the small raw sections (no zlib check of their own) is caught by the
// whole-image check; an image written before the check existed still loads, reported unchecked.
TEST_F(StateTest, TheWholeImageCheckRefusesADamagedImageAndOlderImagesLoadUnchecked) {
    perturb(10);
    const std::vector<uint8_t> good = save();
    const Digests saved = digests();
    perturb(11);
    const Digests before = digests();
    const CPUState cpu_before = cpu;
    const auto sections = section_walk(good);
    for (uint32_t id : {uint32_t(BOOT_STATE_SEC_INTERRUPTS), uint32_t(BOOT_STATE_SEC_TIMERS),
                        uint32_t(BOOT_STATE_SEC_CYCLES), uint32_t(BOOT_STATE_SEC_DMA),
                        uint32_t(BOOT_STATE_SEC_DIRTY_RAM), uint32_t(BOOT_STATE_SEC_EVENTS)}) {
        SCOPED_TRACE(id);
        const SectionAt* at = nullptr;
        for (const SectionAt& s : sections)
            if (s.id == id) at = &s;
        ASSERT_NE(at, nullptr);
        ASSERT_EQ(at->encoding, 0u);
        auto damaged = good;
        damaged[at->head + BOOT_STATE_SECTION_HEAD_BYTES + at->length / 2] ^= 0x01;
        EXPECT_EQ(load(damaged), 0);
        EXPECT_NE(std::string(boot_state_last_error()).find("image check failed"),
                  std::string::npos)
            << boot_state_last_error();
        EXPECT_EQ(digests(), before);
        EXPECT_EQ(std::memcmp(&cpu, &cpu_before, sizeof cpu), 0);
    }
    ASSERT_EQ(load(good), 1) << boot_state_last_error();
    EXPECT_EQ(boot_state_last_load_checked(), 1);
    EXPECT_EQ(digests(), saved);

    // The same image as the previous version wrote it: sixteen sections, no check.
    perturb(11);
    auto older = split(good);
    ASSERT_EQ(older.back().id, uint32_t(BOOT_STATE_SEC_CHECK));
    older.pop_back();
    ASSERT_EQ(load(join(good, older)), 1) << boot_state_last_error();
    EXPECT_EQ(boot_state_last_load_checked(), 0);
    EXPECT_EQ(digests(), saved);
}

// Each section's head carries its layout version beside how it is stored: today's layouts are all
// version 0, a version above what the section's walk reads is refused, and the values a device's
// walk restores but the device cannot hold (the counters' lines, the CPU's r0) refuse the whole
// image, putting back the devices already restored.
TEST_F(StateTest, SectionVersionsAndDeviceRefusalsLeaveTheMachineAsItWas) {
    perturb(12);
    const std::vector<uint8_t> good = save();
    for (const SectionAt& s : section_walk(good)) {
        EXPECT_EQ(s.encoding >> BOOT_STATE_SECTION_VERSION_SHIFT, 0u) << "section " << s.id;
        EXPECT_EQ(boot_state_section_version(s.id), 0u) << "section " << s.id;
    }

    using Edit = void (*)(std::vector<Stored>&);
    struct Case {
        const char* name;
        Edit edit;
        const char* reason;
    };
    const Case cases[] = {
        {"GPU from a newer build",
         [](std::vector<Stored>& s) {
             find(s, BOOT_STATE_SEC_GPU)->encoding |= 1u << BOOT_STATE_SECTION_VERSION_SHIFT;
         },
         "section 7 has layout version 1, newer than this build reads (0)"},
        {"MDEC from a newer build",
         [](std::vector<Stored>& s) {
             find(s, BOOT_STATE_SEC_MDEC)->encoding |= 3u << BOOT_STATE_SECTION_VERSION_SHIFT;
         },
         "section 15 has layout version 3"},
        {"a counter's line the counters cannot hold",
         [](std::vector<Stored>& s) { put32(find(s, BOOT_STATE_SEC_TIMERS)->payload, 24, 2); },
         "section 5 refused by its device"},
        {"a CPU whose r0 is not zero",
         [](std::vector<Stored>& s) {
             Stored* c = find(s, BOOT_STATE_SEC_CPU);
             c->payload = raw_payload(*c);
             c->encoding = 0;
             put32(c->payload, 0, 1);
         },
         "section 1 refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sections = split(good);
        c.edit(sections);
        const std::vector<uint8_t> image = join(good, sections);
        perturb(13);
        const Digests before = digests();
        const CPUState cpu_before = cpu;
        EXPECT_EQ(load(image), 0);
        EXPECT_NE(std::string(boot_state_last_error()).find(c.reason), std::string::npos)
            << boot_state_last_error();
        EXPECT_EQ(digests(), before);
        EXPECT_EQ(std::memcmp(&cpu, &cpu_before, sizeof cpu), 0);
    }
}

// The clock's event queue rides in a section of its own, each entry under its device's name, and a
// load puts it back whole; an image without it (an older one) leaves no stale queue behind.
TEST_F(StateTest, TheEventQueueTravelsByNameInItsOwnSection) {
    perturb(14);
    psx_event_queue_reset();
    psx_event_schedule(PSX_EVENT_TIMERS, 0x123456789ull);
    psx_event_schedule(PSX_EVENT_CDROM, 4242);
    const std::vector<uint8_t> good = save();
    {
        auto sections = split(good);
        const Stored* events = find(sections, BOOT_STATE_SEC_EVENTS);
        ASSERT_NE(events, nullptr);
        EXPECT_EQ(events, &sections[sections.size() - 2]) << "the last before the check";
        ASSERT_EQ(events->payload.size(), 16u * PSX_EVENT_COUNT);
        const uint8_t* timers = events->payload.data() + 16 * PSX_EVENT_TIMERS;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(timers), 6), "timers");
        EXPECT_EQ(timers[6] | timers[7], 0);
        uint64_t at = 0;
        std::memcpy(&at, timers + 8, 8); // little-endian host
        EXPECT_EQ(at, 0x123456789ull);
    }

    using Edit = void (*)(std::vector<Stored>&);
    struct Case {
        const char* name;
        Edit edit;
        bool loads;
        uint64_t timers, cdrom, sio; // the queue after the load
    };
    constexpr uint64_t kNever = PSX_EVENT_NEVER;
    const Case cases[] = {
        {"as saved", [](std::vector<Stored>&) {}, true, 0x123456789ull, 4242, kNever},
        {"entries reversed, one of a device this build lacks first",
         [](std::vector<Stored>& s) {
             std::vector<uint8_t>& p = find(s, BOOT_STATE_SEC_EVENTS)->payload;
             std::vector<uint8_t> reversed = {'p', 'i', 'o', 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0};
             for (size_t at = p.size(); at >= 16; at -= 16)
                 reversed.insert(reversed.end(), p.begin() + long(at) - 16, p.begin() + long(at));
             p = reversed;
         },
         true, 0x123456789ull, 4242, kNever},
        {"no queue (an older image)",
         [](std::vector<Stored>& s) {
             s.erase(s.begin() + (find(s, BOOT_STATE_SEC_EVENTS) - s.data()));
         },
         true, kNever, kNever, kNever},
        {"an entry cut short",
         [](std::vector<Stored>& s) { find(s, BOOT_STATE_SEC_EVENTS)->payload.pop_back(); }, false,
         kNever, kNever, 5},
        {"a layout from a newer build",
         [](std::vector<Stored>& s) {
             find(s, BOOT_STATE_SEC_EVENTS)->encoding |= 1u << BOOT_STATE_SECTION_VERSION_SHIFT;
         },
         false, kNever, kNever, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sections = split(good);
        c.edit(sections);
        const std::vector<uint8_t> image = join(good, sections);
        perturb(15);
        psx_event_queue_reset();
        psx_event_schedule(PSX_EVENT_SIO, 5);
        const Digests before = digests();
        EXPECT_EQ(load(image), c.loads ? 1 : 0) << boot_state_last_error();
        if (!c.loads) {
            EXPECT_NE(std::string(boot_state_last_error()).find("section 18"), std::string::npos)
                << boot_state_last_error();
            EXPECT_EQ(digests(), before);
        } else {
            // The resync every load path makes keeps the loaded queue for the catch-up it forces.
            psx_cycles_resync_after_restore(&cpu);
            EXPECT_EQ(psx_next_service_cycle, 0u);
        }
        EXPECT_EQ(psx_event_cycle(PSX_EVENT_TIMERS), c.timers);
        EXPECT_EQ(psx_event_cycle(PSX_EVENT_CDROM), c.cdrom);
        EXPECT_EQ(psx_event_cycle(PSX_EVENT_SIO), c.sio);
    }
}

TEST_F(StateTest, FileLoadsRefuseMissingAndBadlySizedFilesBeforeReadingThem) {
    const Digests before = digests();
    struct Case {
        const char* name;
        uintmax_t size; // 0: no file
        const char* reason;
    };
    const Case cases[] = {
        {"absent.state", 0, "missing "},
        {"short.state", 35, "bad size 35 for "},
        {"huge.state", uintmax_t(BOOT_STATE_MAX_BYTES) + 1, "bad size 67108865 for "},
    };
    for (const Case& c : cases) {
        const auto path = dir() / c.name;
        if (c.size) {
            std::ofstream(path).put('x');
            std::filesystem::resize_file(path, c.size);
        }
        EXPECT_EQ(boot_state_load(path.c_str(), kBios, kEntry, &cpu), 0);
        EXPECT_EQ(std::string(boot_state_last_error()), c.reason + path.string());
    }
    EXPECT_EQ(digests(), before);
}

// Saves land through a sibling temporary renamed over the slot: a save that cannot write leaves the
// older file whole; the one-shot capture writes once and disarms.
TEST_F(StateTest, AFailedSaveKeepsTheOlderFileAndTheCaptureFiresOnce) {
    const auto path = dir() / "slot.state";
    ASSERT_EQ(boot_state_save(&cpu, kBios, kEntry, path.c_str()), 1);
    const std::string older = read_file_bytes(path);
    perturb(10);
    {
        const FileWriteLimit full(64); // the disk fills up during the write
        EXPECT_EQ(boot_state_save(&cpu, kBios, kEntry, path.c_str()), 0);
    }
    EXPECT_EQ(read_file_bytes(path), older);

    const auto capture = dir() / "boot.state";
    boot_state_set_capture(capture.c_str(), kBios, kEntry);
    boot_state_trigger_capture(&cpu);
    ASSERT_TRUE(std::filesystem::exists(capture));
    std::filesystem::remove(capture);
    boot_state_trigger_capture(&cpu);
    EXPECT_FALSE(std::filesystem::exists(capture)) << "a capture fires once";
    std::vector<uint8_t> bytes;
    boot_state_set_capture((dir() / "again.state").c_str(), kBios, kEntry);
    boot_state_trigger_capture(&cpu);
    const std::string again = read_file_bytes(dir() / "again.state");
    bytes.assign(again.begin(), again.end());
    EXPECT_EQ(load(bytes), 1) << boot_state_last_error();
}
