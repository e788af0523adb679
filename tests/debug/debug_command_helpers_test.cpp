// The shared pieces of the debug commands: the PNG writer (read back by Python's zlib and by
// ImageMagick when installed), the word-array writer, the card-transaction object, the key
// readers and the two request parsers.
#include "debug/card_txn_json.h"
#include "debug/debug_command_helpers.h"
#include "debug/debug_server_reply.h"
#include "debug/json_request.h"
#include "debug/png_writer.h"
#include "tests/debug/child_process.h"
#include "tests/debug/command_golden.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

class DebugCommandHelpers : public TempDirTest {};

std::string collect(void (*emit)()) {
    debug_server_reply_begin();
    emit();
    size_t n = 0;
    const char* text = debug_server_reply_end(&n);
    return std::string(text, n);
}

TEST_F(DebugCommandHelpers, PngDecodesWithPythonsZlibAndSplitsStoredBlocks) {
    struct Case {
        uint32_t w, h;
        const char* expect;
    };
    // Filtered sizes: 4 bytes; exactly 65,535 (771 rows of 85 bytes) in one block; 65,536 (4,096
    // rows of 16 bytes) in two; a larger picture over several full blocks.
    const Case cases[] = {
        {1, 1, "ok 1x1 blocks=4/1"},
        {28, 771, "ok 28x771 blocks=65535/1"},
        {5, 4096, "ok 5x4096 blocks=65535/0,1/1"},
        {320, 240, "ok 320x240 blocks=65535/0,65535/0,65535/0,34035/1"},
    };
    const bool have_identify = std::system("identify -version > /dev/null 2>&1") == 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expect);
        std::vector<uint8_t> pixels(size_t(c.w) * c.h * 3);
        uint32_t x = 0x12345678u ^ c.w;
        for (uint8_t& p : pixels) {
            x = x * 1664525u + 1013904223u;
            p = uint8_t(x >> 24);
        }
        std::ofstream("pixels.raw", std::ios::binary)
            .write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size()));
        FILE* f = std::fopen("shot.png", "wb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(png_write_rgb(f, pixels.data(), c.w, c.h), 1);
        std::fclose(f);
        EXPECT_EQ(run_command(CORVANE_PYTHON " " CORVANE_SOURCE_DIR
                                             "/tests/debug/check_png.py shot.png "
                                             "pixels.raw"),
                  std::string(c.expect) + "\n");
        if (have_identify) {
            EXPECT_EQ(run_command("identify -format '%w %h %z' shot.png 2>&1"),
                      std::to_string(c.w) + " " + std::to_string(c.h) + " 8");
        }
    }
}

TEST_F(DebugCommandHelpers, WordArrayStopsShortOfTheBufferEnd) {
    const uint32_t words[] = {0x80010000u, 0x1F801070u, 0xDEADBEEFu};
    struct Case {
        uint64_t size;
        uint32_t count;
        const char* text;
    };
    const Case cases[] = {
        {64, 0, "[]"},
        {64, 3, "[\"0x80010000\",\"0x1F801070\",\"0xDEADBEEF\"]"},
        // A word goes in only while the position is below size - 16.
        {40, 3, "[\"0x80010000\",\"0x1F801070\"]"},
        {20, 3, "[\"0x80010000\"]"},
    };
    for (const Case& c : cases) {
        char buf[128];
        uint64_t pos = 0;
        append_word_array(buf, c.size, &pos, words, c.count);
        EXPECT_EQ(std::string(buf, pos), c.text) << c.size;
        EXPECT_EQ(pos, std::strlen(c.text));
    }
}

SioCardTxn s_txn;

TEST_F(DebugCommandHelpers, CardTransactionIsOneObjectOverSeveralPieces) {
    s_txn = SioCardTxn{};
    s_txn.seq = 9;
    s_txn.slot = 1;
    s_txn.cmd = 0x52;
    s_txn.sector = 0x3F;
    s_txn.select_acks = 2;
    s_txn.byte_seq_open = 100;
    s_txn.byte_seq_last = 240;
    s_txn.func_open = 0x80012340;
    s_txn.func_close = 0x80056780;
    s_txn.close_state = 3;
    s_txn.close_reason = 1;
    s_txn.byte_count = 3;
    const uint8_t tx[] = {0x81, 0x52, 0x00}, rx[] = {0xFF, 0x08, 0x5A};
    std::memcpy(s_txn.sent, tx, 3);
    std::memcpy(s_txn.received, rx, 3);
    EXPECT_EQ(collect([] { emit_card_txn_json(&s_txn, 1); }),
              "{\"txn_seq\":9,\"slot\":1,\"cmd\":\"0x52\",\"sector\":\"0x003F\",\"bytes\":3,"
              "\"acks\":2,\"start_byte_seq\":100,\"end_byte_seq\":240,\"start_func\":"
              "\"0x80012340\",\"end_func\":\"0x80056780\",\"end_reason\":\"success\","
              "\"terminal_state\":3,\"live\":true,\"tx\":[\n\"0x81\"\n,\n\"0x52\"\n,\n\"0x00\"\n"
              "],\"rx\":[\n\"0xFF\"\n,\n\"0x08\"\n,\n\"0x5A\"\n]}\n");
    s_txn.byte_count = 0;
    s_txn.close_reason = 9;
    const std::string empty = collect([] { emit_card_txn_json(&s_txn, 0); });
    std::string joined;
    for (char c : empty)
        if (c != '\n') joined.push_back(c);
    EXPECT_NE(joined.find("\"end_reason\":\"unknown\",\"terminal_state\":3,\"live\":false,"
                          "\"tx\":[],\"rx\":[]}"),
              std::string::npos)
        << joined;
    EXPECT_EQ(python_reads_all({joined}), "1");
    const char* const names[] = {"open",       "success",       "abort_reselect", "abort_reset",
                                 "abort_slot", "abort_bad_cmd", "abort_other",    "unknown"};
    for (unsigned r = 0; r < 8; ++r)
        EXPECT_STREQ(card_txn_end_reason_name(r), names[r]);
}

TEST_F(DebugCommandHelpers, KeysAreReadByTheRequestConventions) {
    struct Case {
        const char* line;
        int32_t count; // count key "n", default 16, maximum 1024
        int32_t integer;
        int has_integer;
        uint32_t addr;
        int has_addr;
    };
    const Case cases[] = {
        {R"({"n":5,"v":-7,"a":"80010000"})", 5, -7, 1, 0x80010000u, 1},
        {R"({"n":0,"v":"0x10","a":"0x1F801070"})", 1, 16, 1, 0x1F801070u, 1},
        // C long values beyond 32 bits clamp instead of wrapping; an address beyond 32 bits,
        // or one that is no number, is refused (-1) rather than taken for another.
        {R"({"n":99999999999,"v":4294967297,"a":4294967297})", 1024, INT32_MAX, 1, 0, -1},
        {R"({"n":-99999999999,"v":-4294967297})", 1, INT32_MIN, 1, 0, 0},
        {R"({"n":"many","v":true,"a":100})", 16, 0, 0, 100, 1},
        {R"({"a":"123456789ABCDEF0"})", 16, 0, 0, 0, -1},
        {R"({"a":"zzz"})", 16, 0, 0, 0, -1},
        {R"({"a":"12zz"})", 16, 0, 0, 0, -1},
        {R"({"a":"-1"})", 16, 0, 0, 0, -1},
        {R"({"a":""})", 16, 0, 0, 0, -1},
        {R"({"a":"0x"})", 16, 0, 0, 0, -1},
        {R"({"a":"0000000000FFFFFFFF"})", 16, 0, 0, 0xFFFFFFFFu, 1},
        {R"({})", 16, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(debug_key_count(c.line, "n", 16, 1024), c.count);
        int32_t v = 0;
        EXPECT_EQ(debug_key_int(c.line, "v", &v), c.has_integer);
        EXPECT_EQ(v, c.integer);
        uint32_t a = 0;
        EXPECT_EQ(debug_key_addr(c.line, "a", &a, 32), c.has_addr);
        EXPECT_EQ(a, c.addr);
    }
    uint64_t seq = 0;
    EXPECT_EQ(debug_key_seq(R"({"s":"0x10000000000"})", "s", &seq), 1);
    EXPECT_EQ(seq, 0x10000000000ull);
}

// A size that is no number is refused by name before any command runs; whole integers in every
// form the key readers take still reach the command.
TEST_F(DebugCommandHelpers, SizesThatAreNoNumberAreRefused) {
    expect_golden({
        {R"({"id":3,"cmd":"read_ram","addr":"0x80000000","len":"ten"})",
         R"({"id":3,"ok":false,"error":"bad len: not a number"})"},
        {R"({"id":4,"cmd":"read_ram","addr":"0x80000000","len":true})",
         R"({"id":4,"ok":false,"error":"bad len: not a number"})"},
        {R"({"id":5,"cmd":"read_ram","addr":"0x80000000","len":1.5})",
         R"({"id":5,"ok":false,"error":"bad len: not a number"})"},
        {R"({"id":6,"cmd":"read_ram","addr":"0x80000000","len":""})",
         R"({"id":6,"ok":false,"error":"bad len: not a number"})"},
        {R"({"id":7,"cmd":"event_ring_tail","count":"12abc"})",
         R"({"id":7,"ok":false,"error":"bad count: not a number"})"},
        {R"({"id":8,"cmd":"event_ring_tail","count":null})",
         R"({"id":8,"ok":false,"error":"bad count: not a number"})"},
    });
    EXPECT_EQ(
        serve_request(R"({"id":10,"cmd":"ping","note":"count"})").rfind(R"({"id":10,"ok":true)", 0),
        0u)
        << "a value that spells a size's name is no size";
    for (const char* len : {"2", "\"2\"", "0x2", "\"0x2\"", "-1"}) {
        const std::string reply = serve_request(
            std::string(R"({"id":9,"cmd":"read_ram","addr":"0x80000000","len":)") + len + "}");
        EXPECT_EQ(reply.rfind(R"({"id":9,"ok":true)", 0), 0u) << len << ": " << reply;
    }
}

TEST_F(DebugCommandHelpers, FunctionTraceDumpKeys) {
    uint64_t lo = 1, hi = 1;
    uint32_t alo = 1, ahi = 1;
    int count = 0;
    EXPECT_EQ(fn_dump_parse("{}", &lo, &hi, &alo, &ahi, &count), 256);
    EXPECT_EQ(lo, 0u);
    EXPECT_EQ(hi, 0u);
    EXPECT_EQ(alo, 0u);
    EXPECT_EQ(ahi, 0xFFFFFFFFu);
    EXPECT_EQ(count, 256);
    EXPECT_EQ(fn_dump_parse(R"({"count":0})", &lo, &hi, &alo, &ahi, &count), 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(fn_dump_parse(R"({"count":5000,"seq_lo":"12","seq_hi":99,"addr_lo":"80010000",)"
                            R"("addr_hi":"0x80020000"})",
                            &lo, &hi, &alo, &ahi, &count),
              5000);
    EXPECT_EQ(count, 2048);
    EXPECT_EQ(lo, 12u);
    EXPECT_EQ(hi, 99u);
    EXPECT_EQ(alo, 0x80010000u);
    EXPECT_EQ(ahi, 0x80020000u);
}

TEST_F(DebugCommandHelpers, TraceRangeLists) {
    struct Case {
        const char* text;
        int max;
        int result;
        std::vector<DebugTraceRange> ranges;
    };
    const Case cases[] = {
        {"0x80010000,0x80020000; 0x1F800000,0x1F800400",
         8,
         2,
         {{0x00010000, 0x00020000}, {0x1F800000, 0x1F800400}}},
        {"  16 , 0x20 ;0x30,0x40", 8, 2, {{16, 32}, {48, 64}}},
        {"   ", 8, 0, {}},
        {"0x100,0x100", 8, -1, {}},
        {"0x200,0x100", 8, -1, {}},
        {"1,2;3,4;5,6", 2, -2, {{1, 2}, {3, 4}}},
        {"1,2;", 8, -1, {{1, 2}}},
        {"-1,2", 8, -1, {}},
        {"1,0x1FFFFFFFF", 8, -1, {}},
        {"1 2", 8, -1, {}},
        {"x", 8, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DebugTraceRange got[8] = {};
        EXPECT_EQ(psx_debug_parse_trace_ranges(c.text, got, c.max), c.result);
        for (size_t i = 0; i < c.ranges.size(); ++i) {
            EXPECT_EQ(got[i].lo, c.ranges[i].lo) << i;
            EXPECT_EQ(got[i].hi, c.ranges[i].hi) << i;
        }
    }
    DebugTraceRange one[1];
    EXPECT_EQ(psx_debug_parse_trace_ranges(nullptr, one, 1), -1);
    EXPECT_EQ(psx_debug_parse_trace_ranges("1,2", nullptr, 1), -1);
    EXPECT_EQ(psx_debug_parse_trace_ranges("1,2", one, -1), -1);
}

} // namespace

// A reply of several lines that would pass the 64 MiB cap keeps the lines before the cut, takes
// no later one, and ends with a line saying it was cut; a reply within the cap gains nothing.
TEST_F(DebugCommandHelpers, AReplyPastTheCapEndsWithALineSayingSo) {
    const std::string pad(30u << 20, 'x');
    debug_server_reply_begin();
    for (int part = 1; part <= 3; ++part)
        debug_server_send_fmt("{\"id\":7,\"ok\":true,\"part\":%d,\"pad\":\"%s\"}", part,
                              pad.c_str());
    debug_server_send_line("{\"id\":7,\"ok\":true,\"part\":4}");
    EXPECT_TRUE(debug_server_reply_was_cut());
    debug_server_reply_end_cut(7);
    size_t n = 0;
    const char* text = debug_server_reply_end(&n);
    const std::string reply(text, n);
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = reply.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(reply.substr(at, end - at));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("{\"id\":7,\"ok\":true,\"part\":1,", 0), 0u);
    EXPECT_EQ(lines[1].rfind("{\"id\":7,\"ok\":true,\"part\":2,", 0), 0u);
    EXPECT_EQ(lines[2], "{\"id\":7,\"ok\":false,\"error\":\"reply cut at 64 MiB\"}");
    EXPECT_EQ(reply.size(), n);

    const std::string whole = collect([] {
        debug_server_send_line("{\"id\":8,\"ok\":true}");
        debug_server_reply_end_cut(8);
    });
    EXPECT_EQ(whole, "{\"id\":8,\"ok\":true}\n");
    EXPECT_FALSE(debug_server_reply_was_cut());
}
