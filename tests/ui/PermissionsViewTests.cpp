/*
 * Checks how permissions are shown and explained. The view tests change the faked desktop and then
 * follow the badges through a re-check, a poll and a system request; the help tests call the text
 * functions directly, without any window. What links the two is the refusal: its detail text must
 * reach the dialog opened from the row as well as the help body built from it.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "tests/support/CaseName.h"
#include "tests/ui/UiFixture.h"
#include "ui/PermissionHelp.h"
#include "ui/PermissionHelpDialog.h"
#include "ui/PermissionRow.h"
#include "ui/PermissionsView.h"

namespace halterby::ui::test {
namespace {

class PermissionsViewTest : public UiFixture {};

TEST_F(PermissionsViewTest, BadgesFollowTheService) {
    desktop.permissions.accessibility = false;
    desktop.permissions.screenCapture = false;
    // Refusing the tap as well lets the test see later that a re-check also installs it, not just
    // that it changes badge texts.
    desktop.tap.refuseCreation = true;
    launch();
    PermissionsView view(*context);
    // Reads both rows at each call, accessibility first, so every comparison sees the current
    // texts.
    const auto badges = [&] {
        return std::pair{view.accessibilityRow()->badge()->text(),
                         view.screenRecordingRow()->badge()->text()};
    };
    EXPECT_EQ(badges(), std::pair(QString("Not granted"), QString("Not granted")));

    // Re-check updates both at once.
    desktop.permissions.accessibility = true;
    desktop.permissions.screenCapture = true;
    desktop.tap.refuseCreation = false;
    // The fakes have already changed, but the view learns of it through this click.
    child<QPushButton>(view, "recheck")->click();
    EXPECT_EQ(badges(), std::pair(QString("Granted"), QString("Granted")));
    EXPECT_TRUE(app->engine.isTapInstalled);

    // The service's own poll is enough.
    desktop.permissions.screenCapture = false;
    // Moves the faked queue on by exactly one poll interval, so the poll falls due without real
    // waiting and without a click.
    desktop.queue.advance(PermissionsService::pollInterval);
    EXPECT_EQ(badges(), std::pair(QString("Granted"), QString("Not granted")));

    // "Prompt" on Screen Recording asks the system, then re-checks.
    desktop.permissions.userAgrees = true;
    // The button is looked up inside its own row, so the lookup cannot land on a button of the
    // accessibility row.
    child<QPushButton>(*view.screenRecordingRow(), "secondary")->click();
    EXPECT_EQ(desktop.permissions.screenCaptureRequests, 1);
    EXPECT_EQ(badges().second, "Granted");
}

TEST_F(PermissionsViewTest, PrimaryButtonExplainsWhatThisSessionLacks) {
    desktop.permissions.accessibility = false;
    // The detail is an arbitrary text that must come out in the dialog, which ties the body to
    // this session's refusal and not to a fixed message.
    desktop.permissions.refusal =
        AccessibilityRefusal{AccessibilityRefusal::Kind::serverLacksExtensions, "XFixes 4, 5 needed"};
    launch();
    PermissionsView view(*context);
    child<QPushButton>(*view.accessibilityRow(), "primary")->click();
    auto* help = view.findChild<PermissionHelpDialog*>();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->windowTitle(), "Accessibility");
    EXPECT_TRUE(child<QLabel>(*help, "body")->text().contains("XFixes 4, 5 needed"));
}

using Kind = AccessibilityRefusal::Kind;

// One row of the help table: the inputs of accessibilityHelp() and a fragment that its headline
// and its body must each contain. Fragments leave the wording around them free. A row that leaves
// out holding passes no description of what holds the pointer.
struct HelpCase {
    const char* name;
    bool granted;
    std::optional<AccessibilityRefusal> refusal;
    const char* headlineHas;
    const char* bodyHas;
    std::optional<std::string> holding = std::nullopt;
};

class AccessibilityHelpTable : public testing::TestWithParam<HelpCase> {};

// Each refusal leads to its own remedy, with what was found (where the headline does not
// already say it).
TEST_P(AccessibilityHelpTable, NamesTheRemedy) {
    const HelpCase& c = GetParam();
    const PermissionHelp help = accessibilityHelp(c.granted, c.refusal, c.holding);
    EXPECT_EQ(help.title, "Accessibility");
    EXPECT_NE(help.headline.find(c.headlineHas), std::string::npos) << help.headline;
    EXPECT_NE(help.body.find(c.bodyHas), std::string::npos) << help.body;
    // Without a refusal there is no detail to look for, as in the granted rows and the unknown
    // one.
    if (c.refusal) {
        EXPECT_NE(help.body.find(c.refusal->detail), std::string::npos) << help.body;
    }
    // Holds for every row: the help must not send the user to a settings place by this name.
    EXPECT_EQ(help.body.find("System Settings"), std::string::npos);
}

// The two granted rows differ only in holding: without it the body speaks of pointer barriers,
// with it the body carries the given GNOME sentence. The unknown row has neither a grant nor a
// refusal and must get the same headline fragment as the missing display.
INSTANTIATE_TEST_SUITE_P(
    Refusals, AccessibilityHelpTable,
    testing::Values(
        HelpCase{"granted", true, std::nullopt, "available", "pointer barriers"},
        HelpCase{"wayland", false,
                 AccessibilityRefusal{Kind::waylandSession,
                                      "this Wayland desktop does not let programs hold the "
                                      "pointer; log in to an X11 session"},
                 "Wayland", "choose an X11 (Xorg), GNOME or sway session"},
        HelpCase{"gnomeWithoutExtension", false,
                 AccessibilityRefusal{Kind::shellExtensionOff,
                                      "Halterby's GNOME Shell extension is installed but not running"},
                 "extension is not running", "gnome-extensions enable halterby@halterby.org"},
        HelpCase{"grantedUnderGnome", true, std::nullopt, "available", "GNOME Shell holds the pointer",
                 "GNOME Shell holds the pointer with its own barriers."},
        HelpCase{"noDisplay", false, AccessibilityRefusal{Kind::noDisplay, "no X server at display :9"},
                 "not running in an X11 session", "DISPLAY"},
        HelpCase{"oldServer", false,
                 AccessibilityRefusal{Kind::serverLacksExtensions, "XInput 2.2, 2.3 needed"},
                 "cannot hold the pointer", "XInput 2.3, XFixes 5"},
        HelpCase{"unknown", false, std::nullopt, "not running in an X11 session", "X11"}),
    CaseName{});

// Without a reason of its own a refused capture is explained by Composite; a given reason becomes
// the entire body, while the headline still says it cannot be done.
TEST(ScreenRecordingHelp, SaysWhatCompositeGivesOrWhatTheSessionSays) {
    EXPECT_NE(screenRecordingHelp(false).body.find("Composite"), std::string::npos);
    EXPECT_NE(screenRecordingHelp(false).headline.find("cannot"), std::string::npos);
    EXPECT_NE(screenRecordingHelp(true).headline.find("can be captured"), std::string::npos);
    // A Wayland session tells its own reason; Composite means nothing there.
    const auto wayland =
        screenRecordingHelp(false, "GNOME Shell shows pictures of other windows only to itself.");
    EXPECT_EQ(wayland.body, "GNOME Shell shows pictures of other windows only to itself.");
    EXPECT_NE(wayland.headline.find("cannot"), std::string::npos);
}

}  // namespace
}  // namespace halterby::ui::test
