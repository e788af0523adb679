// The CD-ROM and DMA debug commands over seeded rings: windows, filters, clamps, wrap and the
// clears, each reply read by Python's json.
#include "core/dma_diagnostics.h"
#include "core/dma_internal.h"
#include "core/session_values.h"
#include "debug/device_commands.h"
#include "media/cdrom_diagnostics.h"
#include "media/cdrom_internal.h"
#include "tests/debug/device_command_golden.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cstring>

namespace {

class CdromCommandsTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        cdrom_trace_set_recording(1); // as the debug server's start sets it
        clear();
        saved_size_ = cdrom::g_cd.last_sector_size;
        saved_lba_ = cdrom::g_cd.last_sector_lba;
        std::memcpy(saved_buffer_, cdrom::g_cd.last_sector_buffer, sizeof saved_buffer_);
    }
    void TearDown() override {
        clear();
        cdrom_trace_set_recording(0);
        cdrom::g_cd.last_sector_size = saved_size_;
        cdrom::g_cd.last_sector_lba = saved_lba_;
        std::memcpy(cdrom::g_cd.last_sector_buffer, saved_buffer_, sizeof saved_buffer_);
        psx_set_frame_count(saved_frame_);
        TempDirTest::TearDown();
    }
    static void clear() {
        cdrom_debug_clear_trace();
        cdrom_debug_clear_command_history();
        cdrom_debug_clear_sector_history();
    }
    // Ten trace entries of frames 100 to 109, one of each named kind; four commands (executed,
    // queued, one of 20 parameters, one of an unknown kind) of frames 50 to 53; sectors of LBA
    // 16 to 22 whose bytes count up from their LBA; a last sector of 2,340 bytes.
    void seed() {
        const char kinds[] = "ACDFINORSW";
        for (int i = 0; i < 10; ++i) {
            psx_set_frame_count(100 + uint64_t(i));
            trace_cdrom(kinds[i], 0x1F801800 + i % 4, i, 1);
        }
        const uint8_t setloc[3] = {0x00, 0x02, 0x10};
        uint8_t many[20];
        for (int i = 0; i < 20; ++i)
            many[i] = uint8_t(i);
        psx_set_frame_count(50);
        record_command_history('C', 0x02, setloc, 3);
        psx_set_frame_count(51);
        record_command_history('Q', 0x01, nullptr, 0);
        psx_set_frame_count(52);
        record_command_history('C', 0x19, many, 20);
        psx_set_frame_count(53);
        record_command_history('Z', 0x0A, nullptr, 0);
        for (int lba = 16; lba <= 22; ++lba) {
            uint8_t bytes[128];
            for (int i = 0; i < 128; ++i)
                bytes[i] = uint8_t(lba + i);
            cdrom::diag_sector(lba, 2048, true, false, bytes);
        }
        cdrom::g_cd.last_sector_size = 2340;
        cdrom::g_cd.last_sector_lba = 22;
        for (int i = 0; i < 2340; ++i)
            cdrom::g_cd.last_sector_buffer[i] = uint8_t(i * 7);
    }
    uint64_t saved_frame_ = psx_frame_count();
    int32_t saved_size_ = 0, saved_lba_ = 0;
    uint8_t saved_buffer_[2340];
};

const std::string kSeqs = "[e['seq'] for e in d['entries']]";

TEST_F(CdromCommandsTest, WindowsFiltersAndClampsOverSeededRings) {
    seed();
    const auto trace = handle_cdrom_trace_dump, sectors = handle_cdrom_sector_history,
               commands = handle_cdrom_command_history, dump = handle_cdrom_sector_dump;
    expect_golden_replies({
        // The trace: the newest "count" entries, oldest first.
        {trace, R"({"cmd":"cdrom_trace_dump","count":4})",
         "(d['id'], d['total'], d['oldest'], d['emitted'], " + kSeqs + ")",
         "(7, 10, 0, 4, [6, 7, 8, 9])"},
        {trace, R"({"cmd":"cdrom_trace_dump"})", "[e['kind'] for e in d['entries']]",
         "['xa_audio', 'cmd', 'dma', 'fire_irq', 'set_irq', 'init', 'overwrite', 'read', "
         "'sector', 'write']"},
        {trace, R"({"cmd":"cdrom_trace_dump","frame_lo":103,"frame_hi":105})", kSeqs, "[3, 4, 5]"},
        {trace, R"({"cmd":"cdrom_trace_dump","frame_lo":100,"frame_hi":99})",
         "(d['emitted'], d['entries'])", "(0, [])"},
        {trace, R"({"cmd":"cdrom_trace_dump","count":0})", kSeqs, "[9]"},
        {trace, R"({"cmd":"cdrom_trace_dump","count":99999999999})", "len(d['entries'])", "10"},
        {trace, R"({"cmd":"cdrom_trace_dump","count":"2"})",
         "[(e['addr'], e['val'], e['w'], e['frame']) for e in d['entries']]",
         "[('0x1F801800', '0x00000008', 1, 108), ('0x1F801801', '0x00000009', 1, 109)]"},
        // The sector history: newest first; "lba" by the hexadecimal key rule.
        {sectors, R"({"cmd":"cdrom_sector_history","count":4})",
         "(d['total'], " + kSeqs + ", [e['lba'] for e in d['entries']])",
         "(7, [6, 5, 4, 3], [22, 21, 20, 19])"},
        {sectors, R"({"cmd":"cdrom_sector_history","lba":"0x10"})", kSeqs, "[0]"},
        {sectors, R"({"cmd":"cdrom_sector_history","lba":16})", kSeqs, "[0]"},
        {sectors, R"({"cmd":"cdrom_sector_history","lba":"16"})", kSeqs, "[6]"},
        {sectors, R"({"cmd":"cdrom_sector_history","lba":-1})", "d['emitted']", "7"},
        {sectors, R"({"cmd":"cdrom_sector_history","count":1})",
         "[(e['bytes_len'], len(e['hex']), e['hex'][:8], e['size'], e['data_delivered']) "
         "for e in d['entries']]",
         "[(128, 256, '16171819', 2048, 1)]"},
        // The command history: newest first, parameters as sent (at most 16).
        {commands, R"({"cmd":"cdrom_command_history"})",
         "[(e['kind'], e['cmd'], e['param_count'], len(e['params'])) for e in d['entries']]",
         "[('unknown', '0x0A', 0, 0), ('exec', '0x19', 16, 16), ('queued', '0x01', 0, 0), "
         "('exec', '0x02', 3, 3)]"},
        {commands, R"({"cmd":"cdrom_command_history","count":1,"frame_hi":50})",
         "[(e['seq'], e['frame'], e['params']) for e in d['entries']]",
         "[(0, 50, ['0x00', '0x02', '0x10'])]"},
        {commands, R"({"cmd":"cdrom_command_history","frame_lo":51,"frame_hi":52})", kSeqs,
         "[2, 1]"},
        // The last sector's bytes: lower-case hexadecimal, cut at the sector's end.
        {dump, R"({"cmd":"cdrom_sector_dump"})",
         "(d['offset'], d['len'], len(d['hex']), d['hex'][:8], d['last']['lba'], "
         "d['last']['size'])",
         "(0, 128, 256, '00070e15', 22, 2340)"},
        {dump, R"({"cmd":"cdrom_sector_dump","offset":2300,"len":100})",
         "(d['offset'], d['len'], d['hex'][:2])", "(2300, 40, 'e4')"},
        {dump, R"({"cmd":"cdrom_sector_dump","offset":5000})", "(d['len'], d['hex'])", "(0, '')"},
        {dump, R"({"cmd":"cdrom_sector_dump","len":5000})", "(d['len'], len(d['hex']))",
         "(2340, 4680)"},
        {dump, R"({"cmd":"cdrom_sector_dump","offset":-7,"len":1})", "(d['offset'], d['hex'])",
         "(0, '00')"},
        {handle_cdrom_state, R"({"cmd":"cdrom_state"})",
         "(d['seq'], list(d)[:6], sorted(d['pending']), sorted(d['last_sector']), d['i_stat'][:2])",
         "(10, ['id', 'ok', 'seq', 'has_disc', 'index', 'stat'], ['active', 'cmd', 'delay', "
         "'phase'], ['frame', 'have_raw', 'lba', 'mode', 'size'], '0x')"},
        // The clears empty their ring and its total.
        {handle_cdrom_trace_clear, R"({"cmd":"cdrom_trace_clear"})", "",
         "{\"id\":7,\"ok\":true}\n"},
        {trace, R"({"cmd":"cdrom_trace_dump"})", "",
         "{\"id\":7,\"ok\":true,\"total\":0,\"oldest\":0,\"entries\":[],\"emitted\":0}\n"},
        {handle_cdrom_sector_history_clear, R"({"cmd":"cdrom_sector_history_clear"})", "",
         "{\"id\":7,\"ok\":true}\n"},
        {sectors, R"({"cmd":"cdrom_sector_history"})", "(d['total'], d['entries'])", "(0, [])"},
        {handle_cdrom_command_history_clear, R"({"cmd":"cdrom_command_history_clear"})", "",
         "{\"id\":7,\"ok\":true}\n"},
        {commands, R"({"cmd":"cdrom_command_history"})", "(d['total'], d['entries'])", "(0, [])"},
    });
}

TEST_F(CdromCommandsTest, TraceWindowSkipsOverwrittenSlots) {
    for (int i = 0; i < CDROM_TRACE_ENTRIES + 10; ++i)
        trace_cdrom('R', 0x1F801800, i, 1);
    expect_golden_replies({
        {handle_cdrom_trace_dump, R"({"cmd":"cdrom_trace_dump","count":3})",
         "(d['total'], d['oldest'], " + kSeqs + ")", "(65546, 10, [65543, 65544, 65545])"},
    });
}

class DmaCommandsTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        dma_debug_clear_trace();
        dma_debug_clear_cdrom_history();
    }
    void TearDown() override {
        dma_debug_clear_trace();
        dma_debug_clear_cdrom_history();
        psx_set_frame_count(saved_frame_);
        TempDirTest::TearDown();
    }
    // Transfer n moves words[n] words, 0x1000 * n + i each, in frame 1000 + n, noted in blocks
    // of 1, 2, ... 7 words in turn (the channel notes each block it takes).
    static void transfers(const std::vector<uint32_t>& words) {
        for (size_t n = 0; n < words.size(); ++n) {
            psx_set_frame_count(1000 + n);
            dma_detail::history_open();
            std::vector<uint32_t> all(words[n]);
            for (uint32_t i = 0; i < words[n]; ++i)
                all[i] = uint32_t(0x1000 * n + i);
            for (uint32_t at = 0, block = 1; at < words[n]; at += block, block = block % 7 + 1)
                dma_detail::history_note_words(all.data() + at, std::min(block, words[n] - at));
            dma_detail::history_close(true, 0x80100000);
        }
    }
    uint64_t saved_frame_ = psx_frame_count();
};

TEST_F(DmaCommandsTest, TraceWindowAndStateOverSeededRings) {
    for (int i = 0; i < 20000; ++i)
        dma_detail::trace_start(i % 7, uint32_t(i));
    dma_detail::trace_complete(3, 0, 0);
    dma_detail::trace_dicr_write(0x00800000, 0xFFFFFFFF, 0, 0);
    const auto dump = handle_dma_trace_dump;
    expect_golden_replies({
        {dump, R"({"cmd":"dma_trace_dump","count":5})",
         "(d['total'], d['oldest'], " + kSeqs + ", [e['kind'] for e in d['entries']])",
         "(20002, 3618, [19997, 19998, 19999, 20000, 20001], ['start', 'start', 'start', "
         "'complete', 'write'])"},
        {dump, R"({"cmd":"dma_trace_dump","count":3})",
         "[(e['ch'], e['words']) for e in d['entries']]", "[(0, 19999), (3, 0), (4294967295, 0)]"},
        {dump, R"({"cmd":"dma_trace_dump","count":-4})", "len(d['entries'])", "1"},
        {dump, R"({"cmd":"dma_trace_dump","count":1000000})", "d['emitted']", "16384"},
        {handle_dma_state, R"({"cmd":"dma_state"})",
         "([c['ch'] for c in d['channels']], sorted(d['channels'][0]))",
         "([0, 1, 2, 3, 4, 5, 6], ['active', 'bcr', 'ch', 'chcr', 'cycles_accum', 'madr', "
         "'remaining_words'])"},
        {handle_dma_trace_clear, R"({"cmd":"dma_trace_clear"})", "", "{\"id\":7,\"ok\":true}\n"},
        {dump, R"({"cmd":"dma_trace_dump"})", "",
         "{\"id\":7,\"ok\":true,\"total\":0,\"oldest\":0,\"entries\":[],\"emitted\":0}\n"},
    });
}

TEST_F(DmaCommandsTest, CdromHistoryShowsTheOldestOrTheNewestTransfers) {
    std::vector<uint32_t> words(100, 2);
    words[0] = 3;
    words[1] = 0;
    words[2] = 20;
    transfers(words);
    const auto history = handle_dma_cdrom_history;
    expect_golden_replies({
        {history, R"({"cmd":"dma_cdrom_history","count":10})", kSeqs,
         "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9]"},
        {history, R"({"cmd":"dma_cdrom_history","count":10,"newest":1})", kSeqs,
         "[90, 91, 92, 93, 94, 95, 96, 97, 98, 99]"},
        {history, R"({"cmd":"dma_cdrom_history","count":3})",
         "[(e['moved_words'], e['first_words'], e['last_words']) for e in d['entries'][:2]]",
         "[(3, ['0x00000000', '0x00000001', '0x00000002'], ['0x00000000', '0x00000001', "
         "'0x00000002']), (0, [], [])]"},
        {history, R"({"cmd":"dma_cdrom_history","count":3})",
         "[(len(e['first_words']), e['first_words'][0], e['last_words'][0], "
         "e['last_words'][-1]) for e in d['entries'][2:]]",
         "[(16, '0x00002000', '0x00002004', '0x00002013')]"},
        {history, R"({"cmd":"dma_cdrom_history","frame_lo":1050,"frame_hi":1052})",
         "(" + kSeqs + ", [e['frame_start'] for e in d['entries']])",
         "([50, 51, 52], [1050, 1051, 1052])"},
        {history, R"({"cmd":"dma_cdrom_history","count":0,"newest":1})", kSeqs, "[99]"},
    });
}

} // namespace
