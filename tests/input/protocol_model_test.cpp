// Pad and memory-card exchanges made through the I/O map on the guest clock, answer for answer
// and acknowledge for acknowledge against a Python model written from the documented protocols
// (tests/input/sio_model.py). Each scenario is one script that both sides run.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "sio_fixture.h"

namespace {

struct Scenario {
    const char* name;
    std::string script;
};
void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.name;
}

std::string hex_bytes(int count, int value) {
    std::string s;
    char b[4];
    for (int i = 0; i < count; ++i) {
        std::snprintf(b, sizeof b, " %02X", (value < 0 ? i * 7 + 3 : value) & 0xFF);
        s += b;
    }
    return s;
}

// A frame write of data bytes i*7+3 with the right (or a broken) checksum.
std::string card_write(int msb, int lsb, bool good_checksum) {
    int x = msb ^ lsb;
    for (int i = 0; i < 128; ++i)
        x ^= (i * 7 + 3) & 0xFF;
    if (!good_checksum) x ^= 0x01;
    char head[64], tail[32];
    std::snprintf(head, sizeof head, "x 81 57 00 00 %02X %02X", msb, lsb);
    std::snprintf(tail, sizeof tail, " %02X 00 00 00\n", x);
    return head + hex_bytes(128, -1) + tail;
}
std::string card_read(int msb, int lsb) {
    char head[64];
    std::snprintf(head, sizeof head, "x 81 52 00 00 %02X %02X 00 00 00 00", msb, lsb);
    return head + hex_bytes(128, 0) + " 00 00\n";
}

const std::string kEnterConfig = "select 0\nx 01 43 00 01 00\ndeselect\n";
const std::string kLeaveConfig = "select 0\nx 01 43 00 00 00 00 00 00 00\ndeselect\n";
const std::string kRead8 = "select 0\nx 01 42 00 00 00 00 00 00 00\ndeselect\n";
const std::string kRead4 = "select 0\nx 01 42 00 00 00\ndeselect\n";

std::vector<Scenario> scenarios() {
    return {
        {"DigitalRead", "connect 0\nbuttons 0 BFF7\n" + kRead4},
        {"NoPadOnPort2", "connect 0\nselect 1\nx 01 42 00\ndeselect\n" + kRead4},
        {"AnalogRead", "connect 0\nanalog 0 1 10 20 30 40\nbuttons 0 7FFE\n" + kRead8},
        {"ConfigModeEnterAndLeave", "connect 0\n" + kEnterConfig + kRead8 + kLeaveConfig + kRead4},
        {"ConfigTableAnswers",
         "connect 0\n" + kEnterConfig +
             "select 0\nx 01 45 00 00 00 00 00 00 00\nx 01 46 00 01 00 00 00 00 00\n"
             "x 01 47 00 00 00 00 00 00 00\nx 01 4C 00 01 00 00 00 00 00\n"
             "x 01 4F 00 00 00 00 00 00 00\nx 01 48 00 00\nx 01 4D 00 00 01 FF FF FF FF\n"
             "x 01 4D 00 00 00 00 00 00 00\ndeselect\n"},
        {"AnalogPadStatusCommand", "connect 0\nanalog 0 1 80 80 80 80\n" + kEnterConfig +
                                       "select 0\nx 01 45 00 00 00 00 00 00 00\ndeselect\n"},
        {"LockHoldsTheHostRequest", "connect 0\n" + kEnterConfig +
                                        "select 0\nx 01 44 00 01 03 00 00 00 00\ndeselect\n" +
                                        kLeaveConfig + "request 0 0\n" + kRead8 + kRead8},
        {"RequestWaitsForTheExchangeToEnd",
         "connect 0\nselect 0\nx 01 42 00\nrequest 0 1\nx 00 00\ndeselect\n" + kRead8},
        {"RumbleMapRoutesMotorBytes",
         "connect 0\n" + kEnterConfig + "select 0\nx 01 4D 00 00 01 FF FF FF FF\ndeselect\n" +
             kLeaveConfig +
             "select 0\nx 01 42 00 40 FF\ndeselect\nrumble 0\ndisconnect 0\n"
             "rumble 0\n"},
        {"LegacyConfiguration",
         "connect 0\nlegacy 1\nselect 0\nx 01 45 00 00 00 00 00 00 00\n"
         "x 01 43 00 01 00 00 00 00 00\nx 01 44 00\nx 01 4D 00 00 01 00 00 00 00\ndeselect\n" +
             kRead4},
        {"PadWithoutConfiguration",
         "connect 0\ncapable 0 0\nselect 0\nx 01 45 00\nx 01 43 00\ndeselect\n" + kRead4},
        {"CardReadOfABlankFrame0", "cards blank none\nselect 0\n" + card_read(0, 0) +
                                       "deselect\nselect 0\n" + card_read(0, 63) + "deselect\n"},
        {"CardReadBeyondTheCard", "cards blank none\nselect 0\n" + card_read(4, 0) + "deselect\n"},
        {"CardStatus", "cards blank blank\nselect 1\nx 81 53 00 00 00 00 00 00\n"
                       "x 81 53 00 00 00 00 00 00\ndeselect\n"},
        {"NoCardOnPort2", "cards blank none\nselect 1\nx 81 52 00\ndeselect\nselect 0\n"
                          "x 81 53 00 00 00 00 00 00\ndeselect\n"},
        {"CardWriteAndReadBack", "cards none blank\nselect 1\n" + card_write(0, 0x45, true) +
                                     "deselect\nframe 1 69\nselect 1\n" + card_read(0, 0x45) +
                                     "deselect\n"},
        {"CardWriteWithABadChecksum",
         "cards blank none\nselect 0\n" + card_write(0, 0x45, false) + "deselect\nframe 0 69\n"},
        {"CardWriteBeyondTheCard",
         "cards blank none\nselect 0\n" + card_write(4, 0, true) + "deselect\nframe 0 0\n"},
        {"UnknownCardCommand", "cards blank none\nselect 0\nx 81 41 00\nx 81 52 00\ndeselect\n"},
        {"CardThenPadInOneSelection", "cards blank none\nconnect 0\nselect 0\n"
                                      "x 81 53 00 00 00 00 00 00 01 42 00 00 00\ndeselect\n"},
        {"PadThenOtherBytes", "connect 0\nselect 0\nx 01 42 00 00 00 01 42\ndeselect\n"},
    };
}

class ProtocolModelTest : public SioTest, public testing::WithParamInterface<Scenario> {
  protected:
    // Runs a scenario on the runtime's port.
    std::string run_script(const std::string& script) {
        std::istringstream in(script);
        std::ostringstream out;
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream w(line);
            std::string op;
            if (!(w >> op)) continue;
            auto num = [&w]() {
                std::string s;
                w >> s;
                return unsigned(std::stoul(s, nullptr, 16));
            };
            if (op == "cards") {
                std::string a, b;
                w >> a >> b;
                cards(a == "blank", b == "blank");
            } else if (op == "connect") {
                sio_set_pad_connected(num(), true);
            } else if (op == "disconnect") {
                sio_set_pad_connected(num(), false);
            } else if (op == "analog") {
                const unsigned p = num(), a = num(), lx = num(), ly = num(), rx = num(), ry = num();
                sio_set_pad_analog(p, a != 0, uint8_t(lx), uint8_t(ly), uint8_t(rx), uint8_t(ry));
            } else if (op == "buttons") {
                const unsigned p = num();
                sio_set_pad_state_slot(p, uint16_t(num()));
            } else if (op == "capable") {
                const unsigned p = num();
                sio_set_pad_config_capable(p, num() != 0);
            } else if (op == "legacy") {
                sio_set_legacy_cfg(num() != 0);
            } else if (op == "request") {
                const unsigned p = num();
                sio_request_pad_type(p, num() != 0);
            } else if (op == "select") {
                select(int(num()));
            } else if (op == "deselect") {
                deselect();
            } else if (op == "x") {
                out << "x";
                std::string h;
                while (w >> h) {
                    const sio_test::Wire r = exchange(uint8_t(std::stoul(h, nullptr, 16)));
                    char b[8];
                    std::snprintf(b, sizeof b, " %02X%c", r.answer, r.ack ? '+' : '-');
                    out << b;
                }
                out << "\n";
            } else if (op == "rumble") {
                uint8_t s = 0xEE, l = 0xEE;
                sio_get_pad_rumble(num(), &s, &l);
                char b[32];
                std::snprintf(b, sizeof b, "rumble %02X %02X\n", s, l);
                out << b;
            } else if (op == "frame") {
                const unsigned p = num();
                const unsigned f = unsigned(std::stoul([&w] {
                    std::string s;
                    w >> s;
                    return s;
                }()));
                memcard_flush_all(); // what the writer thread has not written yet
                const std::string file = read_file_bytes(card_path(int(p)));
                out << "frame ";
                for (unsigned i = 0; i < 128 && f * 128 + i < file.size(); ++i) {
                    char b[4];
                    std::snprintf(b, sizeof b, "%02X", uint8_t(file[f * 128 + i]));
                    out << b;
                }
                out << "\n";
            } else {
                ADD_FAILURE() << "unknown line " << line;
            }
        }
        return out.str();
    }

    // Runs the same scenario through the Python model.
    std::string run_model(const std::string& script) {
        const std::string in = (dir() / "scenario.txt").string();
        std::ofstream(in) << script;
        const std::string cmd =
            CORVANE_PYTHON " '" CORVANE_SOURCE_DIR "/tests/input/sio_model.py' < '" + in + "'";
        std::string out;
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return "cannot run the model";
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        EXPECT_EQ(pclose(p), 0);
        return out;
    }
};

TEST_P(ProtocolModelTest, RuntimeAnswersAsTheModel) {
    const Scenario& s = GetParam();
    const std::string model = run_model(s.script);
    ASSERT_FALSE(model.empty());
    EXPECT_EQ(run_script(s.script), model);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ProtocolModelTest, testing::ValuesIn(scenarios()),
                         [](const testing::TestParamInfo<Scenario>& i) {
                             return std::string(i.param.name);
                         });

} // namespace
