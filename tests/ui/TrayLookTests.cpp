/*
 * Checks how four flags about the tap, panic release, confinement and arming become one tray
 * state, and what each state looks like. The first table runs all sixteen flag combinations
 * through trayLook() and compares only the state. The second takes one combination for each of the
 * five states and checks the symbol name, the label and the drawn icons for light and dark panels.
 * The tables share no state; each row is a separate test named after its first field.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include "tests/support/CaseName.h"
#include "ui/Symbols.h"
#include "ui/TrayLook.h"

namespace halterby::ui {
namespace {

// The flags stand in the order of trayLook()'s parameters. All are plain bools, so a swapped pair
// would compile and test another combination.
struct LookCase {
    const char* name;
    bool isTapInstalled;
    bool isPanicReleased;
    bool isConfining;
    bool isArmed;
    TrayState expected;
};

class TrayLookTable : public testing::TestWithParam<LookCase> {};

// Every combination of the four flags: the first row of the state table that holds wins.
TEST_P(TrayLookTable, FirstMatchingRowDecides) {
    const LookCase& c = GetParam();
    EXPECT_EQ(trayLook(c.isTapInstalled, c.isPanicReleased, c.isConfining, c.isArmed).state, c.expected);
}

using S = TrayState;
// Four flags give 2 x 2 x 2 x 2 = 16 rows. The eight without a tap are all notPermitted, and of
// the rest the four with a panic release are all panicReleased. Confining is then tested before
// armed: "confiningUnarmed" is locked although isArmed is false, and "standby" needs armed without
// confining. A fifth flag would double the table.
INSTANTIATE_TEST_SUITE_P(
    AllCombinations, TrayLookTable,
    testing::Values(LookCase{"noTap", false, false, false, false, S::notPermitted},
                    LookCase{"noTapArmed", false, false, false, true, S::notPermitted},
                    LookCase{"noTapConfining", false, false, true, false, S::notPermitted},
                    LookCase{"noTapConfiningArmed", false, false, true, true, S::notPermitted},
                    LookCase{"noTapPanic", false, true, false, false, S::notPermitted},
                    LookCase{"noTapPanicArmed", false, true, false, true, S::notPermitted},
                    LookCase{"noTapPanicConfining", false, true, true, false, S::notPermitted},
                    LookCase{"noTapAll", false, true, true, true, S::notPermitted},
                    LookCase{"off", true, false, false, false, S::off},
                    LookCase{"standby", true, false, false, true, S::standby},
                    LookCase{"confiningUnarmed", true, false, true, false, S::locked},
                    LookCase{"locked", true, false, true, true, S::locked},
                    LookCase{"panic", true, true, false, false, S::panicReleased},
                    LookCase{"panicArmed", true, true, false, true, S::panicReleased},
                    LookCase{"panicConfining", true, true, true, false, S::panicReleased},
                    LookCase{"panicAll", true, true, true, true, S::panicReleased}),
    CaseName{});

// Ties a state to everything shown for it. The flags only have to reach the state; the table above
// covers the other ways to get there.
struct StateCase {
    const char* name;
    TrayState state;
    // Any flags that lead to the state.
    bool isTapInstalled, isPanicReleased, isConfining, isArmed;
    const char* symbolName;
    const char* label;
};

class TrayStateTable : public testing::TestWithParam<StateCase> {};

TEST_P(TrayStateTable, SymbolLabelAndPictures) {
    const StateCase& c = GetParam();
    const TrayLook look = trayLook(c.isTapInstalled, c.isPanicReleased, c.isConfining, c.isArmed);
    // Stops here if the flags lead elsewhere, since the symbol, label and pictures below would
    // then be judged against the wrong state.
    ASSERT_EQ(look.state, c.state);
    EXPECT_EQ(look.symbolName, c.symbolName);
    EXPECT_EQ(look.label, c.label);
    // Both variants exist, draw something, and differ (a light glyph for dark panels).
    for (const auto appearance : {Appearance::light, Appearance::dark}) {
        // Rendered at 22 by 22, because an icon object can exist without being able to draw; a
        // missing picture gives a null image here.
        const QImage picture = trayIcon(c.state, appearance).pixmap(22, 22).toImage();
        ASSERT_FALSE(picture.isNull()) << trayIconPath(c.state, appearance);
        // Counts pixels that are more than half opaque. At a pixel ratio of one there are 22 x 22
        // = 484, and more than 40 of them must be set, so a blank or nearly transparent icon
        // fails.
        int opaque = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x)
                opaque += picture.pixelColor(x, y).alpha() > 128 ? 1 : 0;
        }
        EXPECT_GT(opaque, 40) << trayIconPath(c.state, appearance) << " draws almost nothing";
    }
    // Catches both variants being drawn from the same picture, which the pixel count above would
    // accept.
    EXPECT_NE(trayIcon(c.state, Appearance::light).pixmap(22, 22).toImage(),
              trayIcon(c.state, Appearance::dark).pixmap(22, 22).toImage());
    // With no known appearance the light variant is used.
    EXPECT_EQ(trayIconPath(c.state, std::nullopt), trayIconPath(c.state, Appearance::light));
}

// One row for each state. A new TrayState needs a row here as well as its flag combinations above.
// The labels are the same texts the tray's tooltip shows, so a changed wording also affects the
// tray icon tests.
INSTANTIATE_TEST_SUITE_P(
    States, TrayStateTable,
    testing::Values(StateCase{"notPermitted", S::notPermitted, false, false, false, false,
                              "exclamationmark.triangle.fill", "Halterby: Accessibility not granted"},
                    StateCase{"panicReleased", S::panicReleased, true, true, false, false,
                              "exclamationmark.lock", "Halterby: panic-released"},
                    StateCase{"locked", S::locked, true, false, true, true, "lock.fill", "Halterby: locked"},
                    StateCase{"standby", S::standby, true, false, false, true, "lock.open",
                              "Halterby: armed (standby)"},
                    StateCase{"off", S::off, true, false, false, false, "lock.slash", "Halterby: off"}),
    CaseName{});

}  // namespace
}  // namespace halterby::ui
