#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/CaseName.h"

#include "platform/sim/SimWindowList.h"
#include "services/WindowService.h"

using halterby::Rect;
using halterby::RectDescription;
using halterby::WindowInfo;
using halterby::WindowListOption;
using halterby::WindowListRecord;
using halterby::WindowListValue;
using halterby::WindowSelection;
using halterby::WindowService;
using halterby::sim::SimWindowList;

namespace {

constexpr std::int32_t kPid = 100;

SimWindowList::Window notes() {
    return {7, "Notes", "Todo", {10, 20, 800, 600}, kPid, 0, true};
}

WindowInfo notesInfo() {
    return {7, "Notes", "Todo", {10, 20, 800, 600}, kPid, std::nullopt, 0, true};
}

// One window in the list, changed by `change`; what each listing operation makes of it.
struct FilterCase {
    const char* name;
    std::function<void(WindowListRecord&)> change;
    std::optional<std::string> bundleIdentifier;
    bool listed;
    bool front;
    // Adjust the expected record from notesInfo(); null means as is.
    std::function<void(WindowInfo&)> listedAs = nullptr;
    std::function<void(WindowInfo&)> frontAs = nullptr;
};

void resize(WindowListRecord& r, double width, double height) {
    r.bounds = SimWindowList::describe({10, 20, width, height});
}

class WindowFilterTest : public testing::TestWithParam<FilterCase> {};

TEST_P(WindowFilterTest, EachOperationAppliesItsOwnRules) {
    const auto& c = GetParam();
    SimWindowList list;
    WindowListRecord record = SimWindowList::record(notes());
    if (c.change) c.change(record);
    list.windows = {record};
    if (c.bundleIdentifier) list.bundleIdentifiers[kPid] = *c.bundleIdentifier;
    const WindowService service(list);

    const auto listed = service.enumerate();
    if (c.listed) {
        WindowInfo expected = notesInfo();
        expected.bundleIdentifier = c.bundleIdentifier;
        if (c.listedAs) c.listedAs(expected);
        ASSERT_EQ(listed.size(), 1U);
        EXPECT_EQ(listed[0], expected);
    } else {
        EXPECT_TRUE(listed.empty());
    }

    const auto front = service.frontmostWindow();
    if (c.front) {
        WindowInfo expected = notesInfo();
        expected.bundleIdentifier = c.bundleIdentifier;
        if (c.frontAs) c.frontAs(expected);
        ASSERT_TRUE(front.has_value());
        EXPECT_EQ(*front, expected);
    } else {
        EXPECT_FALSE(front.has_value());
    }
}

auto sized(double w, double h) {
    return [w, h](WindowInfo& i) { i.bounds = {10, 20, w, h}; };
}
auto onLayer(std::int64_t layer) {
    return [layer](WindowListRecord& r) { r.layer = layer; };
}
auto untitledOnLayer(std::int64_t layer) {
    return [layer](WindowListRecord& r) {
        r.layer = layer;
        r.name = std::string();
    };
}
auto untitledLayer(std::int64_t layer) {
    return [layer](WindowInfo& i) {
        i.layer = layer;
        i.title.clear();
    };
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, WindowFilterTest,
    testing::Values(FilterCase{"exactly200x150",
                               [](auto& r) { resize(r, 200, 150); },
                               {},
                               true,
                               true,
                               sized(200, 150),
                               sized(200, 150)},
                    FilterCase{"fractionNarrower", [](auto& r) { resize(r, 199.99, 150); }, {}, false, false},
                    FilterCase{"fractionLower", [](auto& r) { resize(r, 200, 149.99); }, {}, false, false},
                    FilterCase{"negativeWidth", [](auto& r) { resize(r, -800, 600); }, {}, false, false}),
    CaseName{});

INSTANTIATE_TEST_SUITE_P(
    Layers, WindowFilterTest,
    testing::Values(
        FilterCase{
            "layer25Untitled", untitledOnLayer(25), {}, true, true, untitledLayer(25), untitledLayer(25)},
        FilterCase{"layer26Untitled", untitledOnLayer(26), {}, false, true, nullptr, untitledLayer(26)},
        FilterCase{"layer26Titled",
                   onLayer(26),
                   {},
                   true,
                   true,
                   [](auto& i) { i.layer = 26; },
                   [](auto& i) { i.layer = 26; }},
        FilterCase{"layer1000Titled",
                   onLayer(1000),
                   {},
                   true,
                   true,
                   [](auto& i) { i.layer = 1000; },
                   [](auto& i) { i.layer = 1000; }},
        FilterCase{"negativeLayer", onLayer(-1), {}, false, false},
        FilterCase{"desktopLayer", onLayer(std::numeric_limits<std::int32_t>::min()), {}, false, false},
        FilterCase{"layerMissing", [](auto& r) { r.layer.reset(); }, {}, false, false},
        FilterCase{"layerAsText", [](auto& r) { r.layer = std::string("0"); }, {}, false, false},
        FilterCase{"layerAsWholeReal",
                   [](auto& r) { r.layer = 3.0; },
                   {},
                   true,
                   true,
                   [](auto& i) { i.layer = 3; },
                   [](auto& i) { i.layer = 3; }},
        FilterCase{"layerAsFraction", [](auto& r) { r.layer = 3.5; }, {}, false, false}),
    CaseName{});

INSTANTIATE_TEST_SUITE_P(
    Fields, WindowFilterTest,
    testing::Values(
        FilterCase{"numberMissing", [](auto& r) { r.number.reset(); }, {}, false, false},
        FilterCase{"numberNegative", [](auto& r) { r.number = std::int64_t{-7}; }, {}, false, false},
        FilterCase{"numberBeyond32Bits", [](auto& r) { r.number = std::int64_t{1} << 32; }, {}, false, false},
        FilterCase{"numberLargest",
                   [](auto& r) { r.number = std::int64_t{0xFFFFFFFF}; },
                   {},
                   true,
                   true,
                   [](auto& i) { i.id = 0xFFFFFFFF; },
                   [](auto& i) { i.id = 0xFFFFFFFF; }},
        FilterCase{"ownerNameMissing",
                   [](auto& r) { r.ownerName.reset(); },
                   {},
                   false,
                   true,
                   nullptr,
                   [](auto& i) { i.appName.clear(); }},
        FilterCase{"ownerNameNotText",
                   [](auto& r) { r.ownerName = std::int64_t{5}; },
                   {},
                   false,
                   true,
                   nullptr,
                   [](auto& i) { i.appName.clear(); }},
        FilterCase{"titleMissing",
                   [](auto& r) { r.name.reset(); },
                   {},
                   true,
                   true,
                   [](auto& i) { i.title.clear(); },
                   [](auto& i) { i.title.clear(); }},
        // A window whose process is unknown takes part as process 0, with the application the
        // record names (the process is not asked), and can be the front window.
        FilterCase{"pidMissing", [](auto& r) { r.ownerPID.reset(); }, "org.example.Notes", true, true,
                   [](auto& i) { i.pid = 0, i.bundleIdentifier.reset(); },
                   [](auto& i) { i.pid = 0, i.bundleIdentifier.reset(); }},
        FilterCase{"pidBeyond32Bits",
                   [](auto& r) { r.ownerPID = std::int64_t{1} << 31; },
                   {},
                   true,
                   true,
                   [](auto& i) { i.pid = 0; },
                   [](auto& i) { i.pid = 0; }},
        FilterCase{"pidMissingApplicationNamed",
                   [](auto& r) {
                       r.ownerPID.reset();
                       r.applicationId = std::string("XCalc");
                   },
                   {},
                   true,
                   true,
                   [](auto& i) { i.pid = 0, i.bundleIdentifier = "XCalc"; },
                   [](auto& i) { i.pid = 0, i.bundleIdentifier = "XCalc"; }},
        FilterCase{"pidMissingExcludedApplication",
                   [](auto& r) {
                       r.ownerPID.reset();
                       r.applicationId = std::string("com.apple.dock");
                   },
                   {},
                   false,
                   false},
        FilterCase{"applicationNamedButProcessKnown", [](auto& r) { r.applicationId = std::string("Other"); },
                   "org.example.Notes", true, true},
        FilterCase{"ownProcess", [](auto& r) { r.ownerPID = std::int64_t{4242}; }, {}, false, false},
        FilterCase{"boundsMissing", [](auto& r) { r.bounds.reset(); }, {}, false, false},
        FilterCase{
            "boundsNotARectangle", [](auto& r) { r.bounds = std::string("800x600"); }, {}, false, false},
        FilterCase{"boundsWithoutHeight",
                   [](auto& r) {
                       r.bounds = RectDescription{{{"X", 0}, {"Y", 0}, {"Width", 800}}};
                   },
                   {},
                   false,
                   false},
        FilterCase{"boundsNotANumber",
                   [](auto& r) { resize(r, std::numeric_limits<double>::quiet_NaN(), 600); },
                   {},
                   false,
                   false},
        FilterCase{"boundsInfinite",
                   [](auto& r) { resize(r, std::numeric_limits<double>::infinity(), 600); },
                   {},
                   false,
                   false},
        FilterCase{"onScreenMissing",
                   [](auto& r) { r.isOnScreen.reset(); },
                   {},
                   true,
                   true,
                   [](auto& i) { i.isOnScreen = false; }},
        FilterCase{"onScreenNotAFlag",
                   [](auto& r) { r.isOnScreen = std::int64_t{1}; },
                   {},
                   true,
                   true,
                   [](auto& i) { i.isOnScreen = false; }}),
    CaseName{});

INSTANTIATE_TEST_SUITE_P(
    Applications, WindowFilterTest,
    testing::Values(FilterCase{"withBundleIdentifier", nullptr, "org.example.Notes", true, true},
                    FilterCase{"dock", nullptr, "com.apple.dock", false, false},
                    FilterCase{"controlCenter", nullptr, "com.apple.controlcenter", false, false},
                    FilterCase{"systemUIServer", nullptr, "com.apple.systemuiserver", false, false},
                    FilterCase{"windowManager", nullptr, "com.apple.WindowManager", false, false},
                    FilterCase{"notificationCenter", nullptr, "com.apple.notificationcenter", false, false},
                    FilterCase{"spotlight", nullptr, "com.apple.Spotlight", false, false},
                    FilterCase{"loginWindow", nullptr, "com.apple.loginwindow", false, false},
                    FilterCase{"powerChime", nullptr, "com.apple.PowerChime", false, false},
                    FilterCase{"universalControl", nullptr, "com.apple.universalcontrol", false, false},
                    FilterCase{"prefixWithMore", nullptr, "com.apple.dock.helper", false, false},
                    FilterCase{"prefixRunOn", nullptr, "com.apple.Spotlightish", false, false},
                    FilterCase{"prefixOtherCase", nullptr, "com.apple.Dock", true, true},
                    FilterCase{"windowManagerLowerCase", nullptr, "com.apple.windowmanager", true, true},
                    FilterCase{"prefixInside", nullptr, "org.com.apple.dock", true, true}),
    CaseName{});

std::vector<std::uint32_t> ids(const std::vector<WindowInfo>& windows) {
    std::vector<std::uint32_t> out;
    for (const auto& w : windows) out.push_back(w.id);
    return out;
}

struct ListCase {
    const char* name;
    std::vector<SimWindowList::Window> windows;  // front to back
    std::vector<std::uint32_t> expected;
};

class WindowListTest : public testing::TestWithParam<ListCase> {};

TEST_P(WindowListTest, DeduplicatesAndSorts) {
    SimWindowList list;
    for (const auto& w : GetParam().windows) list.windows.push_back(SimWindowList::record(w));
    EXPECT_EQ(ids(WindowService(list).enumerate()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Duplicates, WindowListTest,
    testing::Values(
        ListCase{"sameTruncatedSizeKeepsTheFrontOne",
                 {{1, "Notes", "Todo", {0, 0, 800, 600}, 5}, {2, "Notes", "Todo", {50, 50, 800.9, 600.7}, 5}},
                 {1}},
        ListCase{"truncationIsNotRounding",
                 {{1, "Notes", "Todo", {0, 0, 799.9, 600}, 5}, {2, "Notes", "Todo", {0, 0, 800, 600}, 5}},
                 {2, 1}},
        ListCase{"otherProcess",
                 {{1, "Notes", "Todo", {0, 0, 800, 600}, 5}, {2, "Notes", "Todo", {0, 0, 800, 600}, 6}},
                 {1, 2}},
        ListCase{"otherTitle",
                 {{1, "Notes", "Todo", {0, 0, 800, 600}, 5}, {2, "Notes", "Done", {0, 0, 800, 600}, 5}},
                 {1, 2}},
        ListCase{"titleWithSeparator",
                 {{1, "Notes", "a|1", {0, 0, 800, 600}, 5}, {2, "Notes", "a", {0, 0, 800, 600}, 5}},
                 {1, 2}}),
    CaseName{});

INSTANTIATE_TEST_SUITE_P(Order, WindowListTest,
                         testing::Values(ListCase{"codePointsNotLocale",
                                                  {{1, "alpha", "", {0, 0, 300, 200}, 1},
                                                   {2, "Zeta", "", {0, 0, 300, 200}, 2},
                                                   {3, "Alpha", "", {0, 0, 300, 200}, 3},
                                                   {4,
                                                    "\xC3\x89"
                                                    "clair",
                                                    "",
                                                    {0, 0, 300, 200},
                                                    4}},
                                                  {3, 2, 1, 4}},
                                         ListCase{"onScreenFirst",
                                                  {{1, "Alpha", "", {0, 0, 300, 200}, 1, 0, false},
                                                   {2, "Zeta", "", {0, 0, 300, 200}, 2, 0, true},
                                                   {3, "alpha", "", {0, 0, 300, 200}, 3, 0, false},
                                                   {4, "Beta", "", {0, 0, 300, 200}, 4, 0, true}},
                                                  {4, 2, 1, 3}},
                                         ListCase{"largerAreaFirstWithinAnApplication",
                                                  {{1, "App", "a", {0, 0, 300, 200}, 1},
                                                   {2, "App", "b", {0, 0, 1000, 900}, 1},
                                                   {3, "App", "c", {0, 0, 600, 500}, 1}},
                                                  {2, 3, 1}},
                                         ListCase{"equalKeysKeepFrontToBack",
                                                  {{9, "App", "a", {0, 0, 400, 300}, 1},
                                                   {3, "App", "b", {0, 0, 300, 400}, 1},
                                                   {5, "App", "c", {0, 0, 400, 300}, 2}},
                                                  {9, 3, 5}}),
                         CaseName{});

TEST(WindowService, WithoutAListNothingIsFound) {
    SimWindowList list;
    list.windows = {SimWindowList::record(notes())};
    list.listAvailable = false;
    const WindowService service(list);
    EXPECT_TRUE(service.enumerate().empty());
    EXPECT_FALSE(service.frontmostWindow().has_value());
    EXPECT_FALSE(service.currentBounds(7).has_value());
}

TEST(WindowService, ListingsAskForTheirOwnSetOfWindows) {
    SimWindowList list;
    const WindowService service(list);
    (void)service.enumerate();
    (void)service.frontmostWindow();
    (void)service.currentBounds(7);
    EXPECT_EQ(list.queries,
              (std::vector<WindowListOption>{WindowListOption::allWindows, WindowListOption::onScreenOnly,
                                             WindowListOption::includingWindow}));
}

TEST(WindowService, FrontmostIsTheFirstQualifyingOnScreenWindowOfAnyApplication) {
    SimWindowList list;
    list.windows = {
        SimWindowList::record({1, "Halterby", "Picker", {0, 0, 900, 700}, 4242}),  // our own
        SimWindowList::record({2, "Tiny", "", {0, 0, 100, 100}, 10}),
        SimWindowList::record({3, "Hidden", "x", {0, 0, 900, 700}, 11, 0, false}),
        SimWindowList::record({4, "Editor", "", {0, 0, 900, 700}, 12, 30}),
        SimWindowList::record({5, "Later", "x", {0, 0, 900, 700}, 13}),
    };
    const auto front = WindowService(list).frontmostWindow();
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(front->id, 4U);
}

struct BoundsCase {
    const char* name;
    SimWindowList::Window window;
    std::optional<std::string> bundleIdentifier;
    std::uint32_t asked;
    std::optional<Rect> expected;
};

class WindowBoundsTest : public testing::TestWithParam<BoundsCase> {};

TEST_P(WindowBoundsTest, AnswersForAnyWindowThatStillExists) {
    const auto& c = GetParam();
    SimWindowList list;
    list.windows = {SimWindowList::record(c.window)};
    if (c.bundleIdentifier) list.bundleIdentifiers[c.window.pid] = *c.bundleIdentifier;
    EXPECT_EQ(WindowService(list).currentBounds(c.asked), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowBoundsTest,
    testing::Values(
        BoundsCase{"ordinary", notes(), {}, 7, Rect{10, 20, 800, 600}},
        BoundsCase{"gone", notes(), {}, 8, std::nullopt},
        BoundsCase{"ownWindow", {7, "Halterby", "", {1, 2, 300, 200}, 4242}, {}, 7, Rect{1, 2, 300, 200}},
        BoundsCase{"small", {7, "Notes", "", {1, 2, 30, 20}, 5}, {}, 7, Rect{1, 2, 30, 20}},
        BoundsCase{
            "excluded", {7, "Dock", "", {0, 0, 1920, 80}, 5, 20}, "com.apple.dock", 7, Rect{0, 0, 1920, 80}}),
    CaseName{});

TEST(WindowService, CurrentBoundsOfAMalformedRecordIsAbsent) {
    SimWindowList list;
    WindowListRecord record = SimWindowList::record(notes());
    record.bounds = RectDescription{{{"X", 0}, {"Y", 0}, {"Height", 10}}};
    list.windows = {record};
    EXPECT_FALSE(WindowService(list).currentBounds(7).has_value());
}

// Which window a saved selection resolves to: the first with the strictly highest score.
struct ResolveCase {
    const char* name;
    std::vector<WindowInfo> windows;
    std::optional<std::uint32_t> expected;
};

WindowInfo editorWindow(std::uint32_t id, const char* title) {
    return {id, "Editor", title, {0, 0, 800, 600}, kPid, std::string("org.example.Editor"), 0, true};
}

class ResolveTest : public testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveTest, TakesTheFirstOfTheBest) {
    const WindowSelection selection{std::string("org.example.Editor"), "Editor", "notes.txt"};
    const auto match = WindowService::resolve(selection, GetParam().windows);
    EXPECT_EQ(match ? std::optional(match->id) : std::nullopt, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveTest,
    testing::Values(
        ResolveCase{"noWindows", {}, std::nullopt},
        ResolveCase{
            "nothingScores",
            {{1, "Browser", "notes.txt", {0, 0, 800, 600}, 5, std::string("org.example.Browser"), 0, true}},
            std::nullopt},
        ResolveCase{"tieGoesToTheEarlier", {editorWindow(1, "notes.txt"), editorWindow(2, "notes.txt")}, 1},
        ResolveCase{
            "tieGoesToTheEarlierEitherWay", {editorWindow(2, "notes.txt"), editorWindow(1, "notes.txt")}, 2},
        ResolveCase{"betterLaterWins", {editorWindow(1, "other.txt"), editorWindow(2, "notes.txt")}, 2},
        ResolveCase{"worseLaterLoses", {editorWindow(1, "notes.txt — Editor"), editorWindow(2, "other")}, 1}),
    CaseName{});

}  // namespace
