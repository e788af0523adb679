// The machine, memory, trace, interpreter and kernel debug commands over seeded state: each
// reply against the one the protocol defines, and every reply line read by Python's json module.
#include "core/cpu/exception_entry.h"
#include "core/event_queue.h"
#include "core/layer_hooks.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "debug/debug_commands.h"
#include "debug/machine_commands.h"
#include "core/fntrace.h"
#include "trace/device_trace.h"
#include "core/session_values.h"
#include "tests/debug/machine_commands_fixture.h"
#include "tests/support/scoped_env.h"

#include <filesystem>

namespace {

namespace fs = std::filesystem;

uint32_t zero_reader(CPUState*, uint32_t) {
    return 0;
}

TEST_F(MachineCommandsTest, ParityAndDeviceTraces) {
    const Golden empty[] = {
        {handle_parity_dump, R"({"cmd":"parity_dump"})",
         "{\"id\":7,\"ok\":true,\"total\":0,\"armed\":0,\"frozen\":0,\"count\":0,"
         "\"entries\":[],\"emitted\":0}\n\n"},
        {handle_devtrace_dump, R"({"cmd":"devtrace_dump"})",
         "{\"id\":7,\"ok\":true,\"total\":0,\"armed\":0,\"count\":0,\"events\":[],"
         "\"emitted\":0}\n\n"},
        // An "arm" other than 0 or 1 changes nothing.
        {handle_parity_ctl, R"({"cmd":"parity_ctl","arm":5})",
         "{\"id\":7,\"ok\":true,\"armed\":0,\"frozen\":0,\"total\":0}\n\n"},
        {handle_devtrace_ctl, R"({"cmd":"devtrace_ctl","arm":1})",
         "{\"id\":7,\"ok\":true,\"armed\":1,\"total\":0}\n\n"},
    };
    check(empty, std::size(empty));

    parity_trace_arm(1);
    for (int i = 0; i < 10; ++i)
        parity_trace_record(PARITY_EVENT_FUNCTION_ENTRY, 0x80010000, 0x80020000, 0x801FFF00,
                            0x80010000, zero_reader, &cpu, parity_host_cycle(),
                            parity_host_frame());
    for (int i = 0; i < 3; ++i)
        parity_trace_record(PARITY_EVENT_YIELD, 0x80030000, 0, 0, 0, zero_reader, &cpu,
                            parity_host_cycle(), parity_host_frame());
    const PyCase cases[] = {
        {R"({"cmd":"parity_dump"})", "13 13 [1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1]"},
        // A run of equal dispatches collapses into its last entry; yields never do.
        {R"({"cmd":"parity_dump","transitions":1})", "13 4 [10, 1, 1, 1]"},
        {R"({"cmd":"parity_dump","transitions":1,"count":"2"})", "2 2 [1, 1]"},
        {R"({"cmd":"parity_dump","count":99999999999})", "13 13 [1, 1, 1, 1, 1, 1, 1, 1, 1, 1, "
                                                         "1, 1, 1]"},
    };
    check_py(handle_parity_dump, cases,
             "d['count'], d['emitted'], [e['reps'] for e in "
             "d['entries']]");
    EXPECT_EQ(py_json("reply.json", "d['entries'][9]['seq'], d['entries'][9]['kind'], "
                                    "d['entries'][10]['kind'], d['entries'][9]['target'], "
                                    "len(d['entries'][0]['wwcy'])"),
              "9 dispatch yield 0x80010000 6");
    // Reset first, then arm.
    EXPECT_EQ(serve(handle_parity_ctl, R"({"reset":1,"arm":1})"),
              "{\"id\":7,\"ok\":true,\"armed\":1,\"frozen\":0,\"total\":0}\n\n");

    for (uint32_t source : {2u, 0u, 2u, 4u})
        device_trace_note(source, 0x10 + source, parity_host_cycle(), parity_host_frame());
    const PyCase device[] = {
        {R"({"cmd":"devtrace_dump"})", "4 4 ['cdrom', 'vblank', 'cdrom', 'timer0']"},
        {R"({"cmd":"devtrace_dump","src":2})", "4 2 ['cdrom', 'cdrom']"},
        {R"({"cmd":"devtrace_dump","cyc_lo":1000})", "4 0 []"},
        {R"({"cmd":"devtrace_dump","cyc_hi":"0"})", "4 0 []"},
        {R"({"cmd":"devtrace_dump","count":2})", "2 2 ['cdrom', 'timer0']"},
    };
    check_py(handle_devtrace_dump, device,
             "d['count'], d['emitted'], [e['src'] for e in "
             "d['events']]");
    EXPECT_EQ(serve(handle_devtrace_ctl, R"({"reset":1,"arm":0})"),
              "{\"id\":7,\"ok\":true,\"armed\":0,\"total\":0}\n\n");
}

TEST_F(MachineCommandsTest, FrameRegistersAndMemory) {
    psx_write_word(0x80010000, 0x44332211);
    psx_write_byte(0x1000, 0xAB);
    psx_write_byte(0x1001, 0xCD);
    psx_set_frame_count(42);
    for (int r = 0; r < 32; ++r)
        cpu.gpr[r] = uint32_t(r) * 0x01010101u;
    cpu.hi = 0x11;
    cpu.lo = 0x22;
    cpu.cop0[12] = 0x40000401;
    cpu.cop0[13] = 0x400;
    cpu.cop0[14] = 0x80010010;
    cpu.pc = 0x80010020;
    i_stat = 0xD;
    i_mask = 0x5;
    std::string gpr;
    for (int r = 0; r < 32; ++r) {
        char word[16];
        std::snprintf(word, sizeof word, "%s\"0x%08X\"", r ? "," : "", r * 0x01010101u);
        gpr += word;
    }
    const Golden rows[] = {
        {handle_frame, R"({"cmd":"frame"})", "{\"id\":7,\"ok\":true,\"frame\":42}\n"},
        // A quoted address is hexadecimal, an unquoted one decimal.
        {handle_read_ram, R"({"cmd":"read_ram","addr":"80010000","len":4})",
         "{\"id\":7,\"ok\":true,\"addr\":\"0x80010000\",\"len\":4,\"hex\":\"11223344\"}\n"},
        {handle_read_ram, R"({"cmd":"dump_ram","addr":4096,"len":2})",
         "{\"id\":7,\"ok\":true,\"addr\":\"0x00001000\",\"len\":2,\"hex\":\"abcd\"}\n"},
        {handle_read_ram, R"({"cmd":"read_ram","addr":"0x80010000","len":0})",
         "{\"id\":7,\"ok\":true,\"addr\":\"0x80010000\",\"len\":1,\"hex\":\"11\"}\n"},
        {handle_read_ram, R"({"cmd":"read_ram","len":4})",
         "{\"id\":7,\"ok\":false,\"error\":\"missing addr\"}\n"},
        // Only the low byte of the value is written, through the bus.
        {handle_write_ram, R"({"cmd":"write_ram","addr":"80010001","val":"1FF"})",
         "{\"id\":7,\"ok\":true}\n"},
        {handle_write_ram, R"({"cmd":"write_ram","addr":4098,"val":239})",
         "{\"id\":7,\"ok\":true}\n"},
        {handle_write_ram, R"({"cmd":"write_ram","addr":"80010001"})",
         "{\"id\":7,\"ok\":false,\"error\":\"missing val\"}\n"},
        {handle_write_ram, R"({"cmd":"write_ram","val":"1"})",
         "{\"id\":7,\"ok\":false,\"error\":\"missing addr\"}\n"},
        {handle_read_ram, R"({"cmd":"read_ram","addr":"00001000","len":3})",
         "{\"id\":7,\"ok\":true,\"addr\":\"0x00001000\",\"len\":3,\"hex\":\"abcdef\"}\n"},
        {handle_mem_words, R"({"cmd":"mem_words","addr":"80010000","count":2})",
         "{\"id\":7,\"ok\":true,\"addr\":\"0x80010000\",\"words\":[\"0x4433FF11\","
         "\"0x00000000\"]}\n"},
        {handle_mem_words, R"({"cmd":"mem_words"})",
         "{\"id\":7,\"ok\":false,\"error\":\"missing addr\"}\n"},
        {handle_get_registers, R"({"cmd":"get_registers"})",
         "{\"id\":7,\"ok\":true,\"frame\":42,\"gpr\":[" + gpr +
             "],\"hi\":\"0x00000011\",\"lo\":\"0x00000022\",\"cop0_sr\":\"0x40000401\","
             "\"cop0_cause\":\"0x00000400\",\"cop0_epc\":\"0x80010010\",\"i_stat\":"
             "\"0x0000000D\",\"i_mask\":\"0x00000005\",\"pc\":\"0x80010020\"}\n"},
        // A negative frame disarms the record.
        {handle_record_frame, R"({"cmd":"record_frame","frame":-5})",
         "{\"id\":7,\"ok\":true,\"armed_frame\":-1,\"cur_frame\":42}\n"},
        {handle_record_frame, R"({"cmd":"record_frame","frame":"50"})",
         "{\"id\":7,\"ok\":true,\"armed_frame\":50,\"cur_frame\":42}\n"},
        {handle_record_frame_dump, R"({"cmd":"record_frame_dump"})",
         "{\"id\":7,\"ok\":true,\"frame\":50,\"total\":0,\"overflow\":0,\"offset\":0,"
         "\"entries\":[]}\n\n"},
        {handle_record_reads_dump, R"({"cmd":"record_reads_dump","offset":-3})",
         "{\"id\":7,\"ok\":true,\"frame\":50,\"total\":0,\"offset\":0,\"entries\":[]}\n\n"},
        {handle_frame_fingerprint, R"({"cmd":"frame_fingerprint"})",
         "{\"id\":7,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n\n"},
    };
    check(rows, std::size(rows));
    debug_server_set_cpu(nullptr);
    EXPECT_EQ(serve(handle_get_registers, "{}"), "{\"id\":7,\"ok\":false,\"error\":\"no cpu\"}\n");

    // The record keeps its read-watch window when re-armed; only word reads of RAM inside it
    // are recorded, and they are RAM reads, not I/O reads.
    debug_record_arm(-1, 0x1000, 0x1010);
    serve(handle_record_frame, R"({"frame":42})");
    psx_read_word(0x80001004);
    psx_read_word(0x80002000);
    serve(handle_record_frame_dump, "{}");
    EXPECT_EQ(py_json("reply.json", "d['total'], [(e['kind'], e['addr'], e['val']) for e in "
                                    "d['entries']]"),
              "1 [('ramr', '0x00001004', '0x00000000')]");
    serve(handle_record_frame_dump, R"({"kind":3})");
    EXPECT_EQ(py_json("reply.json", "d['total'], d['entries']"), "1 []");
    serve(handle_record_reads_dump, "{}");
    EXPECT_EQ(py_json("reply.json", "d['total'], d['entries']"), "1 []");
    debug_record_arm(-1, 0, 0);

    // Lengths and counts are bounded by guest RAM and the word list.
    serve(handle_read_ram, R"({"addr":"80000000","len":5000000})");
    EXPECT_EQ(py_json("reply.json", "d['len'], len(d['hex'])"), "2097152 4194304");
    serve(handle_mem_words, R"({"addr":"80000000","count":1000})");
    EXPECT_EQ(py_json("reply.json", "len(d['words'])"), "256");
}

// Generated code keeps no pc in the CPU record (it stays 0 there): a client asking at the
// poll a check point makes is told the check point's resume address, BIOS ROM or RAM; outside
// a check point the record's pc stands.
std::string s_polled_reply;

TEST_F(MachineCommandsTest, RegistersGiveTheCheckPointsPcWhereGeneratedCodeRuns) {
    const PsxDebugHooks saved = g_layer_hooks.debug;
    g_layer_hooks.debug.poll = [] {
        if (s_polled_reply.empty()) s_polled_reply = serve(handle_get_registers, "{}");
    };
    for (const uint32_t at : {0xBFC01230u, 0x80012340u}) {
        SCOPED_TRACE(at);
        cpu.pc = 0;
        cpu.cop0[12] = 0; // no interrupt is taken
        s_polled_reply.clear();
        for (uint32_t i = 0; i <= 2 * PSX_IRQ_MAINTENANCE_MASK + 2 && s_polled_reply.empty(); ++i)
            psx_check_interrupts_at(&cpu, at);
        ASSERT_FALSE(s_polled_reply.empty()) << "the check points polled the server";
        std::ofstream("reply.json") << s_polled_reply;
        char want[16];
        std::snprintf(want, sizeof want, "0x%08X", at);
        EXPECT_EQ(py_json("reply.json", "d['pc']"), want);
    }
    g_layer_hooks.debug = saved;
    cpu.pc = 0x80010020u;
    serve(handle_get_registers, "{}");
    EXPECT_EQ(py_json("reply.json", "d['pc']"), "0x80010020");
}

TEST_F(MachineCommandsTest, FingerprintsOfTheFramesStillHeld) {
    ScopedEnv history_only("PSX_DISPLAY_RING", "0");
    debug_frame_capture_start();
    for (int i = 0; i < 40000; ++i) { // each blank as the frontend runs it: counted, captured
        psx_frame_count_advance();
        debug_server_record_frame();
    }
    const PyCase cases[] = {
        // The oldest held first: frames 1..7,232 were overwritten.
        {R"({"count":3})", "40000 32768 [7233, 7234, 7235]"},
        {R"({"frame_lo":39998})", "40000 32768 [39998, 39999, 40000]"},
        {R"({"frame_lo":"7230","frame_hi":7234})", "40000 32768 [7233, 7234]"},
        {R"({"frame_hi":-7,"count":0})", "40000 32768 [7233]"},
    };
    check_py(handle_frame_fingerprint, cases,
             "d['total'], d['available'], [e['frame'] for e in "
             "d['entries']]");
    serve(handle_frame_fingerprint, R"({"count":100000})");
    EXPECT_EQ(py_json("reply.json", "len(d['entries']), d['entries'][-1]['frame']"), "32768 40000");
}

TEST_F(MachineCommandsTest, InterruptsAndTimers) {
    i_stat = 0xD;
    i_mask = 0x5;
    psx_write_word(0x1F8010F0, 0x07654321); // DPCR, through the bus
    cpu.cop0[12] = 0x00400401;
    const Golden rows[] = {
        {handle_irq_state, "{}",
         "{\"id\":7,\"ok\":true,\"i_stat\":\"0x0000000D\",\"i_mask\":\"0x00000005\","
         "\"pending\":\"0x00000005\",\"cop0_sr\":\"0x00400401\",\"IEc\":1,\"IM2\":1,\"BEV\":1,"
         "\"dpcr\":\"0x07654321\",\"dicr\":\"0x00000000\"}\n"},
    };
    check(rows, std::size(rows));
    debug_server_set_cpu(nullptr);
    serve(handle_irq_state, "{}");
    EXPECT_EQ(py_json("reply.json", "d['cop0_sr'], d['IEc'], d['IM2'], d['BEV'], d['pending']"),
              "0x00000000 0 0 0 0x00000005");
    // Nothing can interrupt with every line masked.
    i_mask = 0;
    serve(handle_cycles_to_next_event, "{}");
    EXPECT_EQ(py_json("reply.json", "d['timers'], d['cdrom'], d['dma'], d['sio']"),
              "4294967295 4294967295 4294967295 4294967295");
    // The queue in the order it falls due, an unscheduled entry without a cycle; ties go by
    // priority.
    psx_event_queue_reset();
    psx_event_schedule(PSX_EVENT_TIMERS, 5000);
    psx_event_schedule(PSX_EVENT_VBLANK, 600);
    psx_event_schedule(PSX_EVENT_DMA, 5000);
    serve(handle_cycles_to_next_event, "{}");
    EXPECT_EQ(py_json("reply.json", "[(e['name'], e['cycle']) for e in d['queue']]"),
              "[('vblank', 600), ('dma', 5000), ('timers', 5000), ('sio', None), ('cdrom', None)]");
    serve(handle_timers_state, "{}");
    EXPECT_EQ(py_json("reply.json", "[(t['ch'], t['counter'], t['mode'], t['irq_line']) for t in "
                                    "d['timers']]"),
              "[(0, 0, '0x0000', 0), (1, 0, '0x0000', 0), (2, 0, '0x0000', 0)]");
    serve(handle_vblank_rate, "{}");
    EXPECT_EQ(py_json("reply.json", "sorted(d)"),
              "['cycle_paced_raise', 'delivered', 'doff_cnt', 'doff_max', 'doff_min', "
              "'host_frames', 'host_frames_in_service', 'host_frames_ready', 'id', 'ok', "
              "'pollhack_raise']");
}

TEST_F(MachineCommandsTest, InterpreterLogsAndTheirFiles) {
    DirtyRamDebugLogs* const logs = dirty_ram_debug_logs();
    const Golden empty[] = {
        {handle_dirty_ram_unsupported, "{}",
         "{\"id\":7,\"ok\":true,\"aborts\":0,\"midblock\":0,\"entry\":\"0x00000000\","
         "\"entry_ra\":\"0x00000000\",\"entry_sp\":\"0x00000000\",\"entry_insns\":0,"
         "\"last_pc\":\"0x00000000\",\"last_insn\":\"0x00000000\",\"reason\":\"\"}\n\n"},
        {handle_dirty_block_log, "{}",
         "{\"id\":7,\"ok\":true,\"total\":0,\"available\":0,\"target_lo\":\"0x00000000\","
         "\"target_hi\":\"0xFFFFFFFF\",\"entries\":[],\"emitted\":0}\n\n"},
        {handle_dirty_flow_log, R"({"target_lo":"80010000","target_hi":4096})",
         "{\"id\":7,\"ok\":true,\"total\":0,\"available\":0,\"target_lo\":\"0x80010000\","
         "\"target_hi\":\"0x00001000\",\"entries\":[],\"emitted\":0}\n\n"},
        {handle_dirty_insn_log, R"({"pc_lo":"0x80010000","changed_only":1})",
         "{\"id\":7,\"ok\":true,\"total\":0,\"available\":0,\"pc_lo\":\"0x80010000\","
         "\"pc_hi\":\"0xFFFFFFFF\",\"changed_only\":1,\"entries\":[],\"emitted\":0}\n\n"},
        {handle_dirty_insn_dump_file, "{}",
         "{\"id\":7,\"ok\":true,\"file\":\"dirty_insn_log.json\",\"entries\":0}\n\n"},
        // A client's path is a plain file name in the diagnostics folder, nothing else.
        {handle_dirty_insn_dump_file, R"({"path":"../up.json"})",
         "{\"id\":7,\"ok\":false,\"error\":\"open failed\"}\n\n"},
        {handle_dirty_block_dump_file, R"({"path":"/tmp/abs.json"})",
         "{\"id\":7,\"ok\":false,\"error\":\"open failed\"}\n\n"},
    };
    check(empty, std::size(empty));
    std::ifstream file(dir() / "diagnostics/dirty_insn_log.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "[]\n");
    EXPECT_FALSE(fs::exists(dir() / "up.json"));

    logs->block_log = DirtyRamBlockLog{1, 0x80040000, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    logs->block_log_seq = 2;
    const Golden held[] = {
        // A record outside the range is available but not emitted; the file still gets it.
        {handle_dirty_block_log, R"({"target_hi":"80040000"})",
         "{\"id\":7,\"ok\":true,\"total\":2,\"available\":1,\"target_lo\":\"0x00000000\","
         "\"target_hi\":\"0x80040000\",\"entries\":[],\"emitted\":0}\n\n"},
        {handle_dirty_block_log, R"({"target_lo":"80040000"})",
         "{\"id\":7,\"ok\":true,\"total\":2,\"available\":1,\"target_lo\":\"0x80040000\","
         "\"target_hi\":\"0xFFFFFFFF\",\"entries\":[{\"seq\":1,\"target\":\"0x80040000\","
         "\"ra\":\"0x00000002\",\"a0\":\"0x00000003\",\"a1\":\"0x00000004\",\"a2\":"
         "\"0x00000005\",\"a3\":\"0x00000006\",\"sp\":\"0x0000000A\",\"t0\":\"0x00000007\","
         "\"t1\":\"0x00000008\",\"t2\":\"0x00000009\",\"frame\":11}],\"emitted\":1}\n\n"},
        {handle_dirty_block_dump_file, R"({"path":"blocks.json"})",
         "{\"id\":7,\"ok\":true,\"file\":\"blocks.json\",\"entries\":1}\n\n"},
    };
    check(held, std::size(held));
    EXPECT_EQ(py_json(dir() / "diagnostics/blocks.json", "list(d[0])[7:10], d[0]['sp']"),
              "['t0', 't1', 't2'] 0x0000000A");

    // A name the client gives comes back as valid JSON whatever bytes it holds: UTF-8 as it is,
    // a stray byte escaped.
    serve(handle_dirty_block_dump_file, "{\"path\":w\xc3\xa9ird\xff.json}");
    EXPECT_EQ(py_json("reply.json", "d['ok'], d['file'] == 'w\\u00e9ird\\xff.json'"), "True True");
    EXPECT_TRUE(fs::exists(dir() / "diagnostics/w\xc3\xa9ird\xff.json"));

    serve(handle_dirty_ram_stats, "{}");
    EXPECT_EQ(py_json("reply.json", "d['per_pc'], len(d['dirty_bitmap_words']), "
                                    "len(d['text_modified_bitmap_words']), "
                                    "len(d['text_diverged_bitmap_words'])"),
              "[] 16 16 16");
}

TEST_F(MachineCommandsTest, FunctionEntryTrace) {
    const Golden rows[] = {
        {handle_fntrace_dump, "{}",
         "{\"id\":7,\"ok\":true,\"total\":0,\"available\":0,\"seq_lo\":0,\"seq_hi\":0,"
         "\"target_lo\":\"0x00000000\",\"target_hi\":\"0xFFFFFFFF\",\"armed\":0,\"entries\":[],"
         "\"emitted\":0}\n\n"},
        {handle_fntrace_arm, "{}", "{\"id\":7,\"ok\":false,\"error\":\"missing target\"}\n"},
        {handle_fntrace_arm, R"({"target":"80010000"})",
         "{\"id\":7,\"ok\":true,\"target\":\"0x80010000\",\"armed\":1}\n"},
        {handle_fntrace_arm, R"({"target":"0x80010000"})",
         "{\"id\":7,\"ok\":true,\"target\":\"0x80010000\",\"armed\":1}\n"},
        {handle_fntrace_arm, R"({"target":"FFFFFFFF"})",
         "{\"id\":7,\"ok\":true,\"target\":\"0xFFFFFFFF\",\"armed\":1}\n"},
        {handle_fntrace_armed, "{}",
         "{\"id\":7,\"ok\":true,\"count\":1,\"targets\":[\"0x80010000\"]}\n"},
        {handle_fntrace_arm, R"({"target":0})", "{\"id\":7,\"ok\":true}\n"},
        {handle_fntrace_armed, "{}", "{\"id\":7,\"ok\":true,\"count\":0,\"targets\":[]}\n"},
    };
    check(rows, std::size(rows));
    for (uint32_t i = 1; i <= 33; ++i)
        fntrace_arm(0x80000000u + i * 4);
    EXPECT_EQ(fntrace_arm_count(), 32u);
    EXPECT_EQ(serve(handle_fntrace_arm_clear, "{}"), "{\"id\":7,\"ok\":true}\n");

    fntrace_arm(0x80010000);
    for (uint32_t i = 0; i < 10; ++i) {
        cpu.gpr[4] = i;
        fntrace_record(&cpu, 0x80010000);
    }
    const PyCase cases[] = {
        {R"({"count":3})", "0 0 [9, 8, 7]"},
        {R"({"seq_lo":2,"count":3})", "2 10 [2, 3, 4]"},
        {R"({"seq_lo":"5","seq_hi":0})", "5 10 [5, 6, 7, 8, 9]"},
        {R"({"seq_lo":8,"seq_hi":4})", "4 4 []"},
        {R"({"target_hi":"80010000"})", "0 0 []"},
    };
    check_py(handle_fntrace_dump, cases,
             "d['seq_lo'], d['seq_hi'], [e['seq'] for e in "
             "d['entries']]");
    EXPECT_EQ(py_json("reply.json", "d['total'], d['available'], d['armed']"), "10 10 1");
    EXPECT_EQ(serve(handle_fntrace_clear, "{}"), "{\"id\":7,\"ok\":true}\n");
    EXPECT_EQ(fntrace_state()->seq, 0u);

    // Past the ring's end (lowered to 16 entries) the oldest record still held is the first.
    fntrace_ring_set_capacity(16);
    for (uint32_t i = 0; i < 16 + 5; ++i)
        fntrace_record(&cpu, 0x80010000);
    serve(handle_fntrace_dump, R"({"seq_lo":0,"count":100})");
    EXPECT_EQ(py_json("reply.json", "d['total'], d['available'], d['seq_lo'], d['seq_hi'], "
                                    "[e['seq'] for e in d['entries']][:2], len(d['entries'])"),
              "21 16 5 21 [5, 6] 16");
}

TEST_F(MachineCommandsTest, KernelDispatchAndBios) {
    for (int i = 0; i < 5; ++i)
        psx_unknown_dispatch_record(0x80050000, 0, 0x80010000 + uint32_t(i), 1, 2,
                                    uint32_t(psx_frame_count()));
    for (int i = 0; i < 2; ++i)
        psx_unknown_dispatch_record(0xA0060000, 0, 0, 0, 0, uint32_t(psx_frame_count()));
    const std::string summary =
        "{\"id\":7,\"ok\":true,\"total\":7,\"unique\":2,\"summary\":[{\"phys\":\"0x00050000\","
        "\"count\":5},{\"phys\":\"0x00060000\",\"count\":2}]}\n\n";
    const Golden rows[] = {
        // A summary takes the counts and counts them again from the ring.
        {handle_unknown_dispatch_log, "{}", summary},
        {handle_unknown_dispatch_log, "{}", summary},
        {handle_unknown_dispatch_log, R"({"tail":2})",
         "{\"id\":7,\"ok\":true,\"total\":7,\"unique\":2,\"tail\":2,\"entries\":[{\"seq\":5,"
         "\"addr\":\"0xA0060000\",\"phys\":\"0x00060000\",\"ra\":\"0x00000000\",\"a0\":"
         "\"0x00000000\",\"a1\":\"0x00000000\",\"frame\":0},{\"seq\":6,\"addr\":\"0xA0060000\","
         "\"phys\":\"0x00060000\",\"ra\":\"0x00000000\",\"a0\":\"0x00000000\",\"a1\":"
         "\"0x00000000\",\"frame\":0}]}\n\n"},
        {handle_bioscall_dump, "{}",
         "{\"id\":7,\"ok\":true,\"total\":0,\"unique\":0,\"counts\":[]}\n\n"},
        {handle_hle_dump, R"({"tail":5})",
         "{\"id\":7,\"ok\":true,\"total\":0,\"start\":0,\"entries\":[],\"truncated\":0}\n\n"},
    };
    check(rows, std::size(rows));
    serve(handle_unknown_dispatch_log, R"({"tail":100000})");
    EXPECT_EQ(py_json("reply.json", "d['tail'], len(d['entries'])"), "7 7");

    psx_bioscall_record(0xB0, 3, 0x1000, 1, 2, 3, 4, 0x80010000);
    psx_bioscall_record(0xA0, 3, 0x2000, 0, 0, 0, 0, 0);
    psx_bioscall_record(0xB0, 5, 0x3000, 0, 0, 0, 0, 0);
    const PyCase calls[] = {
        {R"({"tail":10,"index":3})", "[('0x000000B0', 3), ('0x000000A0', 3)]"},
        {R"({"tail":10,"table":"0xB0"})", "[('0x000000B0', 3), ('0x000000B0', 5)]"},
        {R"({"tail":10,"table":176})", "[('0x000000B0', 3), ('0x000000B0', 5)]"},
        // Quoted text without a prefix reads as 0.
        {R"({"tail":10,"table":"B0"})", "[]"},
    };
    check_py(handle_bioscall_dump, calls, "[(e['table'], e['index']) for e in d['entries']]");
    serve(handle_bioscall_dump, R"({"index":3})");
    EXPECT_EQ(py_json("reply.json", "d['unique'], sorted((e['table'], e['count']) for e in "
                                    "d['counts'])"),
              "3 [('0x000000A0', 1), ('0x000000B0', 1)]");

    for (uint32_t i = 0; i < 20000; ++i) {
        cpu.gpr[9] = i % 2 ? 0x40 : 0x41;
        cpu.gpr[4] = i;
        bios_hle_dispatch(&cpu, 0xA0);
    }
    const PyCase hle[] = {
        {R"({"tail":10})", "20000 19990 10"},
        {R"({"tail":10,"since":0})", "20000 3616 16384"},
        {R"({"tail":10,"fn":64})", "20000 19990 5"},
    };
    check_py(handle_hle_dump, hle, "d['total'], d['start'], len(d['entries'])");
    serve(handle_hle_dump, R"({"tail":10,"fn":64})");
    EXPECT_EQ(py_json("reply.json", "{e['fn'] for e in d['entries']}"), "{'0x40'}");
    serve(handle_hle_dump, "{}");
    EXPECT_EQ(py_json("reply.json", "d['total'], type(d['backend']).__name__"), "20000 str");

    psx_bios()->image.image_wordsum = 0x12345678;
    serve(handle_bios_info, "{}");
    EXPECT_EQ(py_json("reply.json", "d['image_wordsum'], d['loaded_wordsum'] == "
                                    "'%08X' % " +
                                        std::to_string(memory_get_bios_checksum()) +
                                        ", d['match']"),
              "12345678 True 0");
    psx_bios()->image.image_wordsum = memory_get_bios_checksum();
    serve(handle_bios_info, "{}");
    EXPECT_EQ(py_json("reply.json", "d['match']"), "1");
}

} // namespace
