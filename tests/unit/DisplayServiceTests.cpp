/*
 * Runs DisplayService on a simulated display list and a simulated screen list and checks what it
 * lists, resolves and names. Listing asks for the displays twice, first for the count and then for
 * the entries, and the tests change the simulated list between the two calls. Resolving goes from
 * a UUID text back to a listed display, and naming goes from an id through the screens to a text.
 * Tests that share a setup build their own Desk, so a change made in one case never reaches
 * another.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/CaseName.h"

#include "platform/sim/SimDisplays.h"
#include "platform/sim/SimScreens.h"
#include "services/DisplayService.h"

using halterby::DisplayInfo;
using halterby::DisplayService;
using halterby::DisplayUuid;
using halterby::Rect;
using halterby::ScreenInfo;
using halterby::ScreenSource;
using halterby::sim::SimDisplays;
using halterby::sim::SimScreens;

namespace {

constexpr DisplayUuid kUuidA{0x37, 0xD8, 0x83, 0x2A, 0x2D, 0x66, 0x02, 0xCA,
                             0xB9, 0xF7, 0x8F, 0x30, 0xA3, 0x01, 0xB2, 0x30};
constexpr const char* kUuidAText = "37D8832A-2D66-02CA-B9F7-8F30A301B230";
// Bytes below 0x10 show that the text keeps the leading zero, and 0x0a to 0xff that letters come
// out in upper case: 0x0a is written 0A.
constexpr DisplayUuid kUuidB{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                             0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0xff};
constexpr const char* kUuidBText = "00010203-0405-0607-0809-0A0B0C0D0EFF";

// Two monitors side by side, ids 1 and 2, plus a display 3 that no screen describes.
struct Desk {
    // Screen indexes count from 0 while display ids count from 1, so screen 0 goes with display 1.
    // Display 3 has no UUID and an empty frame, which makes it the case for every fallback text.
    Desk() {
        screens.setLocalizedName(0, "DELL U2720Q");
        screens.setLocalizedName(1, "DP-2");
        displays.displays = {
            {1, {0, 0, 1920, 1080}, kUuidA}, {2, {1920, 0, 1280, 1024}, kUuidB}, {3, {}, std::nullopt}};
    }
    SimDisplays displays;
    // Each screen is width x height + x + y. These must agree with the display frames above: the
    // second screen starts at x 1920, where the first one ends.
    SimScreens screens{"1920x1080+0+0,1280x1024+1920+0"};
    // Stays below the two sources, since members are built in declaration order and the service is
    // given both. Tests change the sources later and expect the service to see it.
    DisplayService service{displays, screens};
};

// Keeps order and duplicates, so comparing the result also checks the order of the list.
std::vector<std::uint32_t> ids(const std::vector<DisplayInfo>& list) {
    std::vector<std::uint32_t> out;
    for (const auto& d : list) out.push_back(d.id);
    return out;
}

// Display 3 shows both fallbacks: without a UUID its text is the decimal id "3", and without a
// screen its name is "Display 3".
TEST(DisplayService, ListsEveryDisplayWithItsUuidNameAndFrame) {
    Desk desk;
    EXPECT_EQ(desk.service.enumerate(),
              (std::vector<DisplayInfo>{{1, kUuidAText, "DELL U2720Q", {0, 0, 1920, 1080}, {}},
                                        {2, kUuidBText, "DP-2", {1920, 0, 1280, 1024}, {}},
                                        {3, "3", "Display 3", {}, {}}}));
}

// The display list as it changes between the count and the fetch.
struct ListChangeCase {
    const char* name;
    std::function<void(SimDisplays&)> betweenCalls;
    std::vector<std::uint32_t> expected;
};

class DisplayListChangeTest : public testing::TestWithParam<ListChangeCase> {};

TEST_P(DisplayListChangeTest, ListsExactlyWhatTheSecondQueryReports) {
    Desk desk;
    // The hook runs once a list call is done, so acting when listCalls is 1 places the change
    // after the count and before the fetch. Without that check the unplugging case would erase a
    // second display after the fetch.
    desk.displays.afterListCall = [&desk, change = GetParam().betweenCalls] {
        if (desk.displays.listCalls == 1) change(desk.displays);
    };
    EXPECT_EQ(ids(desk.service.enumerate()), GetParam().expected);
    // Holds for every row, including a failing fetch: the service doesn't ask a third time.
    EXPECT_EQ(desk.displays.listCalls, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayListChangeTest,
    testing::Values(ListChangeCase{"unchanged", [](SimDisplays&) {}, {1, 2, 3}},
                    ListChangeCase{
                        "oneUnplugged", [](SimDisplays& d) { d.displays.erase(d.displays.begin()); }, {2, 3}},
                    ListChangeCase{"allUnplugged", [](SimDisplays& d) { d.displays.clear(); }, {}},
                    ListChangeCase{"onePluggedInIsLeftForNextTime",
                                   [](SimDisplays& d) {
                                       // Four displays exist at the fetch but the count said
                                       // three, so display 4, being last, is left out.
                                       d.displays.push_back({4, {}, std::nullopt});
                                   },
                                   {1, 2, 3}},
                    ListChangeCase{"secondQueryFails", [](SimDisplays& d) { d.error = 1001; }, {}}),
    CaseName{});

// A failed count ends the listing after one query, and resolve finds nothing even for the UUID of
// a display that is attached.
TEST(DisplayService, FailedOrEmptyCountListsNothingAndResolvesNothing) {
    Desk desk;
    desk.displays.error = 1001;
    EXPECT_TRUE(desk.service.enumerate().empty());
    EXPECT_EQ(desk.displays.listCalls, 1);
    EXPECT_FALSE(desk.service.resolve(kUuidAText).has_value());
    // Clears the error first, so that the second empty result comes from a count of zero and not
    // from the failure.
    desk.displays.error = 0;
    desk.displays.displays.clear();
    EXPECT_TRUE(desk.service.enumerate().empty());
}

struct ResolveCase {
    const char* name;
    std::string uuid;
    // Empty when no display may match.
    std::optional<std::uint32_t> expected;
};

class DisplayResolveTest : public testing::TestWithParam<ResolveCase> {};

TEST_P(DisplayResolveTest, MatchesTheUuidTextExactly) {
    Desk desk;
    const auto found = desk.service.resolve(GetParam().uuid);
    EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, GetParam().expected);
}

// "3" resolves because display 3 has no UUID and its decimal id stands in for one. "1" does not,
// because display 1 is known by its UUID text alone. Letter case matters too: the lower-case
// spelling of a listed UUID finds nothing.
INSTANTIATE_TEST_SUITE_P(Cases, DisplayResolveTest,
                         testing::Values(ResolveCase{"canonical", kUuidBText, 2},
                                         ResolveCase{"lowerCase", "00010203-0405-0607-0809-0a0b0c0d0eff", {}},
                                         ResolveCase{"decimalFallback", "3", 3},
                                         ResolveCase{"decimalOfADisplayWithUuid", "1", {}},
                                         ResolveCase{"unknown", "FFFFFFFF-0000-0000-0000-000000000000", {}},
                                         ResolveCase{"empty", "", {}}),
                         CaseName{});

TEST(DisplayService, ResolveIgnoresEverythingButTheUuid) {
    Desk desk;
    // The second monitor returns with another id and on the left of the first, hence the negative
    // x. Just the UUID is the same, and resolve must hand back the new id and frame, not
    // remembered ones.
    desk.displays.displays[1] = {9, {-1280, 0, 1280, 1024}, kUuidB};
    const auto found = desk.service.resolve(kUuidBText);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->id, 9U);
    EXPECT_EQ(found->boundsCG, (Rect{-1280, 0, 1280, 1024}));
}

struct NameCase {
    const char* name;
    // Index into the simulated screens, from 0; empty means no screen is the main one.
    std::optional<std::size_t> mainIndex;
    std::uint32_t display;
    std::string expected;
};

class DisplayNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(DisplayNameTest, NamesByTheScreenShowingTheDisplay) {
    Desk desk;
    desk.screens.mainIndex = GetParam().mainIndex;
    EXPECT_EQ(desk.service.displayName(GetParam().display), GetParam().expected);
}

// Without a main screen the name still comes from the list of screens. The largest 32-bit id
// checks that the number is printed unsigned, as 4294967295 and not -1.
INSTANTIATE_TEST_SUITE_P(Cases, DisplayNameTest,
                         testing::Values(NameCase{"mainScreen", 0, 1, "DELL U2720Q"},
                                         NameCase{"secondScreenWhileMain", 1, 2, "DP-2"},
                                         NameCase{"otherScreen", 0, 2, "DP-2"},
                                         NameCase{"noMainScreen", {}, 1, "DELL U2720Q"},
                                         NameCase{"noScreen", 0, 3, "Display 3"},
                                         NameCase{"largestId", 0, 4294967295U, "Display 4294967295"}),
                         CaseName{});

// A main screen that is there when first asked and gone when asked again.
class VanishingMainScreen final : public ScreenSource {
public:
    [[nodiscard]] std::vector<ScreenInfo> screens() const override { return {screen_}; }
    // The post-increment lets just the first call see 0 and get the screen; later calls get
    // nothing.
    [[nodiscard]] std::optional<ScreenInfo> mainScreen() const override {
        if (reads_++ == 0) return screen_;
        return std::nullopt;
    }

private:
    ScreenInfo screen_{{0, 0, 1920, 1080}, 1, "DELL U2720Q", {}};
    // Mutable because mainScreen() is const in the interface yet has to count its calls.
    mutable int reads_ = 0;
};

// The first read says that display 1 is the main one, and the name is then gone on the next read,
// so the fixed text is used.
TEST(DisplayService, MainScreenGoneWhileNamingItIsTheMainDisplay) {
    SimDisplays displays;
    const VanishingMainScreen screens;
    EXPECT_EQ(DisplayService(displays, screens).displayName(1), "Main Display");
}

// An id that is not on the desk gets its decimal text as well, just like display 3, which is
// listed without a UUID.
TEST(DisplayService, UuidTextIsUpperCaseGroupedAndFallsBackToTheDecimalId) {
    Desk desk;
    EXPECT_EQ(DisplayService::uuidText(DisplayUuid{}), "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(desk.service.uuid(2), kUuidBText);
    EXPECT_EQ(desk.service.uuid(3), "3");
    EXPECT_EQ(desk.service.uuid(4294967295U), "4294967295");
}

}  // namespace
