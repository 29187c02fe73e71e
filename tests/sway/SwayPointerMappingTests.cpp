// What the user's sway configuration maps, and the commands that confine and put it back.

#include <gtest/gtest.h>

#include "tests/support/CaseName.h"

#include "platform/sway/SwayPointerMapping.h"

namespace halterby::sway {
namespace {

using Kind = PointerMapping::Kind;

// Leaves the rectangle empty, as `region` below leaves the name empty, so an expected value fills
// in just the half that its kind uses.
PointerMapping output(std::string name) {
    return {Kind::output, std::move(name), {}};
}
PointerMapping region(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
    return {Kind::region, {}, {x, y, w, h}};
}

// One configuration text and the mappings that must come out of it. The text goes straight to the
// parser, so no sway is needed.
struct ConfigCase {
    const char* name;
    const char* config;
    // Keyed by the identifier after `input`, without its quotes. An identifier the text does not
    // map is absent, which differs from one present with a default PointerMapping: that one was
    // released by name with `map_to_output *`.
    std::map<std::string, PointerMapping> expected;
};

class ConfiguredMappings : public testing::TestWithParam<ConfigCase> {};

TEST_P(ConfiguredMappings, ReadsWhatTheConfigurationMaps) {
    EXPECT_EQ(parseConfiguredMappings(GetParam().config), GetParam().expected);
}

// Variables are replaced both in the identifier and in the output name: `$mouse` gives the key
// type:pointer and `$laptop` gives eDP-1. A backslash at a line's end joins the next line to it,
// and a commented line counts for nothing. The three malformed lines fail for different reasons
// (zero width, letters for numbers, no output name), and none of them leaves an entry behind.
INSTANTIATE_TEST_SUITE_P(
    Configs, ConfiguredMappings,
    testing::Values(
        ConfigCase{"nothing", "output * bg #000000 solid_color\nbindsym Mod4+Return exec foot\n", {}},
        ConfigCase{"oneLine", "input type:pointer map_to_output DP-1\n", {{"type:pointer", output("DP-1")}}},
        ConfigCase{"block",
                   "input \"1133:49291:Logitech G502\" {\n    accel_profile flat\n    map_to_region 0 0 1920 "
                   "1080\n}\n",
                   {{"1133:49291:Logitech G502", region(0, 0, 1920, 1080)}}},
        // The last word on an identifier counts; `*` is its own identifier.
        ConfigCase{"lastWins",
                   "input * map_to_output eDP-1\ninput * map_to_region 10 20 30 40\n",
                   {{"*", region(10, 20, 30, 40)}}},
        ConfigCase{"releasedExplicitly",
                   "input type:touchpad map_to_output *\n",
                   {{"type:touchpad", PointerMapping{}}}},
        ConfigCase{"variables",
                   "set $laptop eDP-1\nset $mouse type:pointer\ninput $mouse map_to_output $laptop\n",
                   {{"type:pointer", output("eDP-1")}}},
        ConfigCase{
            "commentsAndContinuations",
            "# input type:pointer map_to_output HDMI-A-1\n  input type:pointer \\\n   map_to_output DP-3\n",
            {{"type:pointer", output("DP-3")}}},
        // What sway itself would refuse is no mapping.
        ConfigCase{"malformed",
                   "input type:pointer map_to_region 0 0 0 10\ninput type:pointer map_to_region a b c d\n"
                   "input type:pointer map_to_output\n",
                   {}},
        // Only `input` blocks set input mappings; a mode's lines are key bindings.
        ConfigCase{"otherBlocks",
                   "mode \"resize\" {\n  map_to_output DP-1\n  bindsym h resize shrink width 10px\n}\n"
                   "bar {\n  output DP-1\n}\ninput type:pointer {\n  map_to_output DP-2\n}\n",
                   {{"type:pointer", output("DP-2")}}}),
    CaseName{});

// Input and outcome of one restore plan: the mappings as parsed from the configuration and the
// devices sway lists go in, one command string and the words left out of it come out.
struct RestoreCase {
    const char* name;
    std::map<std::string, PointerMapping> configured;
    std::vector<InputDevice> devices;
    // The whole plan as a single string, its commands joined by "; ". The comparison is exact, so
    // the order counts: pointer type, touchpad type, then single devices.
    std::string commands;
    // The offending words themselves, as the configuration has them: an output name in one case, a
    // device identifier in another.
    std::vector<std::string> refused;
};

class Restore : public testing::TestWithParam<RestoreCase> {};

TEST_P(Restore, PutsBackExactlyWhatTheConfigurationSays) {
    const RestorePlan plan = restoreCommands(GetParam().configured, GetParam().devices);
    EXPECT_EQ(plan.commands, GetParam().commands);
    EXPECT_EQ(plan.refused, GetParam().refused);
}

// One device of each type that matters to a plan. The keyboard is listed so that a case can map it
// and show that it still gets no command.
const std::vector<InputDevice> kDevices{{"1133:49291:Logitech_G502", "pointer"},
                                        {"1267:12345:ELAN_Touchpad", "touchpad"},
                                        {"1:1:AT_Translated_Set_2_keyboard", "keyboard"}};

// Both types get a command in each plan; one without a mapping of its own or a wildcard is
// released with `map_to_output *`. A refused output name has the same effect, so type:pointer
// falls back to `*` there, while a device whose identifier is refused gets no command at all.
INSTANTIATE_TEST_SUITE_P(
    Plans, Restore,
    testing::Values(
        RestoreCase{"nothingMapped",
                    {},
                    kDevices,
                    "input type:pointer map_to_output *; input type:touchpad map_to_output *",
                    {}},
        RestoreCase{"typeMapped",
                    {{"type:pointer", output("DP-1")}},
                    kDevices,
                    "input type:pointer map_to_output DP-1; input type:touchpad map_to_output *",
                    {}},
        RestoreCase{
            "wildcardStandsInForTypes",
            {{"*", region(0, 0, 800, 600)}},
            kDevices,
            "input type:pointer map_to_region 0 0 800 600; input type:touchpad map_to_region 0 0 800 600",
            {}},
        // Setting a type writes into each device's own configuration too, so a device mapped on
        // its own gets its mapping again afterwards; a keyboard or an absent device is not touched.
        RestoreCase{"deviceMappedOnItsOwn",
                    {{"type:pointer", output("DP-1")},
                     {"1133:49291:Logitech_G502", output("HDMI-A-1")},
                     {"1:1:AT_Translated_Set_2_keyboard", output("DP-1")},
                     {"9:9:Unplugged_Mouse", output("DP-1")}},
                    kDevices,
                    "input type:pointer map_to_output DP-1; input type:touchpad map_to_output *; "
                    "input 1133:49291:Logitech_G502 map_to_output HDMI-A-1",
                    {}},
        // Words from the configuration that could end the command or start another are left out.
        RestoreCase{
            "unsafeWords",
            {{"type:pointer", output("DP-1; exec rm -rf ~")}, {"1133:49291:Logitech G502", output("DP-1")}},
            {{"1133:49291:Logitech G502", "pointer"}},
            "input type:pointer map_to_output *; input type:touchpad map_to_output *",
            {"DP-1; exec rm -rf ~", "1133:49291:Logitech G502"}}),
    CaseName{});

// Edges are rounded, not sizes. From x 10.4 and width 99.2 the far edge is 109.6, which rounds to
// 110; less the near edge 10 that makes a width of 100, where rounding the width alone would give
// 99. For the negative size, 110 - 100 = 10 and 120 - 100 = 20 become the corner.
TEST(ConfineCommands, SendOnlyWholeNumbersOfARealArea) {
    EXPECT_EQ(confineCommands({300, 200, 400, 300}),
              "input type:pointer map_to_region 300 200 400 300; input type:touchpad map_to_region 300 200 "
              "400 300");
    // Fractions round each edge, so the area keeps its far edges.
    EXPECT_EQ(
        confineCommands({10.4, 20.6, 99.2, 50.0}),
        "input type:pointer map_to_region 10 21 100 50; input type:touchpad map_to_region 10 21 100 50");
    // A negative size is the same area, taken from the other corner.
    EXPECT_EQ(
        confineCommands({110, 120, -100, -100}),
        "input type:pointer map_to_region 10 20 100 100; input type:touchpad map_to_region 10 20 100 100");
    // No command may come of these: a zero width, a size whose edges both round to 0, a NaN, an
    // infinite width, and an x far too large for a 64-bit integer.
    for (const Rect bad : {Rect{0, 0, 0, 10}, Rect{0, 0, 0.2, 0.2}, Rect{std::nan(""), 0, 10, 10},
                           Rect{0, 0, INFINITY, 10}, Rect{1e300, 0, 10, 10}}) {
        // The loop shares one expectation, so x and width are printed to tell which rectangle
        // failed.
        EXPECT_FALSE(confineCommands(bad)) << bad.x << " " << bad.width;
    }
}

TEST(InputList, ReadsIdentifierAndTypeAndSkipsTheRest) {
    // Besides the good entry, the list has an identifier that is a number, an element that is no
    // object, and an object without an identifier. Each is dropped without losing the entry before
    // it.
    const auto devices = parseInputs(nlohmann::json::parse(R"([
        {"identifier": "0:0:virtual_pointer", "name": "virtual pointer", "type": "pointer"},
        {"identifier": 5, "type": "pointer"}, "junk", {"type": "keyboard"}])"));
    EXPECT_EQ(devices, (std::vector<InputDevice>{{"0:0:virtual_pointer", "pointer"}}));
    // An object where the list should be gives no devices, and no exception.
    EXPECT_TRUE(parseInputs(nlohmann::json::parse("{}")).empty());
}

}  // namespace
}  // namespace halterby::sway
