// Text translation over a fixture translations folder and guest RAM: the strings a guest passes
// to its functions, the fixed labels, messages and separators written in place, the VRAM patches
// and the debug view. Shift-JIS output is checked against Python's codec and hashes against a
// Python FNV-1a.
#include "core/cpu/cpu_state.h"
#include "core/memory.h"
#include "gpu/gpu.h"
#include "mods/dispatch_hooks.h"
#include "mods/mod_runtime_hooks.h"
#include "mods/mod_runtime_session.h"
#include "mods/text_xlate.h"
#include "mods/text_xlate_state.h"
#include "gpu/gr_backend.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kSp = 0x801FFF00;
constexpr uint32_t kScratch = (kSp & ~7u) - 0x900;

std::string run(const std::string& command) {
    std::string out;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

std::string hex_of(const std::vector<uint8_t>& bytes) {
    std::string s;
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        s += two;
    }
    return s;
}

std::vector<uint8_t> text_bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

class TextXlate : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        text_xlate::reset();
        std::memset(ram, 0, PSX_RAM_SIZE);
        cpu_ = CPUState{};
        cpu_.gpr[29] = kSp;
        std::filesystem::create_directories(dir() / "translations");
    }
    void TearDown() override {
        text_xlate::reset();
        std::memset(ram, 0, PSX_RAM_SIZE);
        TempDirTest::TearDown();
    }

    void table(const std::string& name, const std::string& body) {
        write_file("translations/" + name, body);
    }
    void load(const char* lang = "en") { text_xlate_init(dir().c_str(), lang); }

    void put(uint32_t address, const std::vector<uint8_t>& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i)
            ram[(address + i) & 0x1FFFFF] = bytes[i];
    }
    std::vector<uint8_t> at(uint32_t address, size_t n) const {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i)
            v[i] = ram[(address + i) & 0x1FFFFF];
        return v;
    }
    // One dispatch with a0 pointing at address; returns a0 after the hook.
    uint32_t call_with(uint32_t address, uint32_t target = 0x80012345) {
        cpu_.gpr[4] = address;
        text_xlate_on_dispatch(&cpu_, target);
        return cpu_.gpr[4];
    }
    std::string debug(const char* sub) {
        std::vector<char> out(1 << 20);
        const int n = text_xlate_debug_json(sub, out.data(), out.size());
        last_result_ = n;
        return std::string(out.data());
    }
    // The JSON text read back by Python's json module: "ok" when it parses.
    std::string python_parses(const std::string& text) {
        write_file("reply.json", text);
        return run(std::string(CORVANE_PYTHON) +
                   " -c \"import json,sys; json.load(open(sys.argv[1]));"
                   " print('ok', end='')\" " +
                   (dir() / "reply.json").string());
    }

    CPUState cpu_{};
    int last_result_ = 0;
};

std::string entry(const std::string& src_hex, const std::string& en,
                  const std::string& extra = "") {
    return "[[entry]]\nsrc_hex = \"" + src_hex + "\"\nen = \"" + en + "\"\n" + extra + "\n";
}

// Every printable ASCII character of a translation becomes the full-width code that Python's
// shift_jis codec gives its full-width form, lead byte first, with a NUL after, at the scratch
// area below the stack; the argument then points there and the source stays as it was.
TEST_F(TextXlate, ArgumentStringsBecomeFullWidthShiftJisBelowTheStack) {
    std::string ascii;
    for (int c = 0x20; c < 0x7F; ++c)
        ascii.push_back(char(c));
    std::string toml_text;
    for (char c : ascii) {
        if (c == '"' || c == '\\') toml_text.push_back('\\');
        toml_text.push_back(c);
    }
    table("a.toml", entry("48656c6c6f", "Hello") + entry(hex_of(text_bytes("ABCD")), toml_text));
    load();
    put(0x80100000, text_bytes(std::string("Hello") + '\0'));
    EXPECT_EQ(call_with(0x80100000), kScratch);
    EXPECT_EQ(at(kScratch, 11), (std::vector<uint8_t>{0x82, 0x67, 0x82, 0x85, 0x82, 0x8C, 0x82,
                                                      0x8C, 0x82, 0x8F, 0x00}));
    EXPECT_EQ(at(0x80100000, 6), text_bytes(std::string("Hello") + '\0'));

    put(0x80100100, text_bytes(std::string("ABCD") + '\0'));
    ASSERT_EQ(call_with(0x80100100), kScratch);
    std::map<int, std::string> expected;
    const std::string model =
        run(std::string(CORVANE_PYTHON) + " " + CORVANE_MODS_TESTS + "/check_xlate.py sjis");
    for (size_t pos = 0; pos + 7 <= model.size(); pos = model.find('\n', pos) + 1)
        expected[std::stoi(model.substr(pos, 2), nullptr, 16)] = model.substr(pos + 3, 4);
    ASSERT_EQ(expected.size(), 95u) << model;
    const std::vector<uint8_t> got = at(kScratch, 2 * ascii.size() + 1);
    for (size_t i = 0; i < ascii.size(); ++i)
        EXPECT_EQ(hex_of({got[2 * i], got[2 * i + 1]}), expected[ascii[i]])
            << "character 0x" << std::hex << int(ascii[i]);
    EXPECT_EQ(got.back(), 0);
}

// Which argument strings are taken, and which are left as they are.
TEST_F(TextXlate, OnlyTextLikeStringsWithTheirEndInReachAreReplaced) {
    const std::string long_511(511, 'a'), long_512(512, 'a');
    table("a.toml", entry("414243", "x") + entry("4142", "x") + entry("8340", "x") +
                        entry("83408341", "x") + entry(hex_of(text_bytes(long_511)), "x") +
                        entry(hex_of(text_bytes(long_512)), "x") + entry("41420143", "x") +
                        entry("41421043", "x") + entry("4b4c4d", "x"));
    load();
    const struct {
        const char* name;
        std::vector<uint8_t> bytes; // at 0x80100000, a NUL after unless said
        bool replaced;
    } cases[] = {
        {"three ASCII letters", text_bytes("ABC"), true},
        {"two letters", text_bytes("AB"), false},
        {"one double-byte character", {0x83, 0x40}, false},
        {"two double-byte characters", {0x83, 0x40, 0x83, 0x41}, true},
        {"511 bytes", text_bytes(long_511), true},
        {"512 bytes", text_bytes(long_512), false},
        {"a control byte", {0x41, 0x42, 0x01, 0x43}, false},
        {"a 0x10 control code", {0x41, 0x42, 0x10, 0x43}, true},
        {"not in the table", text_bytes("XYZ"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(ram, 0, PSX_RAM_SIZE);
        for (auto& r : text_xlate::state().scratch_ring)
            r = 0;
        put(0x80100000, c.bytes);
        EXPECT_EQ(call_with(0x80100000), c.replaced ? kScratch : 0x80100000u);
    }
    // The stack too low for a scratch area, and an address outside RAM.
    put(0x80100000, text_bytes("ABC"));
    for (auto& r : text_xlate::state().scratch_ring)
        r = 0;
    cpu_.gpr[29] = 0x80000F00;
    EXPECT_EQ(call_with(0x80100000), 0x80100000u);
    cpu_.gpr[29] = kSp;
    EXPECT_EQ(call_with(0x1F800000), 0x1F800000u);
    // A translated argument passed on is not translated again.
    const uint64_t hits = text_xlate::state().hits.load();
    ASSERT_EQ(call_with(0x80100000), kScratch);
    EXPECT_EQ(call_with(kScratch), kScratch);
    EXPECT_EQ(text_xlate::state().hits.load(), hits + 1);
}

TEST_F(TextXlate, LineBreaksFollowTheTerminatorKind) {
    table("a.toml", entry("414243", "A\\nB") + entry("4b4c4d", "A\\nB"));
    load();
    put(0x80100000, {'A', 'B', 'C', 0xFF, 0xFF});
    ASSERT_EQ(call_with(0x80100000), kScratch);
    EXPECT_EQ(at(kScratch, 8),
              (std::vector<uint8_t>{0x82, 0x60, 0xFE, 0xFF, 0x82, 0x61, 0xFF, 0xFF}));
    for (auto& r : text_xlate::state().scratch_ring)
        r = 0;
    put(0x80100100, {'K', 'L', 'M', 0});
    ASSERT_EQ(call_with(0x80100100), kScratch);
    EXPECT_EQ(at(kScratch, 5), (std::vector<uint8_t>{0x82, 0x60, 0x82, 0x61, 0x00}));
}

// Two sources whose hashes are equal keep their own translations: the bytes decide.
TEST_F(TextXlate, SourcesSharingAHashNeverShareAnEntry) {
    table("a.toml", entry("414243", "one"));
    load();
    const uint8_t abc[] = {'A', 'B', 'C'};
    const uint64_t h = text_xlate::source_hash(abc, 3);
    {
        std::lock_guard<std::mutex> lock(text_xlate::state().mtx);
        // A different source filed under the same hash, as a collision would.
        text_xlate::state().table[h].push_back(
            text_xlate::TableEntry{text_bytes("XYZW"), "two", 1});
        ASSERT_NE(text_xlate::find_entry_locked(h, abc, 3), nullptr);
        EXPECT_EQ(text_xlate::find_entry_locked(h, abc, 3)->text, "one");
        EXPECT_EQ(
            text_xlate::find_entry_locked(h, reinterpret_cast<const uint8_t*>("XYZW"), 4)->text,
            "two");
        EXPECT_EQ(text_xlate::find_entry_locked(h, reinterpret_cast<const uint8_t*>("ABD"), 3),
                  nullptr);
    }
}

// The loader's record rules, as the load line and the debug view report them.
TEST_F(TextXlate, TablesLoadByTheirRules) {
    // Glyph labels are read only after an entry array; a later file's source decides.
    table("labels.toml", "[[glyph_label]]\naddr = 0x80100000\nsrc_hex = \"4142\"\nen = \"x\"\n");
    table("b.toml", entry("41 42", "dropped") + entry("aBcD0102", "four") + entry("abcde", "two") +
                        "[[entry]]\nsrc_hex = \"4b4c4d\"\nen = \"en text\"\nfr = 3\n" +
                        "[[vram_patch]]\nx = 1000\ny = 0\nw = 32\nh = 1\nsrc_hex = \"\"\n" +
                        "[[vram_patch]]\nx = 992\ny = 0\nw = 1\nh = 1\nsrc_hex = \"0080\"\n"
                        "en_hex = \"ff7f\"\n");
    table("notes.txt", entry("414243", "ignored"));
    table("broken.toml", "[[entry]\n");
    load("fr");
    const std::string stats = debug("stats");
    EXPECT_EQ(python_parses(stats), "ok") << stats;
    EXPECT_NE(stats.find("\"lang\":\"fr\""), std::string::npos) << stats;
    // "aBcD0102" and "abcde" load; the blank pair drops one, the integer "fr" another.
    EXPECT_NE(stats.find("\"table_entries\":2,"), std::string::npos) << stats;
    EXPECT_NE(stats.find("\"glyph_labels\":0,"), std::string::npos) << stats;
    EXPECT_NE(stats.find("\"vram_patches\":1,"), std::string::npos) << stats;

    // Languages that keep the game's own text load entries (with "en" text) but apply nothing.
    for (const char* off : {"jp", "off"}) {
        text_xlate_set_language(off);
        const std::string s = debug("stats");
        EXPECT_NE(s.find("\"apply\":false"), std::string::npos) << off << s;
        EXPECT_NE(s.find("\"table_entries\":3,"), std::string::npos) << off << s;
        EXPECT_NE(s.find("\"vram_patches\":0,"), std::string::npos) << off << s;
    }
    {
        ScopedEnv lang("PSX_LANG", "de");
        text_xlate_set_language("en");
        EXPECT_NE(debug("stats").find("\"lang\":\"de\""), std::string::npos);
    }
}

// A table that turns malformed after start-up is reported, leaves translation off, and the
// debug reload answers an error; start-up itself still refuses it.
TEST_F(TextXlate, AMalformedTableAfterStartUpLeavesTranslationOff) {
    table("a.toml", entry("414243", "ok"));
    load();
    EXPECT_NE(debug("stats").find("\"apply\":true"), std::string::npos);
    table("b.toml", "entry = [1, 2]\n");
    const std::string error = debug("reload");
    EXPECT_EQ(error, "malformed translation table: " + (dir() / "translations/b.toml").string() +
                         ": [error] toml::value::contains(key): bad_cast to table");
    EXPECT_EQ(last_result_, -1);
    EXPECT_NE(debug("stats").find("\"apply\":false"), std::string::npos);
    put(0x80100000, text_bytes("ABC"));
    EXPECT_EQ(call_with(0x80100000), 0x80100000u);
    text_xlate_set_language("fr"); // prints its line, does not throw
    EXPECT_NE(debug("stats").find("\"apply\":false"), std::string::npos);
    text_xlate::reset();
    EXPECT_ANY_THROW(load());
    std::filesystem::remove(dir() / "translations/b.toml");
    const std::string reloaded = debug("reload");
    EXPECT_EQ(reloaded, "{\"reloaded\":true,\"entries\":1}");
}

// Labels, in-place messages and separators are written once their untranslated bytes appear,
// on every 512th dispatch, and the passes stop once nothing is pending.
TEST_F(TextXlate, FixedAddressPassesPatchWhenTheirBytesAppearAndThenStop) {
    table("a.toml",
          entry("8340834183428343", "AB", "ram_addr = 0x80100100") +
              entry("83448345", "ABCDEF", "ram_addr = 0x80100200\nterm = \"ffff\"") +
              "[[glyph_label]]\naddr = 0x80100000\nsrc_hex = \"41424344454647\"\nen = \"AB\"\n"
              "width = 7\n[[msg_sep]]\naddr = 0x80100300\n");
    load();
    const auto dispatches = [&](int n) {
        for (int i = 0; i < n; ++i)
            call_with(0);
    };
    dispatches(1);
    EXPECT_NE(debug("stats").find("\"glyph_pending\":1,"), std::string::npos);
    put(0x80100000, text_bytes("ABCDEFG"));
    put(0x80100100, {0x83, 0x40, 0x83, 0x41, 0x83, 0x42, 0x83, 0x43, 0x00});
    put(0x80100200, {0x83, 0x44, 0x83, 0x45, 0xFF, 0xFF});
    put(0x80100300, {0x40, 0x81});
    dispatches(511);
    EXPECT_EQ(at(0x80100000, 7), text_bytes("ABCDEFG")); // not yet the 512th call
    dispatches(1);
    EXPECT_EQ(at(0x80100000, 7), (std::vector<uint8_t>{0x60, 0x82, 0x61, 0x82, 0x40, 0x81, 'G'}));
    EXPECT_EQ(at(0x80100100, 9),
              (std::vector<uint8_t>{0x60, 0x82, 0x61, 0x82, 0x40, 0x81, 0x40, 0x81, 0x00}));
    EXPECT_EQ(at(0x80100200, 6), (std::vector<uint8_t>{0x60, 0x82, 0x61, 0x82, 0xFF, 0xFF}));
    EXPECT_EQ(at(0x80100300, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
    const std::string stats = debug("stats");
    EXPECT_NE(stats.find("\"glyph_patched\":1,\"glyph_pending\":0,"), std::string::npos) << stats;
    EXPECT_NE(stats.find("\"msg_inplace_patched\":2,\"msg_inplace_pending\":0}"), std::string::npos)
        << stats;
    // Written once per load: the untranslated bytes showing up again stay.
    put(0x80100000, text_bytes("ABCDEFG"));
    put(0x80100300, {0x40, 0x81});
    dispatches(1024);
    EXPECT_EQ(at(0x80100000, 7), text_bytes("ABCDEFG"));
    EXPECT_EQ(at(0x80100300, 2), (std::vector<uint8_t>{0x40, 0x81}));
    // A reload arms them again.
    debug("reload");
    dispatches(512);
    EXPECT_EQ(at(0x80100300, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
}

TEST_F(TextXlate, VramPatchesReplaceMatchingUploadsInsideTheRectangle) {
    gpu_init();
    table("a.toml", "entry = []\n[[vram_patch]]\nx = 8\ny = 4\nw = 2\nh = 1\n"
                    "src_hex = \"00800100\"\nen_hex = \"ff7f0200\"\n");
    load();
    gr_vram_write(8, 4, 0x8000);
    gr_vram_write(9, 4, 0x0001);
    text_xlate_vram_upload(0, 0, 9, 5); // the patch is not inside
    EXPECT_EQ(gr_vram_read(8, 4), 0x8000);
    text_xlate_vram_upload(8, 4, 2, 1);
    EXPECT_EQ(gr_vram_read(8, 4), 0x7FFF);
    EXPECT_EQ(gr_vram_read(9, 4), 0x0002);
    EXPECT_EQ(debug("vpatch"),
              "{\"applied_now\":0,\"patches\":[{\"x\":8,\"y\":4,\"w\":2,\"h\":1,\"applied\":1}]}");
    gr_vram_write(8, 4, 0x8000);
    gr_vram_write(9, 4, 0x0001);
    EXPECT_EQ(debug("vpatch").rfind("{\"applied_now\":1,", 0), 0u);
    text_xlate_set_language("off");
    EXPECT_EQ(debug("vpatch"), "{\"applied_now\":0,\"patches\":[]}");
}

// Japanese-looking strings at a string boundary are captured with their hash; the list parses
// as JSON and every hash is Python's FNV-1a of the bytes from the translator's basis.
TEST_F(TextXlate, CapturedStringsCarryTheirSourceHash) {
    ScopedEnv capture("PSX_XLATE_CAPTURE", "1");
    table("a.toml", entry("82a082a282a482a6", "aiue"));
    load();
    const std::vector<uint8_t> aiue{0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4, 0x82, 0xA6, 0x00};
    const std::vector<uint8_t> kana{0x83, 0x41, 0x83, 0x43, 0x83, 0x45, 0x00};
    put(0x80100001, aiue);
    put(0x80100101, kana);
    put(0x80100200, {'A'});
    put(0x80100201, kana); // preceded by a letter: not a string start
    call_with(0x80100001);
    call_with(0x80100101);
    call_with(0x80100101);
    call_with(0x80100201);
    const std::string list = debug("");
    write_file("list.json", list);
    EXPECT_EQ(run(std::string(CORVANE_PYTHON) + " " + CORVANE_MODS_TESTS + "/check_xlate.py json " +
                  (dir() / "list.json").string() + " -"),
              "fnv ok 2\n")
        << list;
    EXPECT_NE(list.find("\"count\":2,\"term\":\"nul\",\"xl\":false,\"hex\":\"834183438345\""),
              std::string::npos)
        << list;
    const std::string todo = debug("todo");
    EXPECT_EQ(todo.find("82a0"), std::string::npos) << todo;
    EXPECT_NE(todo.find("834183438345"), std::string::npos) << todo;
}

// Text from table files and the environment is escaped wherever the debug view echoes it.
TEST_F(TextXlate, EchoedTextIsEscapedJson) {
    ScopedEnv lang("PSX_LANG", "e\"n\\");
    table("a.toml", "entry = []\n[[glyph_label]]\naddr = 0x80100000\nsrc_hex = \"4142\"\n"
                    "\"e\\\"n\\\\\" = \"say \\\"hi\\\"\\\\\\n\"\n");
    load();
    for (const char* sub : {"stats", "glyph"}) {
        const std::string text = debug(sub);
        EXPECT_EQ(python_parses(text), "ok") << sub << ": " << text;
    }
    EXPECT_NE(debug("glyph").find("say \\\"hi\\\"\\\\\\u000A"), std::string::npos)
        << debug("glyph");
}

// The byte-order and control-byte switches are read once per process: these cases run in a
// fresh run of this program with the switches set.
TEST_F(TextXlate, SwitchedOrderAndControlBytesInAFreshProcess) {
    if (std::getenv("CORVANE_XLATE_SWITCHED")) {
        table("a.toml", entry("48656c6c6f", "Hello") + entry("41420143", "AB"));
        load();
        put(0x80100000, text_bytes(std::string("Hello") + '\0'));
        ASSERT_EQ(call_with(0x80100000), kScratch);
        EXPECT_EQ(at(kScratch, 11), (std::vector<uint8_t>{0x67, 0x82, 0x85, 0x82, 0x8C, 0x82, 0x8C,
                                                          0x82, 0x8F, 0x82, 0x00}));
        for (auto& r : text_xlate::state().scratch_ring)
            r = 0;
        put(0x80100100, {0x41, 0x42, 0x01, 0x43, 0x00});
        EXPECT_EQ(call_with(0x80100100), kScratch);
        return;
    }
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string cmd = "CORVANE_XLATE_SWITCHED=1 PSX_XLATE_LE=1 PSX_XLATE_ALLOW_NUL=1 " +
                            self +
                            " --gtest_filter=TextXlate.SwitchedOrderAndControlBytesInAFreshProcess"
                            " > " +
                            (dir() / "child.txt").string() + " 2>&1";
    const int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << read_file_bytes(dir() / "child.txt");
    EXPECT_NE(read_file_bytes(dir() / "child.txt").find("[  PASSED  ] 1 test"), std::string::npos);
}

} // namespace
