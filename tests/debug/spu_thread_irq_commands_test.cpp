// The SPU and audio, thread-context and SIO-interrupt debug commands over seeded state: their
// golden replies read by Python's json, the WAV dump read by Python's wave module.
#include "core/interrupts.h"
#include "core/io_dispatch.h"
#include "core/memory.h"
#include "core/cpu/scheduler.h"
#include "debug/debug_cpu.h"
#include "debug/device_commands.h"
#include "debug/evcb_ring.h"
#include "input/sio_internal.h"
#include "media/audio_trace.h"
#include "media/spu.h"
#include "media/spu_internal.h"
#include "media/spu_ports.h"
#include "tests/debug/device_command_golden.h"
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

class SpuAudioCommandsTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        spu_init();
        audio_trace_init();
        for (uint32_t t = 0; t < 4; ++t)
            audio_trace_set_tap_rate(t, 44100);
        audio_trace_set_dump_dir((dir() / "diagnostics").c_str());
    }
    void TearDown() override {
        audio_trace_set_dump_dir(nullptr);
        audio_trace_init();
        for (uint32_t t = 0; t < 4; ++t)
            audio_trace_set_tap_rate(t, 44100);
        spu_init();
        TempDirTest::TearDown();
    }
    // Frames first .. first + count - 1 of a tap: left n % 30000, right -1.
    static void record(uint32_t tap, uint64_t first, int count) {
        std::vector<int16_t> f;
        for (int i = 0; i < count; ++i) {
            f.push_back(int16_t((first + uint64_t(i)) % 30000));
            f.push_back(-1);
        }
        audio_trace_pcm(tap, f.data(), count);
    }
};

// (channels, sample width, rate, frames) by Python's wave module, and the file's size.
std::string wav(const char* name) {
    return std::string("(__import__('wave').open('diagnostics/") + name +
           "').getparams()[:4], __import__('os').path.getsize('diagnostics/" + name + "'))";
}

TEST_F(SpuAudioCommandsTest, WavDumpSelectsFramesAndRefusesPlaces) {
    record(0, 0, 100);
    audio_trace_set_tap_rate(1, 48000);
    record(1, 0, 10);
    const auto dump = handle_audio_wav;
    expect_golden_replies({
        {dump, R"({"cmd":"audio_wav","path":"all.wav"})", "(d, " + wav("all.wav") + ")",
         "({'id': 7, 'ok': True, 'tap': 0, 'frames': 100, 'rate': 44100, 'tap_total': 100}, "
         "((2, 2, 44100, 100), 444))"},
        {dump, R"({"cmd":"audio_wav","path":"tail.wav","start":90})",
         "(d['frames'], " + wav("tail.wav") + ")", "(10, ((2, 2, 44100, 10), 84))"},
        {dump, R"({"cmd":"audio_wav","path":"few.wav","start":"0x10","count":3})",
         "(d['frames'], __import__('struct').unpack('<hhhhhh', open('diagnostics/few.wav', "
         "'rb').read()[44:]))",
         "(3, (16, -1, 17, -1, 18, -1))"},
        {dump, R"({"cmd":"audio_wav","path":"rate.wav","tap":1})",
         "(d['rate'], __import__('struct').unpack_from('<II', open('diagnostics/rate.wav', "
         "'rb').read(), 24), " +
             wav("rate.wav") + ")",
         "(48000, (48000, 192000), ((2, 2, 48000, 10), 84))"},
        {dump, R"({"cmd":"audio_wav","path":"late.wav","start":100})", "",
         "{\"id\":7,\"ok\":false,\"err\":\"dump failed (bad tap/path or empty ring)\"}\n"},
        {dump, R"({"cmd":"audio_wav","path":"four.wav","tap":4})", "d['err']",
         "'dump failed (bad tap/path or empty ring)'"},
        {dump, R"({"cmd":"audio_wav","path":"empty.wav","tap":2})", "d['err']",
         "'dump failed (bad tap/path or empty ring)'"},
        {dump, R"({"cmd":"audio_wav","path":"huge.wav","tap":4294967296})", "d['err']",
         "'dump failed (bad tap/path or empty ring)'"},
        {dump, R"({"cmd":"audio_wav"})", "", "{\"id\":7,\"ok\":false,\"err\":\"missing path\"}\n"},
        {dump, R"({"cmd":"audio_wav","path":"../up.wav"})", "d['err']",
         "'path must be a plain file name'"},
        {dump, R"({"cmd":"audio_wav","path":"/tmp/abs.wav"})", "d['err']",
         "'path must be a plain file name'"},
        {dump, R"({"cmd":"audio_wav","path":"C:drive.wav"})", "d['err']",
         "'path must be a plain file name'"},
        {dump, R"({"cmd":"audio_wav","path":".."})", "d['err']",
         "'path must be a plain file name'"},
        {dump, R"({"cmd":"audio_wav","path":""})", "d['err']", "'path must be a plain file name'"},
    });
    EXPECT_FALSE(std::filesystem::exists(dir() / "up.wav"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/abs.wav"));
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir() / "diagnostics"))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"all.wav", "few.wav", "rate.wav", "tail.wav"}))
        << "no temporary file is left beside the dumps";
}

TEST_F(SpuAudioCommandsTest, WavDumpOfAWrappedTapKeepsTheNewestFrames) {
    std::vector<int16_t> block(2 * 100000);
    for (uint64_t first = 0; first < 5000000; first += 100000) {
        for (int i = 0; i < 100000; ++i) {
            block[2 * size_t(i)] = int16_t((first + uint64_t(i)) % 30000);
            block[2 * size_t(i) + 1] = -1;
        }
        audio_trace_pcm(0, block.data(), 100000);
    }
    expect_golden_replies({
        {handle_audio_wav, R"({"cmd":"audio_wav","path":"wrap.wav"})",
         "(d['frames'], d['tap_total'], __import__('wave').open('diagnostics/wrap.wav')."
         "getnframes(), __import__('struct').unpack_from('<h', open('diagnostics/wrap.wav', "
         "'rb').read(44), 0) if False else __import__('struct').unpack_from('<h', "
         "open('diagnostics/wrap.wav', 'rb').read(48), 44))",
         "(4194304, 5000000, 4194304, (25696,))"},
    });
}

TEST_F(SpuAudioCommandsTest, SpuRegistersRamEventsAndAudioStatistics) {
    spu_write(0x1F801C14, 0x1000); // voice 1 pitch
    spu_write(0x1F801C16, 0x0200); // voice 1 start address register
    spu_write(0x1F801C1E, 0x0201); // voice 1 repeat address register
    spu_write(0x1F801C18, 0x80FF); // voice 1 ADSR low
    audio_trace_init();            // the register writes above are audio events of their own
    uint8_t* ram_bytes = spu_get_ram();
    ram_bytes[0x7FFFF] = 0xAB;
    ram_bytes[0x100] = 0x12;
    ram_bytes[0x101] = 0x34;
    const uint8_t kinds[] = {1, 2, 3, 4, 5, 9};
    for (int i = 0; i < 6; ++i)
        Corvane::Spu::append_event(kinds[i], uint8_t(i), 0x1000, 0x1000 + uint32_t(i), 0x20008000,
                                   0x3FFF0001);
    for (uint32_t k = 1; k <= 12; ++k)
        audio_trace_event(k, -int(k), k * 16);
    expect_golden_replies({
        {handle_spu_voices, R"({"cmd":"spu_voices"})",
         "(len(d['voices']), [(v['v'], v['pitch'], v['start'], v['loop'], v['adsr_lo']) for v in "
         "d['voices'][1:2]], sorted(d['voices'][0])[:4])",
         "(24, [(1, '0x1000', '0x01000', '0x01008', '0x80FF')], ['active', 'adsr_hi', 'adsr_lo', "
         "'cur_addr'])"},
        {handle_spu_status, R"({"cmd":"spu_status"})",
         "(len(d), d['active_mask'], d['capture_pos'], type(d['main_l']).__name__)",
         "(31, '0x000000', '0x000', 'int')"},
        {handle_spu_ram, R"({"cmd":"spu_ram","addr":524287,"len":16})",
         "(d['addr'], d['len'], d['hex'])", "('0x7FFFF', 1, 'AB')"},
        {handle_spu_ram, R"({"cmd":"spu_ram","addr":524288})", "(d['len'], d['hex'])", "(0, '')"},
        {handle_spu_ram, R"({"cmd":"spu_ram","addr":"0x100","len":2})", "(d['addr'], d['hex'])",
         "('0x00100', '1234')"},
        {handle_spu_ram, R"({"cmd":"spu_ram","addr":0,"len":99999})", "d['len']", "4096"},
        {handle_spu_events, R"({"cmd":"spu_events","count":5})",
         "(d['total'], d['count'], [e['kind'] for e in d['events']], d['events'][0]['adsr_hi'], "
         "d['events'][0]['vol_r'], d['events'][-1]['seq'])",
         "(6, 5, ['KEYOFF', 'END_STOP', 'END_LOOP', 'IRQ', '?'], '0x2000', '0x3FFF', 5)"},
        {handle_spu_events_reset, R"({"cmd":"spu_events_reset"})", "",
         "{\"id\":7,\"ok\":true}\n\n"},
        {handle_spu_events, R"({"cmd":"spu_events"})", "",
         "{\"id\":7,\"ok\":true,\"total\":0,\"count\":0,\"events\":[]}\n"},
        {handle_audio_events, R"({"cmd":"audio_events","count":12})",
         "(d['total'], [e['kind'] for e in d['events']], d['events'][0]['a'], d['events'][0]['b'])",
         "(12, ['REG', 'RENDER', 'SKIP', 'UNDERRUN', 'MUTE', 'UNMUTE', 'CD_PUSH', 'DMA', "
         "'XA_ZERO', 'SINK_DROP', '?', '?'], '0xFFFFFFFF', '0x10')"},
        {handle_audio_events, R"({"cmd":"audio_events","count":-1})",
         "[e['seq'] for e in d['events']]", "[11]"},
        {handle_audio_stats, R"({"cmd":"audio_stats"})",
         "([(t['name'], t['rate']) for t in d['taps']], d['events_total'], sorted(d['out']))",
         "([('spu_out', 44100), ('cd_in', 44100), ('host', 44100)], 12, ['active', 'correction', "
         "'fill_ms', 'host_rate', 'mode', 'overflow_drops', 'target_ms', 'underruns'])"},
    });
}

class ThreadContextCommandsTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        std::memcpy(saved_, psx_scheduler_trace()->thread_ctx_ring, sizeof saved_);
        saved_seq_ = psx_scheduler_trace()->thread_ctx_ring_seq;
    }
    void TearDown() override {
        std::memcpy(psx_scheduler_trace()->thread_ctx_ring, saved_, sizeof saved_);
        psx_scheduler_trace()->thread_ctx_ring_seq = saved_seq_;
        TempDirTest::TearDown();
    }
    static void record(uint32_t events) {
        std::memset(psx_scheduler_trace()->thread_ctx_ring, 0,
                    sizeof psx_scheduler_trace()->thread_ctx_ring);
        for (uint32_t n = 0; n < events; ++n)
            psx_scheduler_trace()->thread_ctx_ring[n % PSX_SCHED_RING_SIZE] = PsxThreadCtxEntry{
                n,          n / 4,      uint8_t(n & 1), 0x80008000 + n, 0x80010000,
                0x801FFF00, 0x80020000, 0x401,          0x80030000};
        psx_scheduler_trace()->thread_ctx_ring_seq = events;
    }
    PsxThreadCtxEntry saved_[PSX_SCHED_RING_SIZE];
    uint32_t saved_seq_ = 0;
};

TEST_F(ThreadContextCommandsTest, RingWindowAndTheEmptyFamilies) {
    record(1000);
    const std::string seqs = "(d['total'], d['available'], len(d['entries']), "
                             "d['entries'][0]['seq'] if d['entries'] else None, "
                             "d['entries'][-1]['seq'] if d['entries'] else None)";
    const auto ring = handle_thread_ctx_ring;
    expect_golden_replies({
        {ring, R"({"cmd":"thread_ctx_ring"})", seqs, "(1000, 256, 64, 936, 999)"},
        {ring, R"({"cmd":"thread_ctx_ring","count":0})", seqs, "(1000, 256, 0, None, None)"},
        {ring, R"({"cmd":"thread_ctx_ring","count":1000})", seqs, "(1000, 256, 256, 744, 999)"},
        {ring, R"({"cmd":"thread_ctx_ring","count":1})", "d['entries']",
         "[{'seq': 999, 'frame': 249, 'op': 'restore', 'tcb': '0x800083E7', 'resume_pc': "
         "'0x80010000', 'sp': '0x801FFF00', 'ra': '0x80020000', 'sr': '0x00000401', 'epc': "
         "'0x80030000'}]"},
        {handle_restore_trace, R"({"cmd":"restore_trace","count":5})", "",
         "{\"id\":7,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n"},
        {handle_restore_trace_window, R"({"cmd":"restore_trace_window","byte_seq":5})", "",
         "{\"id\":7,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":5,\"entries\":[],"
         "\"emitted\":0}\n"},
        {handle_restore_trace_window, R"({"cmd":"restore_trace_window","byte_seq":-2})", "",
         "{\"id\":7,\"ok\":false,\"error\":\"missing byte_seq\"}\n"},
        {handle_restore_trace_window, R"({"cmd":"restore_trace_window"})", "d['error']",
         "'missing byte_seq'"},
        {handle_thread_trace, R"({"cmd":"thread_trace","count":9,"tcb":"0x80008000"})", "",
         "{\"id\":7,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0,"
         "\"oldest_seq\":0}\n"},
        {handle_sreg_trace_dump, R"({"cmd":"sreg_trace_dump","count":99999})", "",
         "{\"id\":7,\"ok\":true,\"total\":0,\"available\":0,\"oldest_seq\":0,\"entries\":[],"
         "\"emitted\":0}\n"},
        {handle_sreg_trace_find, R"({"cmd":"sreg_trace_find","tcb":"0x1"})", "",
         "{\"id\":7,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}\n"},
        {handle_sreg_trace_stats, R"({"cmd":"sreg_trace_stats"})", "",
         "{\"id\":7,\"ok\":true,\"total\":0,\"available\":0,\"capacity\":262144}\n"},
        {handle_probe_trace, R"({"cmd":"probe_trace"})", "",
         "{\"id\":7,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[\n]}\n\n"},
        {handle_restore_trace_clear, R"({"cmd":"restore_trace_clear"})", "",
         "{\"id\":7,\"ok\":true}\n"},
        {handle_thread_trace_clear, R"({"cmd":"thread_trace_clear"})", "",
         "{\"id\":7,\"ok\":true}\n"},
        {handle_sreg_trace_clear, R"({"cmd":"sreg_trace_clear"})", "", "{\"id\":7,\"ok\":true}\n"},
        {handle_probe_clear, R"({"cmd":"probe_clear"})", "", "{\"id\":7,\"ok\":true}\n"},
    });
    // The ring's reply is one line followed by an empty one.
    const std::string reply = serve_command(ring, R"({"cmd":"thread_ctx_ring","count":2})");
    EXPECT_EQ(reply.substr(reply.size() - 4), "]}\n\n");
    record(10);
    expect_golden_replies(
        {{ring, R"({"cmd":"thread_ctx_ring","count":64})", seqs, "(10, 10, 10, 0, 9)"}});
}

class SioInterruptCommandsTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        saved_mask_ = i_mask;
        saved_stat_ = i_stat;
        std::memcpy(saved_low_, ram, sizeof saved_low_);
        saved_cpu_ = debug_cpu_ptr;
        debug_server_set_cpu(&cpu_);
    }
    void TearDown() override {
        i_mask = saved_mask_;
        i_stat = saved_stat_;
        std::memcpy(ram, saved_low_, sizeof saved_low_);
        std::memset(ram + kTable, 0, 64 * 28);
        debug_server_set_cpu(saved_cpu_);
        TempDirTest::TearDown();
    }
    // An interrupt record of `source` for byte `byte_seq`.
    static void irq(uint8_t source, uint32_t byte_seq) {
        sio_irq_pending_source = source;
        sio_irq_pending_byte_seq = byte_seq;
        sio_irq_pending_slot = 1;
        sio_irq_pending_delay = 2;
        sio_irq_ring_log(0x80);
    }
    static void put_word(uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            ram[at + uint32_t(i)] = uint8_t(v >> (8 * i));
    }
    static constexpr uint32_t kTable = 0x10000;
    uint32_t saved_mask_ = 0, saved_stat_ = 0;
    uint8_t saved_low_[0x8000];
    CPUState* saved_cpu_ = nullptr;
    CPUState cpu_{};
};

TEST_F(SioInterruptCommandsTest, InterruptRingWindowsBySourceAndByteSequence) {
    irq(1, 7);
    irq(2, 8);
    irq(1, 9);
    // Source 3 is never recorded by the port: these records alone pass its filter.
    for (uint32_t b = 0; b < 200; ++b)
        irq(3, b);
    const std::string bytes = "[e['byte_seq'] for e in d['entries']]";
    expect_golden_replies({
        {handle_sio_irq_dump, R"({"cmd":"sio_irq_dump","count":3})",
         "(d['shown'], d['emitted'], [e['src'] for e in d['entries']])",
         "(3, 3, ['unknown', 'unknown', 'unknown'])"},
        {handle_sio_irq_dump, R"({"cmd":"sio_irq_dump","count":203,"src":2})",
         "(d['src_filter'], d['emitted'], [(e['src'], e['byte_seq'], e['slot'], e['delay'], "
         "e['i_stat_before']) for e in d['entries']])",
         "(2, 1, [('pad', 8, 1, 2, '0x00000080')])"},
        {handle_sio_irq_window, R"({"cmd":"sio_irq_window","byte_seq":5,"src":3})", bytes,
         str_range(0, 21)},
        {handle_sio_irq_window, R"({"cmd":"sio_irq_window","byte_seq":100,"src":3})", bytes,
         str_range(92, 116)},
        {handle_sio_irq_window,
         R"({"cmd":"sio_irq_window","byte_seq":100,"before":0,"after":0,"src":3})", bytes, "[100]"},
        {handle_sio_irq_window, R"({"cmd":"sio_irq_window","src":3})", "",
         "{\"id\":7,\"ok\":false,\"error\":\"missing byte_seq\"}\n"},
    });
}

TEST_F(SioInterruptCommandsTest, EventTableAndInterruptMaskTrace) {
    cpu_.gpr[2] = 0x11;
    cpu_.gpr[4] = 0x44;
    cpu_.gpr[5] = 0x55;
    put_word(0x120, 0x80000000 | kTable);
    put_word(0x7514, 9);
    ram[0x755A] = 0x5A;
    for (uint32_t i = 0; i < 64 * 7; ++i)
        put_word(kTable + 4 * i, 0xF0000000 | i);
    const std::string blocks =
        "(d['snapshot']['entry_count'], [(e['i'], e['class'], e['fhandler']) "
        "for e in d['snapshot']['entries']])";
    const auto snapshot = handle_evcb_snapshot;
    const char* request = R"({"cmd":"evcb_snapshot"})";
    put_word(0x124, 0);
    expect_golden_replies({{snapshot, request, blocks, "(0, [])"}});
    put_word(0x124, 56);
    expect_golden_replies({
        {snapshot, request, blocks,
         "(2, [(0, '0xF0000000', '0xF0000004'), (1, '0xF0000007', '0xF000000B')])"},
        {snapshot, request,
         "[d['snapshot'][k] for k in ('seq', 'tag', 'evcb_base', 'evcb_total_bytes', 'a0', "
         "'a1', 'v0', 'counter_7514', 'flag_755A')]",
         "[18446744073709551615, 'entry', '0x80010000', 56, '0x00000044', '0x00000055', "
         "'0x00000011', 9, '0x0000005A']"},
    });
    put_word(0x124, 2000);
    expect_golden_replies(
        {{snapshot, request, "(d['snapshot']['entry_count'], len(d['snapshot']['entries']))",
          "(32, 32)"}});
    // A table at the end of RAM: blocks that would run past it read as zeros.
    put_word(0x120, 0x801FFFF0);
    put_word(0x124, 56);
    expect_golden_replies({{handle_evcb_snapshot, R"({"cmd":"evcb_snapshot"})", blocks,
                            "(2, [(0, '0x00000000', '0x00000000'), (1, '0x00000000', "
                            "'0x00000000')])"}});
    debug_server_set_cpu(nullptr);
    expect_golden_replies({{handle_evcb_snapshot, R"({"cmd":"evcb_snapshot"})", "",
                            "{\"id\":7,\"ok\":false,\"error\":\"no cpu ptr\"}\n"}});
    debug_server_set_cpu(&cpu_);

    i_mask = 0;
    for (int i = 0; i < 10; ++i)
        interrupt_write_mask_masked(i % 2 ? 0x0 : 0x81, 0x7FF, 32);
    expect_golden_replies({
        {handle_imask_trace, R"({"cmd":"imask_trace","count":3})",
         "(d['count'], [(e['old'], e['new'], e['b7s'], e['b7c'], e['w']) for e in d['entries']])",
         "(3, [('0x081', '0x000', 0, 1, 32), ('0x000', '0x081', 1, 0, 32), ('0x081', '0x000', 0, "
         "1, 32)])"},
        {handle_imask_trace, R"({"cmd":"imask_trace","count":3,"only_b7c":1})",
         "(d['count'], [e['new'] for e in d['entries']])", "(3, ['0x000', '0x000'])"},
        {handle_imask_trace, R"({"cmd":"imask_trace","count":999999})", "d['count'] <= 4096",
         "True"},
        {handle_evcb_walk_stats, R"({"cmd":"evcb_walk_stats"})",
         "(d['total'], d['entry_count'], d['exit_count'], d['unwound_count'], "
         "d['pending_active'], d['max_entries'])",
         "(0, 0, 0, 0, 0, 32)"},
    });
}

// The event-walk ring exists only once a server has started (here: its allocation alone), at a
// size PSX_DEBUG_RING_SHIFT lowers; the interrupt rings nothing empties, asked in a fresh process.
TEST(SioInterruptCommandsFresh, RingsBeforeAndAfterTheServerMakesThem) {
    expect_fresh_process_reply(handle_evcb_walk_dump, R"({"cmd":"evcb_walk_dump"})",
                               "{\"id\":7,\"ok\":false,\"error\":\"evcb ring not allocated\"}\n");
    expect_fresh_process_reply(handle_evcb_walk_dump, R"({"cmd":"evcb_walk_dump","count":3})",
                               "{\"id\":7,\"ok\":true,\"total\":0,\"entry_count\":0,"
                               "\"exit_count\":0,\"shown\":0,\"snapshots\":[\n]}\n\n",
                               [] {
                                   setenv("PSX_DEBUG_RING_SHIFT", "8", 1);
                                   evcb_ring_allocate();
                               });
    expect_fresh_process_reply(handle_evcb_walk_stats, R"({"cmd":"evcb_walk_stats"})",
                               "{\"id\":7,\"ok\":true,\"total\":0,\"entry_count\":0,"
                               "\"exit_count\":0,\"unwound_count\":0,\"pending_active\":0,"
                               "\"ring_cap\":16,\"max_entries\":32}\n\n",
                               [] {
                                   setenv("PSX_DEBUG_RING_SHIFT", "8", 1);
                                   evcb_ring_allocate();
                               });
    expect_fresh_process_reply(handle_sio_irq_dump, R"({"cmd":"sio_irq_dump","count":0})",
                               "{\"id\":7,\"ok\":true,\"total\":0,\"shown\":0,\"src_filter\":-1,"
                               "\"entries\":[\n],\"emitted\":0}\n\n");
    expect_fresh_process_reply(handle_imask_trace, R"({"cmd":"imask_trace"})",
                               "{\"id\":7,\"ok\":true,\"bit7_sets\":0,\"bit7_clears\":0,"
                               "\"total\":0,\"count\":0,\"entries\":[\n]}\n\n");
}

} // namespace
