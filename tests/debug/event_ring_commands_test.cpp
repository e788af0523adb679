// The event-ring debug commands as a client sees them: one reply line each, parsed with
// Python's json module; and the request key readers they use.
#include "debug/debug_server_reply.h"
#include "trace/diagnostics_files.h"
#include "core/event_record.h"
#include "debug/event_ring_commands.h"
#include "debug/json_request.h"
#include "tests/debug/child_process.h"
#include "tests/support/temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

// The base class sets up first because dir() is needed for the dump folder, and it is torn down
// last, after the dump folder setting has been withdrawn. The ring is shared by the whole process,
// so it is emptied on both sides of a test.
class EventRingCommandsTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        event_ring_clear();
        debug_diagnostics_set_dir(dir().c_str()); // dumps land in the test's folder
    }
    void TearDown() override {
        debug_diagnostics_set_dir(nullptr);
        event_ring_clear();
        TempDirTest::TearDown();
    }
    // Serves one command and keeps its reply in reply.json (without the final line feed).
    static std::string serve(void (*handler)(int, const char*), const std::string& line) {
        // The handler has to run between begin and end, since output sent outside that pair is not
        // collected.
        debug_server_reply_begin();
        handler(7, line.c_str());
        size_t n = 0;
        const char* text = debug_server_reply_end(&n);
        std::string reply(text, n);
        // The question mark stands in for an empty reply, which then fails the check without
        // back() being called on an empty string.
        EXPECT_EQ(reply.empty() ? '?' : reply.back(), '\n');
        if (!reply.empty()) reply.pop_back();
        EXPECT_EQ(reply.find('\n'), std::string::npos) << "one line";
        // The unnamed stream is destroyed at the end of this statement, so the file is complete
        // before Python reads it.
        std::ofstream("reply.json") << reply;
        return reply;
    }
};

// Numbering starts at 0, so after 5000 records the newest is 4999. Each case must end there,
// whatever its count, because a tail is cut at its old end.
TEST_F(EventRingCommandsTest, TailClampsItsCount) {
    for (int i = 0; i < 5000; ++i)
        event_ring_record(EVENT_RING_ENQ, 1);
    struct Case {
        const char* request;
        const char* expect; // (ok, events, newest seq)
    };
    // A missing or unreadable count means 64. Numbers below 1 are raised to 1 and those above 4000
    // lowered to 4000, while a quoted "16" works like a bare one.
    const Case cases[] = {
        {R"({"id":7,"cmd":"event_ring_tail"})", "(7, True, 64, 4999)"},
        {R"({"id":7,"cmd":"event_ring_tail","n":0})", "(7, True, 1, 4999)"},
        {R"({"id":7,"cmd":"event_ring_tail","n":-3})", "(7, True, 1, 4999)"},
        {R"({"id":7,"cmd":"event_ring_tail","n":"16"})", "(7, True, 16, 4999)"},
        {R"({"id":7,"cmd":"event_ring_tail","n":100000})", "(7, True, 4000, 4999)"},
        {R"({"id":7,"cmd":"event_ring_tail","n":"many"})", "(7, True, 64, 4999)"},
    };
    for (const Case& c : cases) {
        serve(handle_event_ring_tail, c.request);
        EXPECT_EQ(py_json("reply.json", "(d['id'], d['ok'], len(d['ring']['events']), "
                                        "d['ring']['events'][-1]['seq'])"),
                  c.expect)
            << c.request;
    }
}

TEST_F(EventRingCommandsTest, DumpWritesAPlainFileNameOnly) {
    for (int i = 0; i < 3; ++i)
        event_ring_record(EVENT_RING_DEQ, 2);
    std::filesystem::create_directories("taken.json"); // a folder where the file should go
    struct Case {
        const char* request;
        const char* expect;
    };
    // Without a path the default name is used. A name with a parent step or an absolute path is
    // refused by the name check, whereas "taken.json" passes that check and fails only when the
    // file is opened.
    const Case cases[] = {
        {R"({"id":7,"cmd":"event_ring_dump"})", "(True, 'event_ring.json', 3)"},
        {R"({"id":7,"cmd":"event_ring_dump","path":"mine.json"})", "(True, 'mine.json', 3)"},
        {R"({"id":7,"cmd":"event_ring_dump","path":"../up.json"})",
         "(False, 'event_ring path must be a plain file name', None)"},
        {R"({"id":7,"cmd":"event_ring_dump","path":"/tmp/abs.json"})",
         "(False, 'event_ring path must be a plain file name', None)"},
        {R"({"id":7,"cmd":"event_ring_dump","path":"taken.json"})",
         "(False, 'event_ring file open failed', None)"},
    };
    for (const Case& c : cases) {
        // One expression reads both reply shapes: a success gives its file name and entry count, a
        // failure its error text and None for the missing entries.
        serve(handle_event_ring_dump, c.request);
        EXPECT_EQ(py_json("reply.json", "(d['ok'], d.get('file', d.get('error')), "
                                        "d.get('entries'))"),
                  c.expect)
            << c.request;
    }
    // The dump is a bare array of records, unlike the tail, which wraps its events in an object.
    EXPECT_EQ(py_json("mine.json", "[e['kind'] for e in d]"), "['DEQ', 'DEQ', 'DEQ']");
    // The refusal must also have left nothing on disk, not just answered with an error.
    EXPECT_FALSE(std::filesystem::exists("../up.json"));
    serve(handle_event_ring_clear, R"({"id":7,"cmd":"event_ring_clear"})");
    EXPECT_EQ(py_json("reply.json", "(d['id'], d['ok'], d['cleared'])"), "(7, True, True)");
    // Clearing resets the running total as well as the stored records.
    EXPECT_EQ(event_ring_total(), 0u);
}

TEST_F(EventRingCommandsTest, KeyReadersFollowTheRequestConventions) {
    // The size matters for the last string case: its 40 digits are cut to 31 characters, leaving
    // room for the terminator.
    char buf[32];
    struct Str {
        const char* line;
        const char* key;
        const char* value; // null: absent
    };
    const Str strs[] = {
        {R"({"path":"a b.json"})", "path", "a b.json"},
        {R"({"addr": 0x80010000, "n":1})", "addr", "0x80010000"},
        {R"({"addr":123})", "addr", "0x7B"},  // unquoted decimal means that value
        {R"({"addr":"123"})", "addr", "123"}, // quoted digits stay as they are (hex later)
        {R"({"address":"1"})", "addr", nullptr},
        {R"({"path":"0123456789012345678901234567890123456789"})", "path",
         "0123456789012345678901234567890"},
    };
    for (const Str& s : strs) {
        const char* got = json_get_str(s.line, s.key, buf, sizeof buf);
        // A missing key returns null rather than an empty string. The "address" line shows that a
        // key must match in full, not just by its beginning.
        if (!s.value) {
            EXPECT_EQ(got, nullptr) << s.line;
        } else {
            ASSERT_NE(got, nullptr) << s.line;
            EXPECT_STREQ(got, s.value);
        }
    }
    struct Int {
        const char* line;
        int32_t value;
    };
    // Numbers follow C's prefixes, so 010 is octal 8 and 0x10 is 16, and spaces around the colon
    // are allowed. The -1 results are the fallback passed in the call, returned for text that is
    // no number and for keys that differ.
    const Int ints[] = {{R"({"n":16})", 16}, {R"({"n" : "16"})", 16}, {R"({"n":0x10})", 16},
                        {R"({"n":010})", 8}, {R"({"n":-5})", -5},     {R"({"n":"x"})", -1},
                        {R"({"nn":3})", -1}, {R"({"m":1})", -1}};
    for (const Int& i : ints)
        EXPECT_EQ(json_get_int(i.line, "n", -1), i.value) << i.line;
    // Outside a command nothing is collected.
    debug_server_send_fmt("{\"stray\":true}");
    debug_server_reply_begin();
    // Starting from 99 proves that the call really writes the length 0. The stray text was sent
    // before begin, so it must not turn up in this reply.
    size_t n = 99;
    debug_server_reply_end(&n);
    EXPECT_EQ(n, 0u);
}

} // namespace
