// The window list and outputs as read from sway's replies: a real-shaped tree with native and
// Xwayland windows, tiled and floating, a hidden workspace and the scratchpad.

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/CaseName.h"

#include "platform/sway/SwayLayout.h"

namespace halterby::sway {
namespace {

nlohmann::json fixture(const char* name) {
    std::ifstream in(std::string(HALTERBY_SWAY_FIXTURES) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str());
}

const WindowRecord* find(const std::vector<WindowRecord>& windows, std::uint32_t id) {
    for (const auto& w : windows) {
        if (w.id == id) return &w;
    }
    return nullptr;
}

struct OrderCase {
    const char* name;
    std::vector<std::uint32_t> rootFocus;  // the outputs, most recently focused first
    std::uint32_t focused;                 // 0: none
    std::vector<std::uint32_t> expected;
};

class SwayTreeOrder : public testing::TestWithParam<OrderCase> {};

void markFocused(nlohmann::json& node, std::uint32_t id) {
    if (!node.is_object()) return;
    if (node.contains("shell")) node["focused"] = node["id"].is_number() && node["id"] == id;
    for (const char* key : {"nodes", "floating_nodes"}) {
        if (node.contains(key) && node[key].is_array()) {
            for (auto& child : node[key]) markFocused(child, id);
        }
    }
}

TEST_P(SwayTreeOrder, ListsTheFocusedViewFirstThenShownWorkspacesByOutputFocusAndTheScratchpadLast) {
    nlohmann::json tree = fixture("tree.json");
    tree["focus"] = GetParam().rootFocus;
    markFocused(tree, GetParam().focused);
    const SwayTreeReading reading = parseTree(tree, {0, 0});
    std::vector<std::uint32_t> ids;
    for (const auto& w : reading.windows) ids.push_back(w.id);
    EXPECT_EQ(ids, GetParam().expected);
    EXPECT_EQ(reading.focused.value_or(0), GetParam().focused);
}

// Each shown workspace: fullscreen, then floating topmost first, then tiled by focus; then
// hidden workspaces, then the scratchpad.
INSTANTIATE_TEST_SUITE_P(
    Fixture, SwayTreeOrder,
    testing::Values(
        // A tiled window under two floating ones, on the left output, ahead of the fullscreen
        // film on the right output.
        OrderCase{"tiledFocusedOnFirstOutput", {3, 20, 2147483647}, 11, {11, 13, 12, 10, 5, 22, 8, 30}},
        OrderCase{"floatingFocused", {3, 20, 2147483647}, 12, {12, 13, 11, 10, 5, 22, 8, 30}},
        OrderCase{"fullscreenFocusedOnSecondOutput", {20, 3, 2147483647}, 22, {22, 13, 12, 11, 10, 5, 8, 30}},
        OrderCase{"noneFocused", {3, 20, 2147483647}, 0, {13, 12, 11, 10, 5, 22, 8, 30}}),
    CaseName{});

struct RecordCase {
    const char* name;
    std::uint32_t id;
    WindowRecord expected;
};

class SwayTreeRecords : public testing::TestWithParam<RecordCase> {};

TEST_P(SwayTreeRecords, ReadsEachViewAsTheRecordItIs) {
    // The primary's corner is at layout (100, 50) in this reading: every bound shifts by it.
    const SwayTreeReading reading = parseTree(fixture("tree.json"), {100, 50});
    const WindowRecord* record = find(reading.windows, GetParam().id);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(*record, GetParam().expected);
}

WindowRecord record(std::uint32_t id, std::optional<std::string> title, std::optional<std::string> app,
                    std::optional<std::int32_t> pid, Rect bounds, WindowKind kind, bool fullscreen,
                    bool onScreen) {
    WindowRecord r;
    r.id = id;
    r.title = std::move(title);
    r.applicationName = app;
    r.applicationId = app;
    r.processId = pid;
    r.bounds = bounds;
    r.kind = kind;
    r.isFullscreen = fullscreen;
    r.isOnScreen = onScreen;
    return r;
}

INSTANTIATE_TEST_SUITE_P(
    Fixture, SwayTreeRecords,
    testing::Values(
        // Content area = window_rect inside rect, so the title bar and borders are left out.
        RecordCase{"nativeTiled", 11,
                   record(11, "Target", "foot", 4011, {-98, 375, 636, 373}, WindowKind::normal, false, true)},
        // Xwayland names no app_id: its X class stands in.
        RecordCase{"xwaylandTiled", 10,
                   record(10, "xterm", "XTerm", 4010, {-98, -25, 636, 373}, WindowKind::normal, false, true)},
        // An empty app_id and a zero pid say nothing; the X window type gives the kind.
        RecordCase{"xwaylandDialog", 5,
                   record(5, "Settings", "Gimp", std::nullopt, {542, -25, 636, 773}, WindowKind::dialog,
                          false, true)},
        RecordCase{"floating", 12,
                   record(12, "Calculator", "org.gnome.Calculator", 4012, {400, 250, 300, 200},
                          WindowKind::normal, false, true)},
        RecordCase{"fullscreenOnSecondOutput", 22,
                   record(22, "Film \"night\"", "mpv", 4022, {1180, -50, 1280, 800}, WindowKind::normal, true,
                          true)},
        RecordCase{
            "hiddenWorkspace", 8,
            record(8, "Mail", "thunderbird", 4008, {-98, -25, 1276, 773}, WindowKind::normal, false, false)},
        RecordCase{"scratchpad", 30,
                   record(30, "notes", "org.example.Notes", 4030, {0, 50, 400, 300}, WindowKind::normal,
                          false, false)}),
    CaseName{});

TEST(SwayTree, SurvivesRepliesOfTheWrongShape) {
    // Nothing here may throw or invent a window.
    for (const char* text :
         {"null", "[]", "42", "\"tree\"", R"({"nodes": 5})", R"({"nodes": [{"nodes": [7, null]}]})",
          R"({"nodes": [{"focus": ["x"], "nodes": [{"nodes": [{"shell": "xdg_shell"}]}]}]})",
          R"({"nodes": [{"nodes": [{"floating_nodes": [{"shell": 1, "id": 4}]}]}]})"}) {
        EXPECT_TRUE(parseTree(nlohmann::json::parse(text), {}).windows.empty()) << text;
    }
    // A view with no usable rectangle is still listed, without bounds.
    const auto reading =
        parseTree(nlohmann::json::parse(R"({"nodes": [{"nodes": [{"nodes": [{"id": 9, "shell": "xdg_shell",
                                 "rect": {"x": "1"}, "name": 17}]}]}]})"),
                  {});
    ASSERT_EQ(reading.windows.size(), 1u);
    EXPECT_FALSE(reading.windows[0].bounds);
    EXPECT_FALSE(reading.windows[0].title);
}

TEST(SwayOutputs, PutsTheOutputAtTheLayoutOriginFirstAndSkipsInactiveOnes) {
    const auto reply = nlohmann::json::parse(R"([
        {"id": 20, "name": "DP-2", "active": true, "focused": true, "make": "Dell Inc.", "model": "U2720Q",
         "serial": "ABC", "rect": {"x": 1280, "y": 0, "width": 2560, "height": 1440}},
        {"id": 21, "name": "HDMI-A-1", "active": false, "rect": {"x": 0, "y": 0, "width": 0, "height": 0}},
        {"id": 3, "name": "eDP-1", "active": true, "make": "BOE", "model": "0x095F", "serial": "",
         "rect": {"x": 0, "y": 0, "width": 1280, "height": 800}}])");
    const auto outputs = parseOutputs(reply);
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0].name, "eDP-1");
    EXPECT_EQ(outputs[1].name, "DP-2");
    EXPECT_TRUE(outputs[1].isFocused);
    EXPECT_EQ(globalOrigin(outputs), (Point{0, 0}));

    // With no output at the origin the first active one is primary, and global space starts
    // at its corner.
    const auto shifted = parseOutputs(nlohmann::json::parse(R"([
        {"id": 5, "name": "DP-1", "active": true, "rect": {"x": -1920, "y": 200, "width": 1920, "height": 1080}},
        {"id": 6, "name": "DP-2", "active": true, "rect": {"x": 0, "y": 100, "width": 1920, "height": 1080}}])"));
    EXPECT_EQ(globalOrigin(shifted), (Point{-1920, 200}));
    EXPECT_TRUE(parseOutputs(nlohmann::json::parse(R"({"error": "x"})")).empty());
}

}  // namespace
}  // namespace halterby::sway
