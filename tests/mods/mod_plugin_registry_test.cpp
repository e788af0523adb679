// The registries of trusted plugins, built-in resolvers and function-entry callbacks.
#include "mods/mod_plugin_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace CorvaneV4;

// The callbacks below append here, so a test can check both which of them ran and in what order.
std::vector<std::string> g_calls;

void first() {
    g_calls.push_back("first");
}
void second() {
    g_calls.push_back("second");
}
void tick() {
    g_calls.push_back("tick");
}
// The address is logged in decimal, which is the form the expected strings must use.
void entered(const CPUState*, uint32_t address) {
    g_calls.push_back("entry " + std::to_string(address));
}
void entered_too(const CPUState*, uint32_t address) {
    g_calls.push_back("entry too " + std::to_string(address));
}

// The registries are global and outlive a test, so they are emptied on both sides of each one.
// Without that, an id left behind would make a later first registration fail as a duplicate.
class PluginRegistry : public ::testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        mod_clear_plugins_for_tests();
        mod_clear_builtin_resolvers_for_tests();
        function_entry_plugins().clear();
        g_calls.clear();
    }
};

// An id may have 1 to 96 characters; capitals, spaces and a dot at either end are refused, while
// inner dots, dashes, underscores and digits pass. Activation, vertical-blank and resolver
// registration all apply the same rule.
TEST_F(PluginRegistry, IdsFollowTheIdRule) {
    const struct {
        std::string id;
        bool ok;
    } cases[] = {{std::string(96, 'a'), true},
                 {std::string(97, 'a'), false},
                 {"", false},
                 {"psx.Pgxp", false},
                 {"psx pgxp", false},
                 {".psx", false},
                 {"psx.", false},
                 {"a-b_c.9", true}};
    for (const auto& c : cases) {
        EXPECT_EQ(mod_register_activation_plugin(c.id, first), c.ok) << '"' << c.id << '"';
        EXPECT_EQ(mod_plugin_registered(c.id), c.ok) << '"' << c.id << '"';
        // The same id is accepted a second time because this is another kind of callback. The psx_
        // functions answer 1 or 0 where the mod_ functions answer true or false.
        EXPECT_EQ(psx_mod_register_vblank_plugin(c.id.c_str(), tick), c.ok ? 1 : 0) << c.id;
        EXPECT_EQ(mod_register_builtin_resolver(
                      c.id, [](auto&, auto&, auto&, auto&, auto&) { return true; }),
                  c.ok)
            << '"' << c.id << '"';
    }
    EXPECT_EQ(psx_mod_register_activation_plugin(nullptr, first), 0);
    EXPECT_FALSE(mod_register_activation_plugin("nocallback", nullptr));
    EXPECT_FALSE(mod_plugin_registered("nocallback")) << "an entry without callbacks";
    EXPECT_FALSE(mod_register_builtin_resolver("empty", ModBuiltinResolver()));
}

TEST_F(PluginRegistry, TheFirstCallbackOfEachKindStays) {
    // The psx_ and mod_ functions share one registry: this callback is registered through one and
    // invoked through the other below.
    EXPECT_EQ(psx_mod_register_activation_plugin("psx.one", first), 1);
    EXPECT_EQ(psx_mod_register_activation_plugin("psx.one", second), 0);
    EXPECT_TRUE(mod_register_vblank_plugin("psx.one", tick)) << "another kind, same id";
    EXPECT_FALSE(mod_register_vblank_plugin("psx.one", tick));
    EXPECT_TRUE(mod_register_vblank_plugin("psx.ticker", tick));
    EXPECT_TRUE(mod_plugin_registered("psx.ticker")) << "a vertical-blank callback alone counts";
    EXPECT_FALSE(mod_plugin_registered("psx.never"));

    mod_invoke_activation_plugin("psx.one");
    mod_invoke_vblank_plugin("psx.one");
    mod_invoke_activation_plugin("psx.ticker"); // no activation callback: skipped
    mod_invoke_vblank_plugin("psx.never");
    // "second" is missing from the log, so the refused registration did not replace the first
    // callback. Invoking an unknown id or a missing kind does nothing.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"first", "tick"}));

    int calls = 0;
    // This resolver counts its calls and returns true, while the one refused next returns false,
    // so the result below identifies which was kept.
    EXPECT_TRUE(mod_register_builtin_resolver(
        "r", [&](auto&, auto&, auto&, auto&, auto&) { return ++calls > 0; }));
    EXPECT_FALSE(mod_register_builtin_resolver(
        "r", [](auto&, auto&, auto&, auto&, auto&) { return false; }));
    ModPackage package;
    ModSelection selection;
    std::vector<ModResolution::Write> writes;
    std::vector<std::string> errors;
    EXPECT_TRUE(builtin_resolvers().at("r")(package, selection, {}, writes, errors));
    EXPECT_EQ(calls, 1);
}

// An entry is identified by name and address together: "hook" may sit at two addresses but not
// twice at one. Address 0, an empty name and a null callback are refused.
TEST_F(PluginRegistry, FunctionEntryCallbacksRunByAddressInRegistrationOrder) {
    const struct {
        const char* name;
        uint32_t address;
        PsxModFunctionEntryCallback callback;
        int result;
    } cases[] = {{"hook", 0x80010000, entered, 1}, {"hook", 0x80020000, entered, 1},
                 {"hook", 0x80010000, entered, 0}, {"other", 0x80010000, entered_too, 1},
                 {"zero", 0, entered, 0},          {"", 0x80010000, entered, 0},
                 {"none", 0x80010000, nullptr, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(psx_mod_register_function_entry_plugin(c.name, c.address, c.callback), c.result)
            << c.name << " " << c.address;
    // Address and callback are valid here, so the null name alone causes the refusal.
    EXPECT_EQ(psx_mod_register_function_entry_plugin(nullptr, 1, entered), 0);
    EXPECT_EQ(function_entry_plugins().size(), 3u);

    CPUState cpu{};
    // A null CPU state runs no callback, even though two are registered for this address.
    psx_mod_function_entry(nullptr, 0x80010000);
    psx_mod_function_entry(&cpu, 0x80010000);
    psx_mod_function_entry(&cpu, 0x80030000);
    // 2147549184 is 0x80010000. Both callbacks for that address ran in registration order, the one
    // at 0x80020000 stayed silent, and the call for 0x80030000 found none.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"entry 2147549184", "entry too 2147549184"}));
}

} // namespace
