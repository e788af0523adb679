// The Mods view in a headless ImGui context over a fake provider that logs every call, and one
// install, enable, option edit and removal through the program's real provider. What a frame
// shows is read from ImGui's text log; clicks land on the first widget of a test window.
#include "launcher/launcher_mods.h"
#include "launcher/launcher_setup_wizard.h"
#include "mods/mod_runtime_session.h"
#include "mods/mod_runtime_state.h"
#include "setup/launcher_pickers.h"
#include "tests/mods/zip_writer.h"
#include "tests/setup/launcher_test_support.h"
#include "tests/launcher/imgui_test_frame.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// One installed package as the table reports it. `version` is the version in use and `versions`
// the installed ones, so `version` should also appear in that list for version_get to mark one as
// selected.
struct FakePackage {
    std::string id, version, name, description;
    int enabled = 0;
    std::vector<std::string> versions;
};

// The tests fill this with braces, so the field order matters: {"p", "f2", "Secret Stage", "", 0,
// 1} leaves the group empty, the feature off and `hidden` set. `package` and `id` together are the
// key feature_enable searches by.
struct FakeFeature {
    std::string package, id, name, group;
    int enabled = 0, hidden = 0;
    bool refuse = false;
};

// A provider over plain lists; every call is logged, refusals leave a reason.
struct FakeMods {
    std::vector<FakePackage> packages;
    std::vector<FakeFeature> features;
    // Filled by remove, enable and feature_enable in call order; the getters and select leave no
    // entry. Tests compare it whole, so the order and the exact wording of an entry count.
    std::vector<std::string> log;
    // Outlives the call that set it, and successful calls do not clear it. A caller can therefore
    // still read the reason after further calls have succeeded, such as those of a rollback.
    std::string error;
    bool refuse_remove = false;
    // Value-initialized, so a slot the constructor does not fill stays null. That is how a
    // provider without feature support is represented.
    RecompLauncherCModProvider table{};

    // The callbacks are lambdas without captures, since they must convert to plain function
    // pointers. The object they work on comes back through the `user` pointer.
    static FakeMods& of(void* u) { return *static_cast<FakeMods*>(u); }
    // Stores `this` in the table, so the object has to stay where it was built: a copy's table
    // would still point at the original. It must also outlive the frames drawn while the model
    // points at its table.
    explicit FakeMods(bool with_features) {
        table.user = this;
        table.package_count = [](void* u) { return int(of(u).packages.size()); };
        table.package_get = [](void* u, int i, RecompLauncherCModPackage* out) {
            if (i < 0 || i >= int(of(u).packages.size())) return 0;
            const FakePackage& p = of(u).packages[i];
            snprintf(out->id, sizeof out->id, "%s", p.id.c_str());
            snprintf(out->version, sizeof out->version, "%s", p.version.c_str());
            snprintf(out->name, sizeof out->name, "%s", p.name.c_str());
            snprintf(out->description, sizeof out->description, "%s", p.description.c_str());
            out->enabled = p.enabled;
            // Derived from `enabled` at each call. The remove callback below does not look at it,
            // so whether a package may go is for the caller to check.
            out->removable = !p.enabled;
            return 1;
        };
        table.version_count = [](void* u, const char* id) {
            for (const FakePackage& p : of(u).packages)
                if (p.id == id) return int(p.versions.size());
            return 0;
        };
        // Marks as selected the entry equal to the package's current version. With version "7.1.3"
        // and versions {"7.0.0", "7.1.3"}, index 1 is selected and index 0 is not.
        table.version_get = [](void* u, const char* id, int i, RecompLauncherCModVersion* out) {
            for (const FakePackage& p : of(u).packages)
                if (p.id == id && i < int(p.versions.size())) {
                    snprintf(out->version, sizeof out->version, "%s", p.versions[i].c_str());
                    out->selected = p.versions[i] == p.version;
                    return 1;
                }
            return 0;
        };
        // Reports success but changes nothing, so a package's `version` moves only when a test
        // sets it.
        table.select = [](void*, const char*, const char*) { return 1; };
        table.remove = [](void* u, const char* id, const char* version) {
            // Logged before the refusal check, so a refused removal shows up in the log as well.
            // The version is only logged; the entry is found by id alone.
            of(u).log.push_back(std::string("remove ") + id + " " + version);
            if (of(u).refuse_remove) {
                of(u).error = "in use";
                return 0;
            }
            auto& list = of(u).packages;
            for (size_t i = 0; i < list.size(); ++i)
                if (list[i].id == id) {
                    list.erase(list.begin() + long(i));
                    return 1;
                }
            return 0;
        };
        // Logs and succeeds without touching the package's `enabled` field, so the next frame
        // shows the same state as before.
        table.enable = [](void* u, const char* id, int on) {
            of(u).log.push_back(std::string("enable ") + id + " " + std::to_string(on));
            return 1;
        };
        table.error = [](void* u) { return of(u).error.c_str(); };
        // Leaving here keeps the feature slots null, and the Mods view then falls back to
        // switching whole packages.
        if (!with_features) return;
        table.feature_count = [](void* u) { return int(of(u).features.size()); };
        table.feature_get = [](void* u, int i, RecompLauncherCModFeature* out) {
            if (i < 0 || i >= int(of(u).features.size())) return 0;
            const FakeFeature& f = of(u).features[i];
            snprintf(out->id, sizeof out->id, "%s", f.id.c_str());
            snprintf(out->package_id, sizeof out->package_id, "%s", f.package.c_str());
            snprintf(out->name, sizeof out->name, "%s", f.name.c_str());
            snprintf(out->group, sizeof out->group, "%s", f.group.c_str());
            out->enabled = f.enabled;
            out->hidden_when_disabled = f.hidden;
            return 1;
        };
        // The attempt is logged first, then the feature is looked up. A refusal sets the error and
        // leaves `enabled` as it was; an unknown package and id pair returns 0 without a new
        // reason.
        table.feature_enable = [](void* u, const char* pkg, const char* id, int on) {
            of(u).log.push_back(std::string("feature ") + id + " " + std::to_string(on));
            for (FakeFeature& f : of(u).features)
                if (f.package == pkg && f.id == id) {
                    if (f.refuse) {
                        of(u).error = std::string("feature ") + id + " refused";
                        return 0;
                    }
                    f.enabled = on;
                    return 1;
                }
            return 0;
        };
        // Returning 0 for index 0 already means that no feature of this provider has options.
        table.feature_option_get = [](void*, const char*, const char*, int,
                                      RecompLauncherCModOption*) { return 0; };
        table.feature_set_option = [](void*, const char*, const char*, const char*, const char*) {
            return 1;
        };
    }
};

// Gives each test a fresh model, a fresh ImGui context and a temporary folder. Tests point the
// model at a provider, draw a frame, then check the logged text, the model's fields or the
// provider's log.
class ModsScreen : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        config_ = psx_config();
        launcher_model_init(model_.get(), nullptr, &config_, nullptr);
        theme_ = launcher_theme_for_system("psx");
        imgui_test_context_create();
    }
    void TearDown() override {
        ImGui::DestroyContext();
        // The picker hooks and the URL opener are globals, so they are cleared here; otherwise the
        // next test would inherit this one's callbacks.
        launcher_pickers_set_hooks(nullptr, nullptr);
        g_setup_open_url = nullptr;
        TempDirTest::TearDown();
    }

    // One frame of a full-screen window holding `body`; returns the text it drew.
    std::string frame(const std::function<void()>& body) { return imgui_test_frame(body); }
    std::string mods_frame() {
        return frame([&] { draw_mods(model_.get(), theme_); });
    }
    // A click at a point: press and release, with a settling frame on either side.
    void click(float x, float y, const std::function<void()>& body) {
        // ImGui needs to see the pointer over a widget before the press, and an ordinary button
        // fires on release, hence three frames. The body runs in each of them, so a result that is
        // true in a single frame has to be latched or summed by the caller.
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(x, y);
        frame(body);
        io.MouseDown[0] = true;
        frame(body);
        io.MouseDown[0] = false;
        frame(body);
    }
    // The first widget of the test window.
    ImVec2 first() const {
        // A few pixels in from the content corner, which puts the point inside the first item
        // instead of on its edge.
        const ImVec2 pad = ImGui::GetStyle().WindowPadding;
        return ImVec2(pad.x + 4, pad.y + 6);
    }

    static int count(const std::string& text, const std::string& part) {
        int n = 0;
        // The search resumes one character after each hit, so overlapping hits count too: "aa" is
        // found twice in "aaa". Matching is case-sensitive.
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }

    RecompLauncherCConfig config_;
    ModelBox model_;
    LauncherTheme theme_;
};

TEST_F(ModsScreen, WithoutFeatureSlotsThePackageBrowserTagsEntriesAndOffersTheSwitch) {
    for (const bool with_features : {false, true}) {
        SCOPED_TRACE(with_features);
        // Built anew in each pass. The model keeps a pointer into it, so the pointer is replaced
        // in the next pass, and cleared after the loop, before another frame is drawn.
        FakeMods fake(with_features);
        fake.packages = {{"a.one", "1.0", "Alpha", "", 1, {"1.0"}},
                         {"b.two", "2.0", "Beta", "", 0, {"2.0"}}};
        model_->mod_provider = &fake.table;
        model_->mods_sub_view = 1;
        const std::string text = mods_frame();
        EXPECT_EQ(count(text, "[enabled]"), with_features ? 0 : 1) << text;
        EXPECT_EQ(count(text, "[disabled]"), with_features ? 0 : 1);
        EXPECT_EQ(count(text, "Installed packages"), with_features ? 1 : 0);
        // Counts the switch's label alone: the tag "[enabled]" has a small e and does not match.
        EXPECT_EQ(count(text, "Enabled"), with_features ? 0 : 1);
        EXPECT_EQ(model_->mods_sub_view, 1);
    }
    // Neither a provider nor a patch offer: nothing at all.
    model_->mod_provider = nullptr;
    model_->offer_rom_patch = 0;
    EXPECT_EQ(mods_frame(), "");
}

TEST_F(ModsScreen, TheVersionComboShowsOnlyWithTwoInstalledVersions) {
    FakeMods fake(false);
    fake.packages = {{"a.one", "7.1.3", "Alpha", "", 0, {"7.1.3"}}};
    model_->mod_provider = &fake.table;
    // The version shows in the list entry and the detail; the combo previews it once more.
    EXPECT_EQ(count(mods_frame(), "7.1.3"), 2);
    // The combo is closed, so it adds just its preview of the selected version: two mentions
    // become three.
    fake.packages[0].versions = {"7.0.0", "7.1.3"};
    EXPECT_EQ(count(mods_frame(), "7.1.3"), 3);
}

TEST_F(ModsScreen, RemovingMovesTheSelectionUpAndARefusalIsReported) {
    FakeMods fake(false);
    fake.packages = {{"a", "1", "A", "", 0, {"1"}},
                     {"b", "2", "B", "", 0, {"2"}},
                     {"c", "3", "C", "", 0, {"3"}}};
    model_->mod_provider = &fake.table;
    // Starts on the last of three entries. Removing it would leave index 2 past the end, so the
    // selection must step up to 1.
    model_->mods_selected_package = 2;
    RecompLauncherCModPackage pkg{};
    ASSERT_TRUE(fake.table.package_get(&fake, 2, &pkg));
    EXPECT_TRUE(mod_remove_package(model_.get(), pkg));
    EXPECT_EQ(model_->mods_selected_package, 1);
    // At the top there is nothing above to move to: the index stays 0 rather than becoming -1, and
    // now refers to "b".
    model_->mods_selected_package = 0;
    ASSERT_TRUE(fake.table.package_get(&fake, 0, &pkg));
    EXPECT_TRUE(mod_remove_package(model_.get(), pkg));
    EXPECT_EQ(model_->mods_selected_package, 0);
    fake.refuse_remove = true;
    ASSERT_TRUE(fake.table.package_get(&fake, 0, &pkg));
    EXPECT_FALSE(mod_remove_package(model_.get(), pkg));
    EXPECT_STREQ(model_->mods_status, "in use");
    EXPECT_EQ(fake.log, (std::vector<std::string>{"remove c 3", "remove a 1", "remove b 2"}));
    // With no error callback to ask, the status falls back to a general sentence instead of
    // keeping the earlier "in use".
    fake.table.error = nullptr;
    EXPECT_FALSE(mod_remove_package(model_.get(), pkg));
    EXPECT_STREQ(model_->mods_status, "The mod operation failed.");
}

TEST_F(ModsScreen, SearchIgnoresCaseAndHiddenFeaturesAreNeverListed) {
    RecompLauncherCModPackage pkg{};
    snprintf(pkg.name, sizeof pkg.name, "Pack");
    snprintf(pkg.description, sizeof pkg.description, "adds a widescreen patch");
    // The hit lies inside "widescreen" in the description; the name "Pack" does not contain it.
    // "screens" fails further down because a space follows "screen" in the text.
    EXPECT_TRUE(mod_text_matches("SCREEN", pkg));
    EXPECT_TRUE(mod_text_matches("", pkg));
    EXPECT_FALSE(mod_text_matches("ÉCRAN", pkg));
    EXPECT_FALSE(mod_text_matches("screens", pkg));

    FakeMods fake(true);
    // Group b is listed ahead of group a on purpose: the order checked below must come from the
    // view's sorting, not from the provider's order.
    fake.features = {{"p", "f1", "Faster Loads", "b"},
                     {"p", "f2", "Secret Stage", "", 0, 1},
                     {"p", "f3", "Bigger Text", "a"},
                     {"p", "f4", "Aim Assist", ""}};
    model_->mod_provider = &fake.table;
    std::string text = mods_frame();
    EXPECT_EQ(count(text, "Secret Stage"), 0) << text;
    // The list: no group ("General") first, then a, then b.
    const size_t general = text.find("General"), a = text.find("Bigger Text"),
                 b = text.find("Faster Loads");
    EXPECT_LT(general, a);
    EXPECT_LT(a, b);
    // The search names the hidden feature directly, which shows that a matching search does not
    // bring a switched-off hidden feature back.
    std::snprintf(model_->mods_search, sizeof model_->mods_search, "SECRET");
    text = mods_frame();
    EXPECT_EQ(count(text, "Secret Stage"), 0);
    EXPECT_EQ(count(text, "No matching features."), 1);
    // Enabled, the hidden feature is listed.
    fake.features[1].enabled = 1;
    EXPECT_GE(count(mods_frame(), "Secret Stage"), 1);
    std::snprintf(model_->mods_search, sizeof model_->mods_search, "lOaDs");
    text = mods_frame();
    EXPECT_GE(count(text, "Faster Loads"), 1);
    EXPECT_EQ(count(text, "Bigger Text"), 0);
}

TEST_F(ModsScreen, AllOrNothingRollsBackEveryEarlierSwitchWhenOneRefuses) {
    FakeMods fake(true);
    for (int i = 1; i <= 5; ++i)
        fake.features.push_back({"p", "f" + std::to_string(i), "F", "", 1});
    // Index 2 is f3. Switching off gets through f1 and f2, stops at f3, then switches f2 and f1
    // back on in reverse order; f4 and f5 are not called at all.
    fake.features[2].refuse = true;
    model_->mod_provider = &fake.table;
    set_all_mod_features(model_.get(), false);
    EXPECT_EQ(fake.log, (std::vector<std::string>{"feature f1 0", "feature f2 0", "feature f3 0",
                                                  "feature f2 1", "feature f1 1"}));
    for (const FakeFeature& f : fake.features)
        EXPECT_EQ(f.enabled, 1) << f.id;
    EXPECT_STREQ(model_->mods_status, "feature f3 refused");

    // Features already in the wanted state are left alone.
    fake.log.clear();
    fake.features[2].refuse = false;
    // f1 is already off, so f2 to f5 make the four logged calls.
    fake.features[0].enabled = 0;
    set_all_mod_features(model_.get(), false);
    EXPECT_EQ(fake.log.size(), 4u);
    EXPECT_STREQ(model_->mods_status, "All mod features disabled. Changes apply on PLAY.");
    set_all_mod_features(model_.get(), true);
    EXPECT_STREQ(model_->mods_status, "All mod features enabled. Changes apply on PLAY.");
}

TEST_F(ModsScreen, IntegerEditorsClampAndSnapToTheStepWithoutOverflow) {
    RecompLauncherCModOption o{};
    // The valid values are 1, 5 and 9, counted from the minimum and not from zero. A value is
    // clamped first and then rounded down: 8 is 7 above the minimum, which holds one whole step,
    // giving 5.
    o.min = 1;
    o.max = 10;
    o.step = 4;
    EXPECT_EQ(mod_integer_commit_value(o, 1 + 4), 5);
    EXPECT_EQ(mod_integer_commit_value(o, 5 + 4), 9);
    EXPECT_EQ(mod_integer_commit_value(o, 9 + 4), 9); // 10 after the clamp, snapped to 9
    EXPECT_EQ(mod_integer_commit_value(o, 8), 5);
    EXPECT_EQ(mod_integer_commit_value(o, -50), 1);
    // The full range is 2^64 - 1 wide, which a signed 64-bit difference cannot hold. That distance
    // is odd, so with step 2 the largest reachable value is one below INT64_MAX.
    o.min = INT64_MIN;
    o.max = INT64_MAX;
    o.step = 2;
    // The distance from the minimum passes INT64_MAX; the snap stays exact.
    EXPECT_EQ(mod_integer_commit_value(o, INT64_MAX), INT64_MAX - 1);
    EXPECT_EQ(mod_integer_commit_value(o, INT64_MIN), INT64_MIN);
    // Step 0 means no snapping; dividing by it has to be avoided.
    o.step = 0;
    EXPECT_EQ(mod_integer_commit_value(o, 123), 123);

    // The editor's step button from 1 with step 4 commits 5; a malformed value reads as the
    // minimum.
    o = RecompLauncherCModOption{};
    snprintf(o.label, sizeof o.label, "Level");
    o.min = 1;
    o.max = 10;
    o.step = 4;
    char value[128] = "1";
    bool changed = false;
    // Middle of the plus button: the editor is taken to start at x 260 and to be 230 wide, with a
    // square button as wide as a frame is high at its right end.
    const float plus_x = 260 + 230 - ImGui::GetFrameHeight() / 2;
    click(plus_x, first().y, [&] {
        if (draw_mod_integer_option(o, value, sizeof value)) changed = true;
    });
    EXPECT_TRUE(changed);
    EXPECT_STREQ(value, "5");
    // Tells the fallback apart from reading the leading digit: from the minimum 1 a step gives 5,
    // while from 7 it would give 11, clamped to 10 and snapped to 9.
    snprintf(value, sizeof value, "7x");
    changed = false;
    click(plus_x, first().y, [&] {
        if (draw_mod_integer_option(o, value, sizeof value)) changed = true;
    });
    EXPECT_STREQ(value, "5");
}

TEST_F(ModsScreen, OnlyWebAddressesOpenFromLinksAndAuthorNamesBecomeLinks) {
    // Static because the opener is a plain function pointer, so its lambda cannot capture. It is
    // cleared first since it would keep its entries if the test ran again in the same process.
    static std::vector<std::string> opened;
    opened.clear();
    g_setup_open_url = [](const char* url) { opened.push_back(url); };
    for (const char* url : {"https://example.org/mod", "file:///etc/passwd", "javascript:x()",
                            "http://example.org/a b"})
        click(first().x, first().y, [&] { draw_mod_link("Project page", url, theme_); });
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/mod"});

    // The links are in the opposite order to the names in the text, so a click that opens the
    // right address shows that names are matched by text and not by position.
    RecompLauncherCModAuthorLink links[2] = {};
    snprintf(links[0].name, sizeof links[0].name, "Bea");
    snprintf(links[0].url, sizeof links[0].url, "https://b.example");
    snprintf(links[1].name, sizeof links[1].name, "Al");
    snprintf(links[1].url, sizeof links[1].url, "https://a.example");
    const auto author = [&] { draw_linkified_mod_author("Al and Bea", links, 2, theme_); };
    std::string text = frame(author), words;
    // Drops leading spaces and shortens runs of spaces to one. The author line is drawn in pieces,
    // and the log's spacing between them is not what is being tested.
    for (const char c : text)
        if (c != ' ' || (!words.empty() && words.back() != ' ')) words += c;
    EXPECT_EQ(words, "by: Al and Bea");
    // The earlier name is the second link's: a click on it opens its own address.
    click(ImGui::GetStyle().WindowPadding.x + ImGui::CalcTextSize("by: ").x + 4, first().y, author);
    EXPECT_EQ(opened.back(), "https://a.example");
    // An empty author draws nothing, not even the "by: " prefix.
    EXPECT_EQ(frame([&] { draw_linkified_mod_author("", links, 2, theme_); }), "");
}

// Two text options on one page: what is typed into the first is what it commits, although the
// second is drawn after it in every frame.
TEST_F(ModsScreen, TextEditsCommitTheirOwnFieldsText) {
    RecompLauncherCModOption name{}, title{};
    snprintf(name.label, sizeof name.label, "Name");
    snprintf(title.label, sizeof title.label, "Title");
    char a[128] = "ab", b[128] = "zz";
    int commits = 0;
    // The ID scopes keep the two fields apart for ImGui. Summing the commits over all frames
    // catches a field that commits repeatedly or a second one that commits along with the first.
    const auto page = [&] {
        ImGui::PushID("first");
        commits += draw_mod_text_option(name, a, sizeof a) ? 1 : 0;
        ImGui::PopID();
        ImGui::PushID("second");
        commits += draw_mod_text_option(title, b, sizeof b) ? 1 : 0;
        ImGui::PopID();
    };
    click(260 + 200, first().y, page); // into the first field, after its text
    // Queued input is consumed by the next frame. The click beyond the end of "ab" left the cursor
    // there, so the character is appended.
    ImGui::GetIO().AddInputCharacter('c');
    frame(page);
    frame(page);
    click(700, 500, page); // elsewhere: the field lets go and commits
    EXPECT_EQ(commits, 1);
    EXPECT_STREQ(a, "abc");
    EXPECT_STREQ(b, "zz");
}

// The program's own provider over a package store in a temporary folder.
class RealProviderMods : public ModsScreen {
  protected:
    void SetUp() override {
        ModsScreen::SetUp();
        // The runtime's state is shared by the whole process, so it is replaced with an empty one
        // before initializing on this test's own folder. TearDown empties it again before the base
        // class finishes.
        CorvaneV4::runtime_mods() = CorvaneV4::RuntimeMods();
        std::string error;
        ASSERT_TRUE(CorvaneV4::mod_runtime_initialize(dir() / "mods", "G", 0x80010000u, "", error))
            << error;
        model_->mod_provider = CorvaneV4::mod_runtime_launcher_provider();
    }
    void TearDown() override {
        CorvaneV4::runtime_mods() = CorvaneV4::RuntimeMods();
        ModsScreen::TearDown();
    }
};

// The hook has no user-data parameter, so the path it should answer with travels through this
// global. Set it before the click that opens the picker.
std::string g_pick;

int pick_hook(int, const char*, const char* const* patterns, int count, const char*, char* out,
              size_t size) {
    // Answers only a request with exactly the one package pattern. Any other filter gets 0 and no
    // path, so the install in the test below would not happen.
    if (count != 1 || std::strcmp(patterns[0], "*.psxmod") != 0) return 0;
    snprintf(out, size, "%s", g_pick.c_str());
    return 1;
}

TEST_F(RealProviderMods, APackageIsInstalledListedSwitchedSetAndRemoved) {
    // The smallest package the test needs: one feature with one integer option from 1 to 9,
    // starting at 1. It names no step, and the plus button then moves by one.
    const std::string manifest =
        "format_version = 5\nid = \"t.speed\"\nversion = \"1.2.0\"\nname = \"Speed Pack\"\n\n"
        "[[target]]\ngame_id = \"*\"\n\n[[feature]]\nid = \"run\"\nname = \"Run Faster\"\n\n"
        "[[option]]\nfeature = \"run\"\nid = \"factor\"\nlabel = \"Factor\"\ntype = "
        "\"integer\"\nmin = 1\nmax = 9\ndefault = 1\n";
    write_file("speed.psxmod", mods_test::build_zip({{"manifest.toml", manifest}}));
    g_pick = (dir() / "speed.psxmod").string();
    launcher_pickers_set_hooks(pick_hook, nullptr);
    const RecompLauncherCModProvider* p = model_->mod_provider;

    // The whole installation happens within this click: the button calls the hook, gets the path
    // and hands the file to the provider, so the status can be checked right after.
    click(first().x, first().y, [&] { draw_mod_install_button(model_.get()); });
    EXPECT_STREQ(model_->mods_status, "Package installed. Changes apply when you press PLAY.");
    ASSERT_EQ(p->package_count(p->user), 1);
    EXPECT_GE(count(mods_frame(), "Run Faster"), 1);
    model_->mods_sub_view = 1;
    EXPECT_GE(count(mods_frame(), "Speed Pack"), 1);

    set_all_mod_features(model_.get(), true);
    RecompLauncherCModFeature f{};
    ASSERT_TRUE(p->feature_get(p->user, 0, &f));
    EXPECT_EQ(f.enabled, 1);
    RecompLauncherCModOption o{};
    ASSERT_TRUE(p->feature_option_get(p->user, "t.speed", "run", 0, &o));
    const float plus_x = 260 + 230 - ImGui::GetFrameHeight() / 2;
    click(plus_x, first().y, [&] { draw_mod_feature_option(model_.get(), f, o); });
    // `o` is a copy from before the click and does not follow the edit, so the option is read
    // again to see the stored value: 1 plus one step is 2.
    ASSERT_TRUE(p->feature_option_get(p->user, "t.speed", "run", 0, &o));
    EXPECT_STREQ(o.value, "2");

    // A package with an enabled feature is not removable; switched off it is.
    RecompLauncherCModPackage pkg{};
    ASSERT_TRUE(p->package_get(p->user, 0, &pkg));
    EXPECT_EQ(pkg.removable, 0);
    set_all_mod_features(model_.get(), false);
    // Fetched again because `removable` in the earlier copy still says 0 from when the feature was
    // on.
    ASSERT_TRUE(p->package_get(p->user, 0, &pkg));
    EXPECT_TRUE(mod_remove_package(model_.get(), pkg)) << model_->mods_status;
    EXPECT_EQ(p->package_count(p->user), 0);
    EXPECT_GE(count(mods_frame(), "Install or select a package to configure it."), 1);
}

} // namespace
