/*
 * Checks what WindowService makes of a simulated desktop. Table rows and single tests describe
 * windows, SimWindowList::record turns them into WindowRecords, and these go front to back into
 * list.windows, which a WindowService built on that list then reads. The answers of enumerate,
 * frontmostWindow, frontmostRefusal and currentBounds are compared with the row's expectation, so
 * the order in list.windows matters wherever there is more than one window. The resolve tests need
 * no list: they hand WindowInfo values straight to a static function.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/CaseName.h"

#include "platform/sim/SimWindowList.h"
#include "services/WindowService.h"

using halterby::Rect;
using halterby::WindowInfo;
using halterby::WindowKind;
using halterby::WindowRecord;
using halterby::WindowSelection;
using halterby::WindowService;
using halterby::sim::SimWindowList;
using Query = halterby::sim::SimWindowList::Query;

namespace {

// Shared by the baseline record and the info expected from it, so the two agree. It must differ
// from 4242, the process the rows treat as our own, or the baseline would be filtered out.
constexpr std::int32_t kPid = 100;

// The baseline passes the filters of both listing operations: titled, on screen, 800×600 and of
// another process. A filter row changes it from there, so a different outcome comes from that
// change. Other tests ask for it by its number, 7.
SimWindowList::Window notes() {
    return {7, "Notes", "Todo", {10, 20, 800, 600}, kPid, true};
}

// What the service should report for an unchanged notes(). The values repeat those of notes(), so
// a change to one has to be made in the other too. Layer 0 is the layer of a window that is
// neither kept above nor fullscreen.
WindowInfo notesInfo() {
    return {7, "Notes", "Todo", {10, 20, 800, 600}, kPid, std::nullopt, 0, true};
}

// One window in the list, changed by `change`; what each listing operation makes of it.
struct FilterCase {
    const char* name;
    // Applied to the finished record, not to the simulated window, because a record can also lack
    // a field: rows reset the title, process or bounds this way.
    std::function<void(WindowRecord&)> change;
    // Whether enumerate() returns the window. It is kept apart from `front` because the rules
    // differ: an untitled fullscreen window is not listed yet can be in front, and an off-screen
    // one is the reverse.
    bool listed;
    bool front;
    // Adjust the expected record from notesInfo(); null means as is.
    std::function<void(WindowInfo&)> listedAs = nullptr;
    // Separate from listedAs, since a row may expect only one of the two answers; the adjustment
    // for an answer that is not expected is never called and can stay null.
    std::function<void(WindowInfo&)> frontAs = nullptr;
};

// Keeps the origin of notes(), so the size is all that changes and sized() can state the expected
// bounds with the same origin.
void resize(WindowRecord& r, double width, double height) {
    r.bounds = Rect{10, 20, width, height};
}

class WindowFilterTest : public testing::TestWithParam<FilterCase> {};

// Puts one changed window through both listing operations. With a single window in the list, an
// empty answer can only mean that it was filtered out, not that another one was preferred or that
// it was dropped as a duplicate.
TEST_P(WindowFilterTest, EachOperationAppliesItsOwnRules) {
    const auto& c = GetParam();
    SimWindowList list;
    WindowRecord record = SimWindowList::record(notes());
    if (c.change) c.change(record);
    list.windows = {record};
    const WindowService service(list);

    const auto listed = service.enumerate();
    if (c.listed) {
        WindowInfo expected = notesInfo();
        // Taken from the changed record, so rows that set an application id need no adjustment of
        // their own. It comes before listedAs, which therefore has the last word.
        expected.bundleIdentifier = record.applicationId;
        if (c.listedAs) c.listedAs(expected);
        // Has to be an ASSERT: with an empty result the test must end here, before listed[0] reads
        // past the end.
        ASSERT_EQ(listed.size(), 1U);
        EXPECT_EQ(listed[0], expected);
    } else {
        EXPECT_TRUE(listed.empty());
    }

    const auto front = service.frontmostWindow();
    if (c.front) {
        WindowInfo expected = notesInfo();
        expected.bundleIdentifier = record.applicationId;
        if (c.frontAs) c.frontAs(expected);
        // Ends the test when there is no value, since the next check dereferences the optional.
        ASSERT_TRUE(front.has_value());
        EXPECT_EQ(*front, expected);
    } else {
        EXPECT_FALSE(front.has_value());
    }
}

// The expected counterpart of resize(). The numbers are captured by value because the returned
// function runs later, in the test body, when the arguments are gone.
auto sized(double w, double h) {
    return [w, h](WindowInfo& i) { i.bounds = {10, 20, w, h}; };
}
// Leaves the 800×600 size alone, which is above the limit for helper windows, so the kind by
// itself decides the outcome.
auto ofKind(WindowKind kind) {
    return [kind](WindowRecord& r) { r.kind = kind; };
}
// Wraps another change so that rows can combine a state with a missing title. The title becomes an
// empty string, not an absent one; the row titleMissing covers the absent case, and both are
// expected to come out as an empty title.
auto untitled(std::function<void(WindowRecord&)> change) {
    return [change](WindowRecord& r) {
        change(r);
        r.title = std::string();
    };
}
void fullscreen(WindowRecord& r) {
    r.isFullscreen = true;
}
void keptAbove(WindowRecord& r) {
    r.isKeptAbove = true;
}
// Replaces the layer 0 of notesInfo(). The rows expect 3 for a window kept above and 100 for a
// fullscreen one.
auto onLayer(std::int64_t layer) {
    return [layer](WindowInfo& i) { i.layer = layer; };
}
auto untitledOnLayer(std::int64_t layer) {
    return [layer](WindowInfo& i) {
        i.layer = layer;
        i.title.clear();
    };
}

// Sets size and kind together, because the smallest accepted size depends on the kind: 120×80 is
// refused for a splash window and accepted for a dialog.
auto sizedKind(double w, double h, WindowKind kind) {
    return [w, h, kind](WindowRecord& r) {
        resize(r, w, h);
        r.kind = kind;
    };
}

// Helper windows are told by their size as well as their kind; an application's own windows
// and dialogs (WineMine at Beginner size is 154×201) take part whatever their size.
INSTANTIATE_TEST_SUITE_P(
    Sizes, WindowFilterTest,
    testing::Values(
        FilterCase{"exactly200x150", [](auto& r) { resize(r, 200, 150); }, true, true, sized(200, 150),
                   sized(200, 150)},
        FilterCase{"utilityExactly200x150", sizedKind(200, 150, WindowKind::utility), true, true,
                   sized(200, 150), sized(200, 150)},
        FilterCase{"utilityFractionNarrower", sizedKind(199.99, 150, WindowKind::utility), false, false},
        FilterCase{"toolbarFractionLower", sizedKind(200, 149.99, WindowKind::toolbar), false, false},
        FilterCase{"smallSplash", sizedKind(120, 80, WindowKind::splash), false, false},
        FilterCase{"smallNormal", sizedKind(154, 201, WindowKind::normal), true, true, sized(154, 201),
                   sized(154, 201)},
        FilterCase{"smallDialog", sizedKind(120, 80, WindowKind::dialog), true, true, sized(120, 80),
                   sized(120, 80)},
        FilterCase{"noArea", [](auto& r) { resize(r, 0, 600); }, false, false},
        FilterCase{"negativeWidth", [](auto& r) { resize(r, -800, 600); }, false, false}),
    CaseName{});

// Layers follow the window's state; above layer 25 only a window with a title is listed, though
// any can be the front window.
INSTANTIATE_TEST_SUITE_P(
    Layers, WindowFilterTest,
    testing::Values(FilterCase{"normalUntitled", untitled([](WindowRecord&) {}), true, true,
                               untitledOnLayer(0), untitledOnLayer(0)},
                    FilterCase{"keptAbove", keptAbove, true, true, onLayer(3), onLayer(3)},
                    FilterCase{"keptAboveUntitled", untitled(keptAbove), true, true, untitledOnLayer(3),
                               untitledOnLayer(3)},
                    FilterCase{"fullscreen", fullscreen, true, true, onLayer(100), onLayer(100)},
                    FilterCase{"fullscreenUntitled", untitled(fullscreen), false, true, nullptr,
                               untitledOnLayer(100)},
                    FilterCase{"fullscreenBeforeKeptAbove",
                               [](auto& r) {
                                   // With both flags set the row expects layer 100, not 3, so
                                   // fullscreen takes precedence over kept above.
                                   fullscreen(r);
                                   keptAbove(r);
                               },
                               true, true, onLayer(100), onLayer(100)},
                    FilterCase{"fullscreenDialog",
                               [](auto& r) {
                                   // A dialog gets the fullscreen layer just as a normal window
                                   // does; the kind does not change how the layer is chosen.
                                   fullscreen(r);
                                   r.kind = WindowKind::dialog;
                               },
                               true, true, onLayer(100), onLayer(100)}),
    CaseName{});

// What this desktop never lists: windows of the desktop itself, of a moment, and our own.
INSTANTIATE_TEST_SUITE_P(
    Exclusions, WindowFilterTest,
    testing::Values(FilterCase{"normal", ofKind(WindowKind::normal), true, true},
                    FilterCase{"dialog", ofKind(WindowKind::dialog), true, true},
                    FilterCase{"utility", ofKind(WindowKind::utility), true, true},
                    FilterCase{"toolbar", ofKind(WindowKind::toolbar), true, true},
                    FilterCase{"splash", ofKind(WindowKind::splash), true, true},
                    FilterCase{"desktop", ofKind(WindowKind::desktop), false, false},
                    FilterCase{"dock", ofKind(WindowKind::dock), false, false},
                    FilterCase{"notification", ofKind(WindowKind::notification), false, false},
                    FilterCase{"menu", ofKind(WindowKind::menu), false, false},
                    FilterCase{"tooltip", ofKind(WindowKind::tooltip), false, false},
                    FilterCase{"dragIcon", ofKind(WindowKind::dragIcon), false, false},
                    FilterCase{"fullscreenDock",
                               [](auto& r) {
                                   // Being fullscreen does not rescue an excluded kind: a dock
                                   // stays out of both answers.
                                   fullscreen(r);
                                   r.kind = WindowKind::dock;
                               },
                               false, false},
                    FilterCase{"ownProcess", [](auto& r) { r.processId = 4242; }, false, false},
                    FilterCase{"ownProcessDialog",
                               [](auto& r) {
                                   // A dialog of another process is accepted at whatever size, so
                                   // this row shows that the check for our own process still
                                   // applies to it.
                                   r.processId = 4242;
                                   r.kind = WindowKind::dialog;
                               },
                               false, false},
                    // A window whose process is unknown is nobody's, ours neither.
                    FilterCase{"processUnknown", [](auto& r) { r.processId.reset(); }, true, true,
                               [](auto& i) { i.pid = 0; }, [](auto& i) { i.pid = 0; }}),
    CaseName{});

// What missing or odd fields lead to. An absent title becomes empty and an absent process becomes
// 0, while an absent application name keeps the window out of the list but not from the front.
// Bounds that are absent or not finite rule it out of both, including an infinite origin with a
// good size. NaN needs its own row because ordered comparisons with it are false, so a plain "too
// small" test would let it pass. The largest 32-bit number must come through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Fields, WindowFilterTest,
    testing::Values(
        FilterCase{"numberLargest", [](auto& r) { r.id = 0xFFFFFFFF; }, true, true,
                   [](auto& i) { i.id = 0xFFFFFFFF; }, [](auto& i) { i.id = 0xFFFFFFFF; }},
        FilterCase{"applicationNameMissing", [](auto& r) { r.applicationName.reset(); }, false, true, nullptr,
                   [](auto& i) { i.appName.clear(); }},
        FilterCase{"titleMissing", [](auto& r) { r.title.reset(); }, true, true,
                   [](auto& i) { i.title.clear(); }, [](auto& i) { i.title.clear(); }},
        FilterCase{"withApplicationId", [](auto& r) { r.applicationId = "org.example.Notes"; }, true, true},
        // A window whose process is unknown takes part as process 0, with the application the
        // window names, and can be the front window.
        FilterCase{"processMissingApplicationNamed",
                   [](auto& r) {
                       // The application id is set along with the missing process, to show that
                       // the name the window gives is still reported when the process is 0.
                       r.processId.reset();
                       r.applicationId = "XCalc";
                   },
                   true, true, [](auto& i) { i.pid = 0; }, [](auto& i) { i.pid = 0; }},
        FilterCase{"boundsMissing", [](auto& r) { r.bounds.reset(); }, false, false},
        FilterCase{"boundsNotANumber",
                   [](auto& r) { resize(r, std::numeric_limits<double>::quiet_NaN(), 600); }, false, false},
        FilterCase{"boundsInfinite", [](auto& r) { resize(r, std::numeric_limits<double>::infinity(), 600); },
                   false, false},
        FilterCase{"originInfinite", [](auto& r) { r.bounds->x = -std::numeric_limits<double>::infinity(); },
                   false, false},
        // Only on-screen windows can be in front.
        FilterCase{"offScreen", [](auto& r) { r.isOnScreen = false; }, true, false,
                   [](auto& i) { i.isOnScreen = false; }}),
    CaseName{});

// Reduces a result to its numbers in the order returned, so one comparison covers both which
// windows survived and how they were sorted.
std::vector<std::uint32_t> ids(const std::vector<WindowInfo>& windows) {
    std::vector<std::uint32_t> out;
    for (const auto& w : windows) out.push_back(w.id);
    return out;
}

struct ListCase {
    const char* name;
    std::vector<SimWindowList::Window> windows;  // front to back
    // Numbers in the order enumerate() should return them; a window dropped as a duplicate is
    // simply left out.
    std::vector<std::uint32_t> expected;
};

class WindowListTest : public testing::TestWithParam<ListCase> {};

// Keeps the row's front-to-back order when filling the list, since that order decides which
// duplicate stays and how ties are sorted.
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

// Sorts by on-screen first, then name, then larger area, then front to back. Names compare by code
// point: "Alpha", "Zeta", "alpha", then É, which lies above ASCII. 400×300 and 300×400 are both
// 120000, so 9, 3, 5 keep their order. The É literal is split because a hex escape would otherwise
// take the "c" of "clair" as another digit.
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
                                                  {{1, "Alpha", "", {0, 0, 300, 200}, 1, false},
                                                   {2, "Zeta", "", {0, 0, 300, 200}, 2, true},
                                                   {3, "alpha", "", {0, 0, 300, 200}, 3, false},
                                                   {4, "Beta", "", {0, 0, 300, 200}, 4, true}},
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

// The list holds a window that would normally be found by all three operations, so the empty
// answers come from listAvailable alone. An unavailable list gives empty results here, not an
// exception.
TEST(WindowService, WithoutAListNothingIsFound) {
    SimWindowList list;
    list.windows = {SimWindowList::record(notes())};
    list.listAvailable = false;
    const WindowService service(list);
    EXPECT_TRUE(service.enumerate().empty());
    EXPECT_FALSE(service.frontmostWindow().has_value());
    EXPECT_FALSE(service.currentBounds(7).has_value());
}

// The list may stay empty, because it is the queries that count. Reading more than once would cost
// time and could mix two states of the desktop in one answer.
TEST(WindowService, EachOperationReadsTheListOnceAndBoundsReadOneWindow) {
    SimWindowList list;
    const WindowService service(list);
    (void)service.enumerate();
    (void)service.frontmostWindow();
    (void)service.currentBounds(7);
    // Compares order as well as number: one full listing for each of the first two calls, then a
    // single-window query for the bounds.
    EXPECT_EQ(list.queries, (std::vector<Query>{Query::listing, Query::listing, Query::oneWindow}));
}

// The windows ahead of number 4 fail for different reasons: a dock, our own process, a 100×100
// utility window and one that is off screen. Number 4 is untitled and fullscreen, so enumerate()
// would leave it out, yet it wins here. Number 5 qualifies too but lies further back.
TEST(WindowService, FrontmostIsTheFirstQualifyingOnScreenWindowOfAnyApplication) {
    SimWindowList list;
    SimWindowList::Window panel{9, "Panel", "", {0, 0, 1920, 400}, 14};
    panel.kind = WindowKind::dock;
    SimWindowList::Window untitledFullscreen{4, "Editor", "", {0, 0, 900, 700}, 12};
    untitledFullscreen.isFullscreen = true;
    list.windows = {
        SimWindowList::record(panel),
        SimWindowList::record({1, "Halterby", "Picker", {0, 0, 900, 700}, 4242}),  // our own
        SimWindowList::record({2, "Palette", "", {0, 0, 100, 100}, 10, true, {}, WindowKind::utility}),
        SimWindowList::record({3, "Hidden", "x", {0, 0, 900, 700}, 11, false}),
        SimWindowList::record(untitledFullscreen),
        SimWindowList::record({5, "Later", "x", {0, 0, 900, 700}, 13}),
    };
    const auto front = WindowService(list).frontmostWindow();
    // Stops before the optional is dereferenced in the checks that follow.
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(front->id, 4U);
    EXPECT_EQ(front->layer, WindowService::fullscreenLayer);
}

struct RefusalCase {
    const char* name;
    std::vector<SimWindowList::Window> windows;  // front to back
    // No value means there is nothing to explain: either a window that takes part is in front, or
    // no window is shown. The view points at a string literal, which lives as long as the program.
    std::optional<std::string_view> refusal;
};

class FrontRefusalTest : public testing::TestWithParam<RefusalCase> {};

// When nothing in front can be locked onto, the user is told why; the desktop, panels and our
// own windows are not what the user brought to the front.
TEST_P(FrontRefusalTest, TellsWhyTheWindowInFrontTakesNoPart) {
    SimWindowList list;
    for (const auto& window : GetParam().windows) list.windows.push_back(SimWindowList::record(window));
    EXPECT_EQ(WindowService(list).frontmostRefusal(), GetParam().refusal);
}

// Our own windows and docks are passed over, and the next window shown decides. A menu is refused
// even with a usable editor behind it. The 120×90 utility window behind the panel is below
// 200×150, so its size is the reason given. The 154×201 window is of normal kind and takes part,
// so there is no refusal.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrontRefusalTest,
    testing::Values(RefusalCase{"menu",
                                {{1, "Menu", "", {0, 0, 300, 400}, 10, true, {}, WindowKind::menu},
                                 {2, "Editor", "x", {0, 0, 900, 700}, 11}},
                                "a menu"},
                    RefusalCase{"smallHelper",
                                {{1, "Panel", "", {0, 0, 1920, 30}, 9, true, {}, WindowKind::dock},
                                 {2, "Palette", "", {0, 0, 120, 90}, 10, true, {}, WindowKind::utility}},
                                "a helper window smaller than 200×150"},
                    RefusalCase{"aWindowThatTakesPart",
                                {{1, "Halterby", "Picker", {0, 0, 900, 700}, 4242},
                                 {2, "Mines", "", {0, 0, 154, 201}, 11}},
                                std::nullopt},
                    RefusalCase{
                        "nothingShown", {{1, "Editor", "x", {0, 0, 900, 700}, 11, false}}, std::nullopt}),
    CaseName{});

struct BoundsCase {
    const char* name;
    SimWindowList::Window window;
    // The number asked for, which need not be that of the window in the list: the row "gone" asks
    // for 8 while only 7 exists.
    std::uint32_t asked;
    std::optional<Rect> expected;
};

class WindowBoundsTest : public testing::TestWithParam<BoundsCase> {};

// currentBounds() looks a window up by number and applies none of the listing filters. Our own
// window, a 30×20 one and a dock all get an answer, though frontmostWindow() and enumerate() would
// pass over the last two kinds of case or our own.
TEST_P(WindowBoundsTest, AnswersForAnyWindowThatStillExists) {
    const auto& c = GetParam();
    SimWindowList list;
    list.windows = {SimWindowList::record(c.window)};
    EXPECT_EQ(WindowService(list).currentBounds(c.asked), c.expected);
}

// A function, so that the kind can be set by name after the other fields and the finished window
// still used inside a table row.
SimWindowList::Window panel() {
    SimWindowList::Window window{7, "Panel", "", {0, 0, 1920, 80}, 5};
    window.kind = WindowKind::dock;
    return window;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowBoundsTest,
    testing::Values(BoundsCase{"ordinary", notes(), 7, Rect{10, 20, 800, 600}},
                    BoundsCase{"gone", notes(), 8, std::nullopt},
                    BoundsCase{
                        "ownWindow", {7, "Halterby", "", {1, 2, 300, 200}, 4242}, 7, Rect{1, 2, 300, 200}},
                    BoundsCase{"small", {7, "Notes", "", {1, 2, 30, 20}, 5}, 7, Rect{1, 2, 30, 20}},
                    BoundsCase{"excluded", panel(), 7, Rect{0, 0, 1920, 80}}),
    CaseName{});

// Window 7 is in the list both times, so the missing answer comes from its bounds: first absent,
// then present with a width that is not a number. A caller thus never gets a rectangle it cannot
// calculate with.
TEST(WindowService, CurrentBoundsOfAWindowWithoutUsableBoundsIsAbsent) {
    for (const std::optional<Rect>& bounds :
         {std::optional<Rect>(),
          std::optional<Rect>(Rect{0, 0, std::numeric_limits<double>::quiet_NaN(), 10})}) {
        SimWindowList list;
        WindowRecord record = SimWindowList::record(notes());
        // Overwrites the bounds on the record, which can hold none at all.
        record.bounds = bounds;
        list.windows = {record};
        EXPECT_FALSE(WindowService(list).currentBounds(7).has_value());
    }
}

// Which window a saved selection resolves to: the first with the strictly highest score.
struct ResolveCase {
    const char* name;
    std::vector<WindowInfo> windows;
    // The number of the window chosen, or nothing when no window scores.
    std::optional<std::uint32_t> expected;
};

// Name and application id equal those of the selection under test, so rows built with this differ
// in score through the title alone.
WindowInfo editorWindow(std::uint32_t id, const char* title) {
    return {id, "Editor", title, {0, 0, 800, 600}, kPid, std::string("org.example.Editor"), 0, true};
}

class ResolveTest : public testing::TestWithParam<ResolveCase> {};

// The selection holds application id, application name and title, in that order. Only the number
// of the match is compared, so windows in one row need different numbers.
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
