// The test BIOS booted from its reset vector through its generated unit: kernel routines from
// their RAM copies, the shell from its RAM copy, the root-counter interrupt, ChangeThread, and the
// embedded EXE in the interpreter. The same boot with kernel bless refusing every routine runs the
// RAM kernel in the interpreter and must end in the same state.
#include "core/bios_module.h"
#include "core/code_coherence.h"
#include "core/cpu/cpu_state.h"
#include "core/cpu/cycle_clock.h"
#include "core/cpu/dirty_ram_interp.h"
#include "core/cpu/exception_entry.h"
#include "core/interrupts.h"
#include "core/util/crc32.h"
#include "config/env_switch.h"
#include "core/kernel_bless.h"
#include "core/memory.h"
#include "core/cpu/scheduler.h"
#include "core/dma.h"
#include "core/session_values.h"
#include "gpu/gpu.h"
#include "input/sio.h"
#include "media/cdrom.h"
#include "render/gr_select.h"
#include "guest_elf.h"
#include "core/machine_reset.h"
#include "frontend/disc_boot_file.h"
#include "testbios.h"
#include "tests/support/golden_image.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <ctype.h>
#include <setjmp.h>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern "C" const PsxBiosBackend TestBIOS_psx_bios_backend;

namespace host_libc {
#define LIBC_CHECK_HOST
#define main libc_main
#include "tests/guest/libc_check.c"
#undef main
#undef LIBC_CHECK_HOST
} // namespace host_libc

namespace {

struct BootResult {
    std::vector<uint8_t> ram;
    std::vector<uint8_t> frame; // the displayed picture at the end, packed RGB
    GPUDisplayInfo display{};
    CPUState cpu{};
    uint64_t native_hits = 0;
    uint64_t mismatches = 0;
    uint32_t cache_control = 0;
    uint64_t cycles = 0;        // guest time the boot took
    uint32_t dirty_gave_up = 0; // whether the dirty-RAM interpreter gave up during the boot
};

uint32_t word(const std::vector<uint8_t>& ram, uint32_t address) {
    uint32_t w;
    std::memcpy(&w, ram.data() + (address & 0x1FFFFF), 4);
    return w;
}

class TestBiosBoot : public TempDirTest {
  protected:
    // A boot without a disc always ends the same way: its result is kept for the program, so
    // the tests that read different parts of it pay for one boot of each kernel mode.
    BootResult boot(const char* kernel_bless, const std::string& disc = "") {
        if (!disc.empty()) return run_boot(kernel_bless, disc);
        static std::map<std::string, BootResult> diskless;
        const auto kept = diskless.find(kernel_bless);
        if (kept != diskless.end()) return kept->second;
        return diskless.emplace(kernel_bless, run_boot(kernel_bless, disc)).first->second;
    }

    BootResult run_boot(const char* kernel_bless, const std::string& disc) {
        setenv("PSX_KERNEL_BLESS", kernel_bless, 1);
        setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "1", 1);
        psx_env_reset_cache();
        const std::string rom = std::string(CORVANE_GUEST_DIR) + "/testbios.bin";
        memory_init(rom.c_str());
        // The EXE has no native code: the RAM it is copied to counts as loaded code, as a game's
        // overlay area does, so dispatches into it go to the interpreter.
        psx_set_overlay_region_floor(0x80000);
        // A disc's executable is loaded by CPU stores from the drive's data port, anywhere above
        // the kernel: as in the program without a project, all of that RAM counts as loaded code.
        if (!disc.empty()) psx_set_overlay_region_floor(PSX_KERNEL_AREA_END);
        // The renderer the demo at the end of the EXE draws with, chosen before the machine's
        // reset starts the GPU on it, and the pad it reads, as the program sets them up.
        gr_set_backend(0);
        gr_set_scale(1);
        psx_machine_reset();
        sio_set_pad_connected(0, true);
        // The drive keeps its image across a re-init without one; naming an image that does not
        // exist empties it, whatever an earlier boot mounted.
        const std::string image = disc.empty() ? (dir() / "no-disc.iso").string() : disc;
        cdrom_init(image.c_str());
        psx_scheduler_reset();
        BootResult r;
        psx_cpu_state_init(&r.cpu);
        psx_machine_attach_cpu(&r.cpu);
        EXPECT_EQ(psx_bios_activate(&TestBIOS_psx_bios_backend), 1);
        r.cpu.pc = 0xBFC00000;
        // The hit counter runs for the whole process; this boot's share is the difference.
        KernelBlessStats before{};
        psx_kernel_bless_stats(&before);
        dirty_ram_stats()->gave_up = 0;
        psx_memory()->cache_ctrl = 0;
        psx_scheduler_run(&r.cpu);
        psx_machine_attach_cpu(nullptr);
        r.cache_control = psx_memory()->cache_ctrl;
        r.cycles = psx_get_cycle_count();
        r.ram.assign(ram, ram + PSX_RAM_SIZE);
        gpu_get_display_info(&r.display);
        for (int y = 0; y < r.display.height; y++)
            for (int x = 0; x < r.display.width; x++) {
                uint8_t rgb[3];
                gpu_display_pixel_rgb(&r.display, x, y, &rgb[0], &rgb[1], &rgb[2]);
                r.frame.insert(r.frame.end(), rgb, rgb + 3);
            }
        KernelBlessStats stats{};
        psx_kernel_bless_stats(&stats);
        r.native_hits = stats.native_hits - before.native_hits;
        r.mismatches = stats.mismatch;
        r.dirty_gave_up = dirty_ram_stats()->gave_up;
        unsetenv("PSX_KERNEL_BLESS");
        unsetenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
        psx_env_reset_cache();
        psx_bios()->active = nullptr;
        psx_set_overlay_region_floor(PSX_OVERLAY_REGION_FLOOR_DEFAULT);
        return r;
    }
};

TEST_F(TestBiosBoot, NativeBootRunsTheKernelAndTheEmbeddedExe) {
    const BootResult r = boot("1");
    const uint32_t out = TESTBIOS_RESULTS;
    EXPECT_EQ(word(r.ram, out + 0xFC), TESTBIOS_DONE);
    EXPECT_EQ(r.cache_control, 0x0001E988u) << "the console's start-up value";
    uint8_t buffer[256];
    for (uint32_t i = 0; i < sizeof buffer; i++)
        buffer[i] = uint8_t(i * 7 + 3);
    EXPECT_EQ(word(r.ram, out), crc32_compute(buffer, sizeof buffer));
    for (uint32_t i = 1; i < 16; i++)
        EXPECT_LE(int32_t(word(r.ram, out + 0x1C + 4 * i)),
                  int32_t(word(r.ram, out + 0x20 + 4 * i)));
    EXPECT_EQ(word(r.ram, out + 4), 0u); // ChangeClearRCnt's old flag, then the one just set
    EXPECT_EQ(word(r.ram, out + 8), 7u);
    EXPECT_EQ(word(r.ram, out + 12) & 0xFF000000u, 0xFF000000u); // OpenThread's handle
    EXPECT_EQ(word(r.ram, out + 24), 2u);                        // the thread ran twice
    EXPECT_EQ(word(r.ram, out + 28), 1u);                        // the timer interrupt was taken
    EXPECT_GE(word(r.ram, TESTBIOS_TICKS), 2u);
    EXPECT_EQ(word(r.ram, out + 0xC0), 0x7EAD0001u); // the thread's first run, then its second
    EXPECT_EQ(word(r.ram, out + 0xC4), 0x7EAD0002u);
    EXPECT_EQ(word(r.ram, 0x100100), 0x1234u); // the EXE's result, stored by the ROM
    // The shell ran from its RAM copy and called the kernel back.
    uint32_t h = 0x1234;
    for (uint32_t i = 0; i < 64; i++)
        h = h * 33u + i;
    EXPECT_EQ(word(r.ram, TESTBIOS_SHELL_RESULTS), h);
    EXPECT_EQ(word(r.ram, TESTBIOS_SHELL_RESULTS + 4), 0x5A5A5A5Au);
    EXPECT_EQ(word(r.ram, TESTBIOS_SHELL_RESULTS + 8), 0x5A5A5A5Au);
    EXPECT_EQ(word(r.ram, TESTBIOS_SHELL_RESULTS + 12), h ^ 0x5E11u);
    EXPECT_GT(r.native_hits, 0u);
}

TEST_F(TestBiosBoot, CacheFlushWithTheCacheIsolatedLeavesTheKernelVectors) {
    // The kernel flushes the instruction cache as a BIOS does, after installing its vectors:
    // with the cache isolated it stores zeros over 0x00-0xF7C. Those stores must not reach RAM.
    for (const char* bless : {"1", "0"}) {
        SCOPED_TRACE(bless);
        const BootResult r = boot(bless);
        EXPECT_EQ(word(r.ram, TESTBIOS_RESULTS + 0xFC), TESTBIOS_DONE);
        for (uint32_t vec : {0x80u, 0xA0u, 0xB0u, 0xC0u}) {
            EXPECT_EQ(word(r.ram, vec) & 0xFFE00000u, 0x3C000000u) << std::hex << vec << ": lui";
            EXPECT_EQ(word(r.ram, vec + 8) & 0xFC1FFFFFu, 0x8u) << std::hex << vec << ": jr";
        }
        EXPECT_EQ(word(r.ram, 0x108), 0x80000000u | (word(r.ram, 0x108) & 0x1FFFFF))
            << "the kernel's tables stay too";
        EXPECT_NE(word(r.ram, 0x108), 0u);
        EXPECT_EQ(r.cpu.cop0[PSX_COP0_SR] & 0x10000u, 0u) << "isolation ended";
    }
}

// Loads land one instruction late in the shell's generated code as on the console (the cases of
// s_load_delay, worked by hand): the next instruction sees the old value, its own write of the
// register wins, LWL merges with the word just loaded, a second load into the register keeps
// its value, and a branch compares the old one.
TEST_F(TestBiosBoot, GeneratedCodeDelaysLoadsByOneInstruction) {
    const uint32_t by_hand[6] = {0x11111111u, 0x1Fu, 0x2211CCDDu, 0x44332211u, 5u, 7u};
    for (const char* bless : {"1", "0"}) {
        SCOPED_TRACE(bless);
        const BootResult r = boot(bless);
        for (uint32_t k = 0; k < 6; ++k)
            EXPECT_EQ(word(r.ram, TESTBIOS_SHELL_RESULTS + 32 + 4 * k), by_hand[k]) << "case " << k;
    }
}

// Jumps and branches in the delay slot of another (tests/guest/common/slot_branch_cases.inc):
// the copy in ROM runs compiled, the copy among the kernel routines compiled and, with kernel
// bless refusing them, interpreted. Each case logs the places the console goes through, worked
// out by hand: its start, the instruction that ran as the second transfer's delay slot (the first
// one's destination), where control went on, and for the linking cases the return address.
TEST_F(TestBiosBoot, TransfersInDelaySlotsGoWhereTheConsoleGoes) {
    const std::string elf = read_file_bytes(std::string(CORVANE_GUEST_DIR) + "/testbios.elf");
    struct Case {
        const char* what;
        const char *slot, *on; // the second transfer's delay slot; where control went on
        const char* call;      // a linking transfer, whose address + 8 lands in $ra
    };
    const Case cases[] = {
        {"c1", "c1_l1", "c1_l2", nullptr},   // both taken
        {"c2", "c2_n", "c2_l2", nullptr},    // not taken, a jump in the slot
        {"c3", "c3_l1", "c3_l1f", nullptr},  // a jump, a branch not taken in the slot
        {"c4", "c4_n", "c4_nf", nullptr},    // neither taken
        {"c5", "c5_l1", "c5_l2", nullptr},   // a register jump in a jump's slot
        {"c6", "c6_l1", "c6_l2", "c6_call"}, // a jump in a call's slot
        {"c7", "c7_l1", "c7_l2", nullptr},   // a register jump, a branch in its slot
        {"c8", "c8_l1", "c8_l2", "c8_link"}, // a linking branch in a jump's slot
    };
    struct Copy {
        const char* prefix;
        uint32_t log, end;
    };
    const Copy copies[] = {{"rslot_", TESTBIOS_ROM_SLOT_LOG, TESTBIOS_ROM_SLOT_LOG_END},
                           {"kslot_", TESTBIOS_SLOT_LOG, TESTBIOS_SLOT_LOG_END}};
    for (const char* bless : {"1", "0"}) {
        SCOPED_TRACE(bless);
        const BootResult r = boot(bless);
        EXPECT_EQ(r.dirty_gave_up, 0u);
        for (const Copy& copy : copies) {
            SCOPED_TRACE(copy.prefix);
            const auto at = [&](const std::string& name) {
                const uint32_t a = guest_elf::elf_symbol(elf, (copy.prefix + name).c_str());
                EXPECT_NE(a, 0u) << name;
                return a;
            };
            std::vector<uint32_t> expected;
            for (const Case& c : cases) {
                expected.insert(expected.end(), {at(c.what), at(c.slot), at(c.on)});
                if (c.call) expected.push_back(at(c.call) + 8);
            }
            expected.push_back(at("end"));
            ASSERT_EQ(word(r.ram, copy.end), copy.log + 4 * uint32_t(expected.size()));
            for (size_t k = 0; k < expected.size(); ++k)
                EXPECT_EQ(word(r.ram, copy.log + 4 * uint32_t(k)), expected[k]) << "entry " << k;
        }
    }
}

TEST_F(TestBiosBoot, OverflowRaisesTheGuestExceptionInCompiledAndInterpretedCode) {
    // The shell (compiled) overflows an ADD and an ADDI, the EXE (interpreted) an ADD and a SUB;
    // each time the kernel's handler sees exception code 12 with EPC on the instruction, steps
    // over it, and the destination keeps its value. A third ADD in the EXE does not overflow.
    for (const char* bless : {"1", "0"}) {
        SCOPED_TRACE(bless);
        const BootResult r = boot(bless);
        EXPECT_EQ(word(r.ram, TESTBIOS_RESULTS + 0xFC), TESTBIOS_DONE);
        EXPECT_EQ(word(r.ram, TESTBIOS_SHELL_RESULTS + 16), TESTBIOS_OVERFLOW_KEPT);
        EXPECT_EQ(word(r.ram, TESTBIOS_SHELL_RESULTS + 20), TESTBIOS_OVERFLOW_KEPT);
        EXPECT_EQ(word(r.ram, TESTBIOS_RESULTS + 0x80), TESTBIOS_OVERFLOW_KEPT);
        EXPECT_EQ(word(r.ram, TESTBIOS_RESULTS + 0x84), TESTBIOS_OVERFLOW_KEPT);
        EXPECT_EQ(word(r.ram, TESTBIOS_RESULTS + 0x88), 0x7FFFFFFFu);
        EXPECT_EQ(word(r.ram, TESTBIOS_FAULTS), 4u);
        EXPECT_EQ(word(r.ram, TESTBIOS_FAULTS + 4), 1u << 12) << "overflow, nothing else";
        EXPECT_EQ(word(r.ram, TESTBIOS_FAULTS + 8) & 0xFC0007FFu, 0x22u) << "the last: SUB";
    }
}

TEST_F(TestBiosBoot, InterpretedKernelEndsInTheSameState) {
    const BootResult native = boot("1");
    const BootResult interpreted = boot("0");
    EXPECT_EQ(interpreted.native_hits, 0u);
    EXPECT_EQ(word(interpreted.ram, TESTBIOS_RESULTS + 0xFC), TESTBIOS_DONE);
    // The tick count depends on timing only through where the wait loop stopped.
    std::vector<uint8_t> a = native.ram, b = interpreted.ram;
    std::memset(a.data() + (TESTBIOS_TICKS & 0x1FFFFF), 0, 4);
    std::memset(b.data() + (TESTBIOS_TICKS & 0x1FFFFF), 0, 4);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(0, std::memcmp(native.cpu.gpr, interpreted.cpu.gpr, sizeof native.cpu.gpr));
}

// The demo: 180 frames of a turning cube, the last one shown from the buffer it was drawn in.
TEST_F(TestBiosBoot, DemoEndsOnItsLastFrameWhateverRunsTheKernel) {
    for (const char* bless : {"1", "0"}) {
        SCOPED_TRACE(bless);
        const BootResult r = boot(bless);
        EXPECT_EQ(word(r.ram, TESTBIOS_RESULTS + 0xFC), TESTBIOS_DONE);
        const uint32_t demo = word(r.ram, TESTBIOS_DEMO_RESULT);
        EXPECT_EQ(demo >> 16, DEMO_FRAMES); // the pad was never pressed: it turned every frame
        EXPECT_EQ(demo & 0xFF, 0xFFu);      // pad 1 answered with every button released
        // A cube shows one to three faces, two triangles each.
        EXPECT_GE((demo >> 8) & 0xFF, 2u);
        EXPECT_LE((demo >> 8) & 0xFF, 6u);
        EXPECT_GE(word(r.ram, TESTBIOS_VBLANKS), DEMO_FRAMES);
        // The last frame was drawn in buffer 1 and is the one shown.
        EXPECT_EQ(r.display.x, 0);
        EXPECT_EQ(r.display.y, DEMO_FRAMES % 2 ? 0 : 256);
        ASSERT_EQ(r.display.width, 320);
        ASSERT_EQ(r.display.height, 240);
        expect_matches_golden(std::string(CORVANE_SOURCE_DIR) + "/tests/generated/golden",
                              "demo_last_frame", r.frame, r.display.width, r.display.height);
    }
}

// A host frame standing in for the program's, registered as the program registers its own: what
// it saw each time the scheduler reached it. It holds Cross on pad 1 for ten frames of the demo.
struct FakeHostFrames {
    uint64_t run = 0;
    uint64_t in_catch_up = 0; // inside the devices' catch-up
    uint64_t in_handler = 0;  // inside an interrupt handler
    uint64_t out_of_step = 0; // not the frame of the latest blank
    uint64_t line_taken = 0;  // the blank's interrupt already taken and acknowledged
    uint64_t cross_held = 0;  // frames whose pads held Cross
};
FakeHostFrames g_fake_frames;
constexpr uint32_t kCrossFrom = 49, kCrossFrames = 10; // by the guest's count of blanks taken

void fake_host_frame() {
    FakeHostFrames& f = g_fake_frames;
    ++f.run;
    if (psx_in_device_service) ++f.in_catch_up;
    if (psx_get_in_exception()) ++f.in_handler;
    if (interrupts_vblank_raise_count() != f.run) ++f.out_of_step;
    if (!(i_stat & (1u << PSX_IRQ_VBLANK))) ++f.line_taken;
    uint32_t taken;
    std::memcpy(&taken, ram + (TESTBIOS_VBLANKS & 0x1FFFFF), 4);
    const bool cross = taken - kCrossFrom < kCrossFrames;
    f.cross_held += cross;
    sio_set_pad_state_slot(0, cross ? 0xBFFF : 0xFFFF);
}

// Each vertical blank of the boot and its demo runs one host frame, at the first check point
// after it: never inside the devices' catch-up or a handler, in step with the blanks, before
// the blank's interrupt is taken, and with the pads it writes the ones the demo reads after
// that interrupt (the turn pauses for exactly the frames that held Cross).
TEST_F(TestBiosBoot, EachBlankRunsOneHostFrameAtTheNextCheckPoint) {
    g_fake_frames = FakeHostFrames{};
    const uint64_t frames = psx_frame_count();
    gpu_set_vblank_callback(fake_host_frame);
    const BootResult r = run_boot("1", "");
    gpu_set_vblank_callback(nullptr);
    const FakeHostFrames f = g_fake_frames;
    const uint64_t blanks = interrupts_vblank_raise_count();
    const uint32_t waiting = gpu_vblank_present_pending();
    gpu_vblank_clear_deferred_present();
    sio_set_pad_state_slot(0, 0xFFFF);
    EXPECT_EQ(psx_frame_count() - frames, blanks) << "the frame count moves with each blank";
    psx_set_frame_count(frames);

    EXPECT_GE(blanks, uint64_t(DEMO_FRAMES));
    EXPECT_LE(waiting, 1u) << "only a blank after the last check point may wait";
    EXPECT_EQ(f.run + waiting, blanks);
    EXPECT_EQ(f.in_catch_up, 0u);
    EXPECT_EQ(f.in_handler, 0u);
    EXPECT_EQ(f.out_of_step, 0u);
    EXPECT_EQ(f.line_taken, 0u);
    EXPECT_EQ(f.cross_held, kCrossFrames);
    EXPECT_EQ(word(r.ram, TESTBIOS_DEMO_RESULT) >> 16, DEMO_FRAMES - kCrossFrames);
}

// With a disc in the drive the kernel boots it as the console does: SYSTEM.CNF names the
// executable (the guest toolchain's smallest program), which is loaded from the ISO 9660 volume
// through the CD-ROM controller and called in place of the program in ROM.
TEST_F(TestBiosBoot, ADiscBootsTheExecutableSystemCnfNames) {
    const std::string exe = read_file_bytes(std::string(CORVANE_GUEST_DIR) + "/hello.exe");
    ASSERT_GT(exe.size(), 2048u);
    std::filesystem::create_directories(dir() / "root/EXTRA");
    write_file("root/SYSTEM.CNF", "BOOT = cdrom:\\HELLO.EXE;1\r\nTCB = 4\r\nSTACK = 801FFF00\r\n");
    write_file("root/HELLO.EXE", exe);
    write_file("root/EXTRA/OTHER.DAT", std::string(5000, 'x'));
    const std::string iso = (dir() / "disc.iso").string();
    ASSERT_EQ(
        std::system(
            ("genisoimage -quiet -o " + iso + " -V HELLO " + (dir() / "root").string()).c_str()),
        0);
    int expected = 0;
    for (const char c : std::string("hello")) // what the program sums
        expected += c;
    for (const char* bless : {"1", "0"}) {
        SCOPED_TRACE(bless);
        const BootResult r = boot(bless, iso);
        EXPECT_EQ(word(r.ram, TESTBIOS_DISC_BOOTED), TESTBIOS_DONE);
        EXPECT_EQ(word(r.ram, TESTBIOS_DISC_RESULT), uint32_t(expected));
        EXPECT_EQ(word(r.ram, 0x100100), uint32_t(expected));           // and the ROM stored it
        EXPECT_NE(word(r.ram, TESTBIOS_RESULTS + 0xFC), TESTBIOS_DONE); // the ROM program never ran
    }
    // An executable of 1.5 MB (the same program, its body padded) streams in one continuous read
    // at double speed, 150 sectors a second: 769 sectors take about 5.1 s of guest time where a
    // Setloc, ReadN and Pause per sector took over a minute.
    std::string big = exe;
    const uint32_t pad = 1536u * 1024u;
    uint32_t t_size;
    std::memcpy(&t_size, big.data() + 0x1C, 4);
    t_size += pad;
    std::memcpy(big.data() + 0x1C, &t_size, 4);
    big.append(pad, '\0');
    write_file("root/HELLO.EXE", big);
    ASSERT_EQ(
        std::system(
            ("genisoimage -quiet -o " + iso + " -V HELLO " + (dir() / "root").string()).c_str()),
        0);
    const BootResult large = boot("1", iso);
    EXPECT_EQ(word(large.ram, TESTBIOS_DISC_BOOTED), TESTBIOS_DONE);
    EXPECT_EQ(word(large.ram, TESTBIOS_DISC_RESULT), uint32_t(expected));
    const double seconds = double(large.cycles) / 33868800.0; // the CPU clock
    EXPECT_GT(seconds, 769.0 / 150.0) << "no faster than the drive streams";
    EXPECT_LT(seconds, 8.0) << "a few seconds of guest time";

    // An empty drive leaves the program in ROM to run: a boot of its own, after the discs.
    const BootResult empty = run_boot("1", "");
    EXPECT_EQ(word(empty.ram, TESTBIOS_DISC_BOOTED), 0u);
    EXPECT_EQ(word(empty.ram, TESTBIOS_RESULTS + 0xFC), TESTBIOS_DONE);
}

// The kernel boots a disc by the console's rules: SYSTEM.CNF's BOOT line ("cdrom:", folders,
// no "." or ".."), PSX.EXE;1 when the disc has no SYSTEM.CNF, and a PS-X EXE header whose code
// fits the file and main RAM above the kernel and whose entry is a word of RAM. A disc it will
// not start starts nothing else (not the program in ROM), and it leaves why; the start-up check
// refuses exactly the discs the kernel does not start.
TEST_F(TestBiosBoot, TheKernelStartsExactlyTheDiscsTheStartUpCheckPasses) {
    const std::string hello = read_file_bytes(std::string(CORVANE_GUEST_DIR) + "/hello.exe");
    ASSERT_GT(hello.size(), 2048u);
    const auto with = [&hello](uint32_t at, uint32_t value) {
        std::string exe = hello;
        std::memcpy(exe.data() + at, &value, 4);
        return exe;
    };
    const std::string cnf = "BOOT = cdrom:\\HELLO.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\n";
    const uint32_t past = uint32_t(hello.size() - 2048 + 4096);
    const struct {
        const char* name;
        const char* cnf;  // nullptr: no SYSTEM.CNF
        const char* path; // where the program is stored
        std::string exe;
        uint32_t refused; // cdboot.c's reason, 0 when the disc boots
    } cases[] = {
        {"boots", cnf.c_str(), "HELLO.EXE", hello, 0},
        {"exe of 0 bytes", cnf.c_str(), "HELLO.EXE", "", 0x201},
        {"bad magic", cnf.c_str(), "HELLO.EXE", "PS-Y" + hello.substr(4), 0x202},
        {"t_size past the file", cnf.c_str(), "HELLO.EXE", with(0x1C, past), 0x204},
        {"t_addr 0xFFFFFFF0", cnf.c_str(), "HELLO.EXE", with(0x18, 0xFFFFFFF0u), 0x205},
        {"t_addr 0", cnf.c_str(), "HELLO.EXE", with(0x18, 0), 0x206},
        {"pc0 0x80010001", cnf.c_str(), "HELLO.EXE", with(0x10, 0x80010001u), 0x207},
        {"pc0 at I/O", cnf.c_str(), "HELLO.EXE", with(0x10, 0x1F801000u), 0x208},
        {"PSX.EXE only", nullptr, "PSX.EXE", hello, 0},
        {"SYSTEM.CNF empty", "", "PSX.EXE", hello, 0x101},
        {"SYSTEM.CNF without BOOT", "TCB = 4\r\nEVENT = 10\r\n", "PSX.EXE", hello, 0x102},
        {"BOOT without cdrom:", "BOOT = \\HELLO.EXE;1\r\n", "HELLO.EXE", hello, 0x103},
        {"BOOT with ..", "BOOT = cdrom:\\BIN\\..\\HELLO.EXE;1\r\n", "HELLO.EXE", hello, 0x104},
        {"boot file in a subfolder", "BOOT = cdrom:\\BIN\\SUB\\HELLO.EXE;1\r\n",
         "BIN/SUB/HELLO.EXE", hello, 0},
        {"boot file missing", "BOOT = cdrom:\\GONE.EXE;1\r\n", "HELLO.EXE", hello, 0x300},
    };
    int expected = 0;
    for (const char c : std::string("hello")) // what the program sums
        expected += c;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir() / "root");
        std::filesystem::create_directories(dir() / "root/BIN/SUB");
        write_file("root/BIN/SUB/README.TXT", "x");
        if (c.cnf) write_file("root/SYSTEM.CNF", c.cnf);
        write_file(std::string("root/") + c.path, c.exe);
        const std::string iso = (dir() / "disc.iso").string();
        ASSERT_EQ(
            std::system(("genisoimage -quiet -o " + iso + " -V SHAPE " + (dir() / "root").string())
                            .c_str()),
            0);
        const BootResult r = boot("1", iso);
        EXPECT_NE(word(r.ram, TESTBIOS_RESULTS + 0xFC), TESTBIOS_DONE) << "the ROM program ran";
        if (c.refused == 0) {
            EXPECT_EQ(word(r.ram, TESTBIOS_DISC_BOOTED), TESTBIOS_DONE);
            EXPECT_EQ(word(r.ram, TESTBIOS_DISC_RESULT), uint32_t(expected));
        } else {
            EXPECT_EQ(word(r.ram, TESTBIOS_DISC_BOOTED), TESTBIOS_DISC_REFUSED);
            EXPECT_EQ(word(r.ram, TESTBIOS_DISC_RESULT), c.refused);
        }
        const DiscBootCheck check = check_disc_boot(iso);
        EXPECT_EQ(check.problem.empty(), c.refused == 0) << check.problem;
        if (c.refused == 0) {
            EXPECT_EQ(check.entry, 0x80010000u);
        }
    }
}

// A disc's program starts on the console's stack: its header's s_addr + s_size when set, else
// SYSTEM.CNF's STACK, else (no SYSTEM.CNF, or no STACK line) 0x801FFF00; a stack outside the
// user area's RAM is refused by the kernel and by the start-up check alike. The program returns
// its stack pointer at entry.
TEST_F(TestBiosBoot, TheProgramStartsOnTheStackSystemCnfOrItsHeaderNames) {
    std::string exe(4096, '\0');
    exe.replace(0, 8, "PS-X EXE");
    const auto put32 = [](std::string& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    put32(exe, 0x10, 0x80010000u);
    put32(exe, 0x18, 0x80010000u);
    put32(exe, 0x1C, 2048);
    put32(exe, 2048, 0x03A01021u); // addu v0, sp, zero
    put32(exe, 2052, 0x03E00008u); // jr ra
    std::string own_stack = exe;
    put32(own_stack, 0x30, 0x801F0000u);
    put32(own_stack, 0x34, 0x800u);
    const struct {
        const char* name;
        const char* cnf; // nullptr: none
        std::string exe;
        uint32_t sp;      // at entry
        uint32_t refused; // cdboot.c's reason, 0 when it boots
    } cases[] = {
        {"no SYSTEM.CNF", nullptr, exe, 0x801FFF00u, 0},
        {"no STACK line", "BOOT = cdrom:\\PSX.EXE;1\r\n", exe, 0x801FFF00u, 0},
        {"STACK", "BOOT = cdrom:\\PSX.EXE;1\r\nSTACK = 801FFFF0\r\n", exe, 0x801FFFF0u, 0},
        {"header's stack", "BOOT = cdrom:\\PSX.EXE;1\r\nSTACK = 801FFFF0\r\n", own_stack,
         0x801F0800u, 0},
        {"STACK in the kernel", "BOOT = cdrom:\\PSX.EXE;1\r\nSTACK = 8000F000\r\n", exe, 0, 0x20A},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir() / "root");
        std::filesystem::create_directories(dir() / "root");
        if (c.cnf) write_file("root/SYSTEM.CNF", c.cnf);
        write_file("root/PSX.EXE", c.exe);
        const std::string iso = (dir() / "disc.iso").string();
        ASSERT_EQ(
            std::system(("genisoimage -quiet -o " + iso + " -V STACK " + (dir() / "root").string())
                            .c_str()),
            0);
        const BootResult r = boot("1", iso);
        EXPECT_EQ(word(r.ram, TESTBIOS_DISC_BOOTED),
                  c.refused ? TESTBIOS_DISC_REFUSED : TESTBIOS_DONE);
        EXPECT_EQ(word(r.ram, TESTBIOS_DISC_RESULT), c.refused ? c.refused : c.sp);
        EXPECT_EQ(check_disc_boot(iso).problem.empty(), c.refused == 0);
    }
}

// A C program on a disc calls the kernel's C library through the A0h vector (string and memory
// functions, character case, rand/srand, qsort/bsearch, setjmp/longjmp) and must record what the
// same source records over the host's C library, with the kernel native and interpreted.
TEST_F(TestBiosBoot, TheKernelsCLibraryAgreesWithTheHostsForADiscProgram) {
    const int n = host_libc::libc_main();
    ASSERT_GT(n, 50);
    const std::string elf = read_file_bytes(std::string(CORVANE_GUEST_DIR) + "/libc_check.elf");
    const uint32_t results = guest_elf::elf_symbol(elf, "libc_results");
    ASSERT_NE(results, 0u);
    std::filesystem::create_directories(dir() / "root");
    write_file("root/SYSTEM.CNF", "BOOT = cdrom:\\LIBC.EXE;1\r\n");
    write_file("root/LIBC.EXE",
               read_file_bytes(std::string(CORVANE_GUEST_DIR) + "/libc_check.exe"));
    const std::string iso = (dir() / "libc.iso").string();
    ASSERT_EQ(
        std::system(
            ("genisoimage -quiet -o " + iso + " -V LIBC " + (dir() / "root").string()).c_str()),
        0);
    for (const char* bless : {"1", "0"}) {
        SCOPED_TRACE(bless);
        const BootResult r = boot(bless, iso);
        ASSERT_EQ(word(r.ram, TESTBIOS_DISC_BOOTED), TESTBIOS_DONE);
        EXPECT_EQ(word(r.ram, TESTBIOS_DISC_RESULT), uint32_t(n));
        for (int k = 0; k < n; ++k)
            EXPECT_EQ(int32_t(word(r.ram, results + 4 * uint32_t(k))), host_libc::libc_results[k])
                << "result " << k;
    }
}

} // namespace
