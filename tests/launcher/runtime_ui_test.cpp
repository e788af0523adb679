// The in-game settings overlay's model over a host table of plain values: sections, moving and
// wrapping, stepping values in range, the input rules while open and closed, and the standard
// item table.
#include "launcher/runtime_ui.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

namespace {

// A host whose settings are a map from key to value, with a log of the callbacks.
struct Host {
    std::map<std::string, int> values;
    std::map<std::string, std::string> texts;
    std::vector<std::string> log;
    bool refuse = false;

    static Host& of(void* user) { return *static_cast<Host*>(user); }
    static int get(void* user, const RecompRuntimeUiItem* item, int* out) {
        auto it = of(user).values.find(item->key);
        if (it == of(user).values.end()) return 0;
        *out = it->second;
        return 1;
    }
    static int set(void* user, const RecompRuntimeUiItem* item, int value) {
        if (of(user).refuse) return 0;
        of(user).values[item->key] = value;
        of(user).log.push_back(std::string("set ") + item->key + "=" + std::to_string(value));
        return 1;
    }
    static int action(void* user, const RecompRuntimeUiItem* item) {
        of(user).log.push_back(std::string("run ") + item->key);
        return 1;
    }
    static void changed(void* user) { of(user).log.push_back("changed"); }
    static void opened(void* user, int open) { of(user).log.push_back(open ? "open" : "close"); }
    static int get_text(void* user, const RecompRuntimeUiItem* item, char* buf, size_t size) {
        snprintf(buf, size, "%s", of(user).texts[item->key].c_str());
        return 1;
    }
    static int set_text(void* user, const RecompRuntimeUiItem* item, const char* text) {
        of(user).texts[item->key] = text;
        return 1;
    }

    RecompRuntimeUiDesc desc(const RecompRuntimeUiItem* items, size_t count) {
        RecompRuntimeUiDesc d{};
        d.items = items;
        d.item_count = count;
        d.user = this;
        d.get_value = get;
        d.set_value = set;
        d.run_action = action;
        d.on_changed = changed;
        d.on_open_changed = opened;
        d.get_text = get_text;
        d.set_text = set_text;
        return d;
    }
};

RecompRuntimeUiItem item(const char* key, const char* section, int kind, int min, int max,
                         int step = 1) {
    RecompRuntimeUiItem i{};
    i.key = key;
    i.section = section;
    i.label = key;
    i.kind = kind;
    i.min = min;
    i.max = max;
    i.step = step;
    return i;
}

struct UiBox {
    RecompRuntimeUi* ui;
    explicit UiBox(RecompRuntimeUi* u) : ui(u) {}
    ~UiBox() { recomp_runtime_ui_destroy(ui); }
    UiBox(const UiBox&) = delete;
    UiBox& operator=(const UiBox&) = delete;
};

// Opens the overlay and enters the section holding `key`, with that item selected.
void select_key(RecompRuntimeUi* ui, const char* key) {
    if (!recomp_runtime_ui_is_open(ui)) recomp_runtime_ui_open(ui);
    for (size_t s = 0; s < recomp_runtime_ui_section_count(ui); ++s)
        for (size_t n = 0; n < recomp_runtime_ui_section_item_count(ui, s); ++n)
            if (std::string(recomp_runtime_ui_section_item(ui, s, n)->key) == key) {
                recomp_runtime_ui_enter_section(ui, s);
                for (size_t k = 0; k < n; ++k)
                    recomp_runtime_ui_handle_input(ui, RECOMP_RUNTIME_UI_DOWN, 1, 0);
                return;
            }
    FAIL() << "no item " << key;
}

TEST(RuntimeUi, SectionsFollowFirstAppearanceAndUnnamedItemsShareSettings) {
    const RecompRuntimeUiItem items[] = {
        item("a", "Video", 0, 0, 1), item("b", nullptr, 0, 0, 1), item("c", "Audio", 0, 0, 1),
        item("d", "", 0, 0, 1),      item("e", "Video", 0, 0, 1),
    };
    Host host;
    RecompRuntimeUiDesc d = host.desc(items, 5);
    UiBox box(recomp_runtime_ui_create(&d));
    ASSERT_NE(box.ui, nullptr);
    ASSERT_EQ(recomp_runtime_ui_section_count(box.ui), 3u);
    EXPECT_STREQ(recomp_runtime_ui_section_name(box.ui, 0), "Video");
    EXPECT_STREQ(recomp_runtime_ui_section_name(box.ui, 1), "Settings");
    EXPECT_STREQ(recomp_runtime_ui_section_name(box.ui, 2), "Audio");
    EXPECT_EQ(recomp_runtime_ui_section_item_count(box.ui, 1), 2u);
    EXPECT_STREQ(recomp_runtime_ui_section_item(box.ui, 1, 1)->key, "d");
    EXPECT_STREQ(recomp_runtime_ui_section_item(box.ui, 0, 1)->key, "e");
    EXPECT_EQ(recomp_runtime_ui_section_item(box.ui, 0, 2), nullptr);
    EXPECT_EQ(recomp_runtime_ui_section_item(box.ui, 3, 0), nullptr);

    // None names a section: one "Settings" with every item.
    const RecompRuntimeUiItem plain[] = {item("x", nullptr, 0, 0, 1), item("y", "", 0, 0, 1)};
    RecompRuntimeUiDesc d2 = host.desc(plain, 2);
    UiBox box2(recomp_runtime_ui_create(&d2));
    ASSERT_EQ(recomp_runtime_ui_section_count(box2.ui), 1u);
    EXPECT_EQ(recomp_runtime_ui_section_item_count(box2.ui, 0), 2u);

    RecompRuntimeUiDesc empty = host.desc(items, 0);
    EXPECT_EQ(recomp_runtime_ui_create(&empty), nullptr);
    EXPECT_EQ(recomp_runtime_ui_create(nullptr), nullptr);
}

TEST(RuntimeUi, InputOpensMovesWrapsAndClosesAndIsConsumedOnlyWhileOpen) {
    const RecompRuntimeUiItem items[] = {item("a", "A", 0, 0, 1), item("b", "B", 0, 0, 1),
                                         item("c", "C", 0, 0, 1)};
    Host host;
    host.values = {{"a", 0}, {"b", 0}, {"c", 0}};
    RecompRuntimeUiDesc d = host.desc(items, 3);
    UiBox box(recomp_runtime_ui_create(&d));
    RecompRuntimeUi* ui = box.ui;
    // Closed: everything but a fresh toggle press passes to the game.
    for (int action = 1; action <= 6; ++action)
        EXPECT_FALSE(recomp_runtime_ui_handle_input(ui, action, 1, 0)) << action;
    EXPECT_FALSE(recomp_runtime_ui_handle_input(ui, RECOMP_RUNTIME_UI_TOGGLE, 0, 0));
    EXPECT_FALSE(recomp_runtime_ui_handle_input(ui, RECOMP_RUNTIME_UI_TOGGLE, 1, 1));
    EXPECT_FALSE(recomp_runtime_ui_is_open(ui));
    EXPECT_TRUE(recomp_runtime_ui_handle_input(ui, RECOMP_RUNTIME_UI_TOGGLE, 1, 0));
    EXPECT_TRUE(recomp_runtime_ui_is_open(ui));
    EXPECT_EQ(host.log, std::vector<std::string>{"open"});

    // Open: releases and unknown actions are consumed too.
    EXPECT_TRUE(recomp_runtime_ui_handle_input(ui, RECOMP_RUNTIME_UI_DOWN, 0, 0));
    EXPECT_TRUE(recomp_runtime_ui_handle_input(ui, 42, 1, 0));
    // Up on the first section selects the last; down on the last the first.
    recomp_runtime_ui_handle_input(ui, RECOMP_RUNTIME_UI_UP, 1, 0);
    recomp_runtime_ui_handle_input(ui, RECOMP_RUNTIME_UI_ACCEPT, 1, 0);
    EXPECT_STREQ(recomp_runtime_ui_section_item(ui, 2, 0)->key, "c");
    recomp_runtime_ui_handle_input(ui, RECOMP_RUNTIME_UI_RIGHT, 1, 0);
    EXPECT_EQ(host.values["c"], 1);
    recomp_runtime_ui_handle_input(ui, RECOMP_RUNTIME_UI_BACK, 1, 0);
    recomp_runtime_ui_handle_input(ui, RECOMP_RUNTIME_UI_DOWN, 1, 1);
    recomp_runtime_ui_handle_input(ui, RECOMP_RUNTIME_UI_ACCEPT, 1, 0);
    recomp_runtime_ui_handle_input(ui, RECOMP_RUNTIME_UI_RIGHT, 1, 0);
    EXPECT_EQ(host.values["a"], 1);
    // A repeated back does nothing; back on the section list closes.
    recomp_runtime_ui_handle_input(ui, RECOMP_RUNTIME_UI_BACK, 1, 1);
    recomp_runtime_ui_handle_input(ui, RECOMP_RUNTIME_UI_BACK, 1, 0);
    EXPECT_TRUE(recomp_runtime_ui_is_open(ui));
    recomp_runtime_ui_handle_input(ui, RECOMP_RUNTIME_UI_BACK, 1, 0);
    EXPECT_FALSE(recomp_runtime_ui_is_open(ui));
    EXPECT_EQ(host.log.back(), "close");
    // Destroying a closed overlay tells nothing more; an open one says it closed.
    recomp_runtime_ui_open(ui);
    host.log.clear();
    recomp_runtime_ui_destroy(box.ui);
    box.ui = nullptr;
    EXPECT_EQ(host.log, std::vector<std::string>{"close"});
}

// The value after one step of left (-1) or right (+1) from a starting value.
struct StepCase {
    const char* name;
    RecompRuntimeUiItem item;
    int start, dir, expect;
};

TEST(RuntimeUi, ValuesStepInRangeAndChoicesWrapInBothDirections) {
    static const int kValues[] = {0, 2, 5};
    static const char* const kLabels[] = {"zero", "two", "five"};
    RecompRuntimeUiItem listed = item("v", "S", RECOMP_RUNTIME_UI_CHOICE, 0, 5);
    listed.option_values = kValues;
    listed.option_labels = kLabels;
    listed.option_count = 3;
    const RecompRuntimeUiItem volume = item("v", "S", RECOMP_RUNTIME_UI_NUMBER, 0, 100, 5);
    const RecompRuntimeUiItem range = item("v", "S", RECOMP_RUNTIME_UI_CHOICE, 3, 6);
    const RecompRuntimeUiItem wide = item("v", "S", RECOMP_RUNTIME_UI_CHOICE, INT_MIN, INT_MAX);
    const RecompRuntimeUiItem top = item("v", "S", RECOMP_RUNTIME_UI_NUMBER, 0, INT_MAX, 1000);
    const RecompRuntimeUiItem bottom = item("v", "S", RECOMP_RUNTIME_UI_NUMBER, INT_MIN, 0, 1000);
    const StepCase cases[] = {
        {"absent value, right", listed, 7, +1, 2},
        {"absent value, left", listed, 7, -1, 5},
        {"last listed wraps", listed, 5, +1, 0},
        {"volume top clamps", volume, 100, +1, 100},
        {"volume clamps at 0", volume, 3, -1, 0},
        {"volume below minimum", volume, -40, +1, 0},
        {"range wraps up", range, 6, +1, 3},
        {"range wraps down", range, 3, -1, 6},
        // Outside the range, the Euclidean remainder still lands inside it (a truncating one
        // would step below the minimum).
        {"below the range lands in it", range, -100, +1, 5},
        {"above the range lands in it", range, 1000, -1, 3},
        {"full int range up", wide, INT_MAX, +1, INT_MIN},
        {"full int range down", wide, INT_MIN, -1, INT_MAX},
        {"no overflow at the top", top, INT_MAX - 10, +1, INT_MAX},
        {"no overflow at the bottom", bottom, INT_MIN + 10, -1, INT_MIN},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        host.values["v"] = c.start;
        RecompRuntimeUiDesc d = host.desc(&c.item, 1);
        UiBox box(recomp_runtime_ui_create(&d));
        select_key(box.ui, "v");
        recomp_runtime_ui_handle_input(
            box.ui, c.dir < 0 ? RECOMP_RUNTIME_UI_LEFT : RECOMP_RUNTIME_UI_RIGHT, 1, 0);
        EXPECT_EQ(host.values["v"], c.expect);
    }
}

TEST(RuntimeUi, RepeatsSwitchesActionsTextsAndStatus) {
    RecompRuntimeUiItem items[] = {item("sw", "S", RECOMP_RUNTIME_UI_SWITCH, 0, 1),
                                   item("num", "S", RECOMP_RUNTIME_UI_NUMBER, 0, 10, 2),
                                   item("act", "S", RECOMP_RUNTIME_UI_ACTION, 0, 0),
                                   item("txt", "S", RECOMP_RUNTIME_UI_TEXT, 0, 0)};
    Host host;
    host.values = {{"sw", 0}, {"num", 0}};
    host.texts["txt"] = "old";
    RecompRuntimeUiDesc d = host.desc(items, 4);
    UiBox box(recomp_runtime_ui_create(&d));
    RecompRuntimeUi* ui = box.ui;
    select_key(ui, "sw");
    recomp_runtime_ui_handle_input(ui, RECOMP_RUNTIME_UI_ACCEPT, 1, 1); // repeated: nothing
    EXPECT_EQ(host.values["sw"], 0);
    recomp_runtime_ui_handle_input(ui, RECOMP_RUNTIME_UI_LEFT, 1, 0); // left flips too
    EXPECT_EQ(host.values["sw"], 1);
    select_key(ui, "num");
    for (int i = 0; i < 3; ++i)
        recomp_runtime_ui_handle_input(ui, RECOMP_RUNTIME_UI_RIGHT, 1, 1); // repeats keep stepping
    EXPECT_EQ(host.values["num"], 6);
    // A refused write shows nothing and calls no change.
    host.refuse = true;
    host.log.clear();
    recomp_runtime_ui_handle_input(ui, RECOMP_RUNTIME_UI_RIGHT, 1, 0);
    EXPECT_TRUE(host.log.empty());
    host.refuse = false;
    select_key(ui, "act");
    recomp_runtime_ui_handle_input(ui, RECOMP_RUNTIME_UI_RIGHT, 1, 0); // not an accept
    recomp_runtime_ui_handle_input(ui, RECOMP_RUNTIME_UI_ACCEPT, 1, 0);
    EXPECT_EQ(host.log, std::vector<std::string>{"run act"});
    select_key(ui, "txt");
    EXPECT_FALSE(recomp_runtime_ui_wants_text_input(ui));
    recomp_runtime_ui_handle_input(ui, RECOMP_RUNTIME_UI_ACCEPT, 1, 0);
    EXPECT_TRUE(recomp_runtime_ui_wants_text_input(ui));
    EXPECT_TRUE(recomp_runtime_ui_commit_text(ui, &items[3], "new"));
    EXPECT_EQ(host.texts["txt"], "new");
    char buf[4];
    recomp_runtime_ui_current_text(ui, &items[3], buf, sizeof buf);
    EXPECT_STREQ(buf, "new");
    recomp_runtime_ui_handle_input(ui, RECOMP_RUNTIME_UI_TOGGLE, 1, 0);
    EXPECT_FALSE(recomp_runtime_ui_wants_text_input(ui));
    // A disabled item does not change.
    d.is_enabled = [](void*, const RecompRuntimeUiItem*) { return 0; };
    UiBox off(recomp_runtime_ui_create(&d));
    select_key(off.ui, "sw");
    recomp_runtime_ui_handle_input(off.ui, RECOMP_RUNTIME_UI_RIGHT, 1, 0);
    EXPECT_EQ(host.values["sw"], 1);
}

TEST(RuntimeUi, TheStandardTableKeepsItsItemOrderAndSectionOrder) {
    Host host;
    RecompRuntimeUiStandardDesc sd{};
    sd.base = host.desc(nullptr, 0);
    EXPECT_EQ(recomp_runtime_ui_create_standard(&sd), nullptr); // mask 0, no extras
    sd.standard_mask = uint64_t(1) << 40;                       // a bit without an item
    EXPECT_EQ(recomp_runtime_ui_create_standard(&sd), nullptr);

    const RecompRuntimeUiItem extra = item("x.extra", "Extras", RECOMP_RUNTIME_UI_SWITCH, 0, 1);
    sd.standard_mask = 0x1FFFF;
    sd.view_mode_options = 0x4;
    sd.window_scale_max = 3;
    sd.extra_items = &extra;
    sd.extra_count = 1;
    UiBox box(recomp_runtime_ui_create_standard(&sd));
    ASSERT_NE(box.ui, nullptr);
    std::vector<std::string> keys, sections;
    for (size_t s = 0; s < recomp_runtime_ui_section_count(box.ui); ++s) {
        sections.push_back(recomp_runtime_ui_section_name(box.ui, s));
        for (size_t n = 0; n < recomp_runtime_ui_section_item_count(box.ui, s); ++n)
            keys.push_back(recomp_runtime_ui_section_item(box.ui, s, n)->key);
    }
    EXPECT_EQ(sections,
              (std::vector<std::string>{"Display", "Graphics", "Audio", "System", "Extras"}));
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "display.fullscreen", "display.window_scale", "display.view_mode",
                        "display.widescreen_hud", "graphics.integer_scale",
                        "graphics.linear_filter", "graphics.texture_filter", "graphics.fmv_filter",
                        "graphics.resolution_scale", "graphics.color_correction",
                        "graphics.lcd_ghosting", "audio.enabled", "audio.volume", "system.resume",
                        "system.save_state", "system.load_state", "system.reset", "x.extra"}));
    const RecompRuntimeUiItem* scale = recomp_runtime_ui_section_item(box.ui, 0, 1);
    EXPECT_EQ(scale->max, 3);
    EXPECT_EQ(recomp_runtime_ui_section_item(box.ui, 1, 4)->max, 8);
    // View modes: native and adaptive only, adaptive keeping its value 2.
    const RecompRuntimeUiItem* view = recomp_runtime_ui_section_item(box.ui, 0, 2);
    ASSERT_EQ(view->option_count, 2u);
    EXPECT_STREQ(view->option_labels[1], "Adaptive");
    EXPECT_EQ(view->option_values[1], 2);
    host.values["display.view_mode"] = 0;
    select_key(box.ui, "display.view_mode");
    recomp_runtime_ui_handle_input(box.ui, RECOMP_RUNTIME_UI_RIGHT, 1, 0);
    EXPECT_EQ(host.values["display.view_mode"], 2);

    // Extras alone make an overlay.
    sd.standard_mask = 0;
    UiBox only(recomp_runtime_ui_create_standard(&sd));
    ASSERT_NE(only.ui, nullptr);
    EXPECT_EQ(recomp_runtime_ui_section_count(only.ui), 1u);
}

} // namespace
