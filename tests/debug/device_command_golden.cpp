/*
 * Replies are gathered first and judged together. Each case is served in this process, then one
 * Python child reads all the replies from a JSON file, evaluates the paired expression over each
 * and prints one line per case, matched back to the cases by position. Replies that must match
 * exactly are also compared as text here. Cases that need an untouched process go through a death
 * test instead, without Python.
 */
#include "tests/debug/device_command_golden.h"

#include "debug/debug_server_reply.h"
#include "tests/debug/child_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

std::string json_text(const std::string& s) {
    std::string out = "\"";
    for (const unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// One Python run for all cases: a line per case, the expression's repr or "<invalid ...>".
std::vector<std::string> evaluate(const std::vector<std::pair<std::string, std::string>>& items) {
    // The process id in the name keeps test processes that share a working directory from
    // overwriting each other's files.
    const std::string stem = "golden_" + std::to_string(getpid());
    {
        // Both streams live in this inner block, so they are flushed and closed before Python
        // opens the files.
        std::ofstream data(stem + ".json", std::ios::binary);
        data << "[";
        for (size_t i = 0; i < items.size(); ++i)
            data << (i ? "," : "") << "[" << json_text(items[i].first) << ","
                 << json_text(items[i].second) << "]";
        data << "]";
        std::ofstream script(stem + ".py");
        // A case that throws still prints a line, and line feeds inside a result become spaces, so
        // the output keeps one line per case.
        script << "import json, sys\n"
                  "for reply, expr in json.load(open(sys.argv[1], encoding='utf-8')):\n"
                  "    try:\n"
                  "        d = json.loads(reply.replace('\\n', ''))\n"
                  "        print(repr(eval(expr)).replace('\\n', ' '))\n"
                  "    except Exception as e:\n"
                  "        print('<invalid %s>' % type(e).__name__)\n";
    }
    const std::string out = run_command(CORVANE_PYTHON " " + stem + ".py " + stem + ".json 2>&1");
    std::remove((stem + ".json").c_str());
    std::remove((stem + ".py").c_str());
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

// The separator is a comma and a space, as repr() prints it: 2 to 4 gives "[2, 3, 4]", and lo
// above hi gives "[]".
std::string str_range(long lo, long hi) {
    std::string out = "[";
    for (long v = lo; v <= hi; ++v)
        out += (v == lo ? "" : ", ") + std::to_string(v);
    return out + "]";
}

std::string py_text(const std::string& text) {
    return json_text(text);
}

// The handler always gets id 7, so expected replies carry that id. The text is copied out by
// length before another reply is begun.
std::string serve_command(DebugCommandHandler handler, const std::string& request) {
    debug_server_reply_begin();
    handler(7, request.c_str());
    size_t n = 0;
    const char* text = debug_server_reply_end(&n);
    return std::string(text, n);
}

void expect_golden_replies(const std::vector<GoldenReply>& cases) {
    std::vector<std::pair<std::string, std::string>> items;
    for (const GoldenReply& c : cases) {
        const std::string reply = serve_command(c.handler, c.request);
        // A whole-text case still goes to Python, with a constant expression. Broken JSON then
        // prints an "<invalid ...>" line and fails the comparison below.
        if (c.expr.empty()) {
            EXPECT_EQ(reply, c.expect) << c.request;
        }
        items.emplace_back(reply, c.expr.empty() ? "'parsed'" : c.expr);
    }
    const std::vector<std::string> got = evaluate(items);
    // This must stop the test, because the loop below indexes got by case number.
    ASSERT_EQ(got.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(got[i], cases[i].expr.empty() ? "'parsed'" : cases[i].expect)
            << cases[i].request << " -> " << items[i].first.substr(0, 600);
}

void expect_fresh_process_reply(DebugCommandHandler handler, const std::string& request,
                                const std::string& expect, const std::function<void()>& seed) {
    // The threadsafe style starts the test program again for the child instead of only forking, so
    // state filled by earlier tests is not inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports its verdict by exit code alone, and prints the actual reply to stderr on a
    // mismatch so that it shows in the failure message.
    EXPECT_EXIT(
        {
            if (seed) seed();
            const std::string reply = serve_command(handler, request);
            if (reply != expect) std::fprintf(stderr, "reply: %s", reply.c_str());
            std::fflush(stderr);
            std::_Exit(reply == expect ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << request << " expected " << expect;
}
