#include "tests/debug/command_golden.h"

#include "debug/debug_server_internal.h"
#include "debug/debug_server_reply.h"
#include "tests/debug/child_process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

std::string serve_request_raw(const std::string& line) {
    debug_server_reply_begin();
    debug_server::run_command(line.c_str());
    size_t n = 0;
    const char* text = debug_server_reply_end(&n);
    return std::string(text, n);
}

std::string serve_request(const std::string& line) {
    std::string joined;
    for (char c : serve_request_raw(line))
        if (c != '\n') joined.push_back(c);
    return joined;
}

std::string python_reads_all(const std::vector<std::string>& replies) {
    const std::string file = "golden_replies_" + std::to_string(getpid()) + ".txt";
    {
        std::ofstream out(file);
        for (const std::string& r : replies)
            out << r << "\n";
    }
    const std::string script = "golden_check_" + std::to_string(getpid()) + ".py";
    std::ofstream(script) << "import json, sys\n"
                             "bad = []\n"
                             "for n, line in enumerate(open(sys.argv[1], encoding='utf-8')):\n"
                             "    try:\n"
                             "        assert isinstance(json.loads(line), dict)\n"
                             "    except Exception:\n"
                             "        bad.append(str(n))\n"
                             "print(' '.join(bad) if bad else 1)\n";
    std::string out = run_command(CORVANE_PYTHON " " + script + " " + file + " 2>&1");
    std::remove(file.c_str());
    std::remove(script.c_str());
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

std::vector<std::string> expect_golden(const std::vector<GoldenCase>& cases) {
    std::vector<std::string> replies;
    for (const GoldenCase& c : cases) {
        replies.push_back(serve_request(c.request));
        EXPECT_EQ(replies.back(), c.reply) << c.request;
    }
    EXPECT_EQ(python_reads_all(replies), "1") << "replies that did not parse, by index";
    return replies;
}
