/*
 * Checks what the permissions page and its help texts tell the user in different kinds of session.
 * The view tests write the wanted state into the simulated `desktop`, then call launch(), and then
 * build a PermissionsView from `context`, so the view meets that state from the start. After that
 * they press buttons found by object name and read labels back. The help tables need neither
 * application nor widgets: they call accessibilityHelp() and screenRecordingHelp() directly and
 * look for words in the result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPushButton>

#include "tests/support/CaseName.h"
#include "tests/ui/UiFixture.h"
#include "ui/PermissionHelp.h"
#include "ui/PermissionHelpDialog.h"
#include "ui/PermissionRow.h"
#include "ui/PermissionsView.h"
#include "ui/Style.h"

namespace halterby::ui::test {
namespace {

class PermissionsViewTest : public UiFixture {};

// Walks the badges through refused, granted, half refused and granted again while one view stays
// alive, so each change has to reach labels that already exist.
TEST_F(PermissionsViewTest, BadgesFollowTheService) {
    desktop.permissions.accessibility = false;
    desktop.permissions.screenCapture = false;
    desktop.tap.refuseCreation = true;
    launch();
    PermissionsView view(*context);
    const auto badges = [&] {
        return std::pair{view.accessibilityRow()->badge()->text(),
                         view.screenRecordingRow()->badge()->text()};
    };
    EXPECT_EQ(badges(), std::pair(QString("Not granted"), QString("Not granted")));

    // Re-check updates both at once.
    desktop.permissions.accessibility = true;
    desktop.permissions.screenCapture = true;
    // Cleared before the click, because the re-check is expected to install the tap as well as to
    // update the badges.
    desktop.tap.refuseCreation = false;
    child<QPushButton>(view, "recheck")->click();
    EXPECT_EQ(badges(), std::pair(QString("Granted"), QString("Granted")));
    EXPECT_TRUE(app->engine.isTapInstalled);

    // The service's own poll is enough.
    desktop.permissions.screenCapture = false;
    // Moves the simulated queue on by one whole poll interval, so the poll falls due without any
    // real waiting and without a click.
    desktop.queue.advance(PermissionsService::pollInterval);
    EXPECT_EQ(badges(), std::pair(QString("Granted"), QString("Not granted")));

    // Nobody can be asked for Screen Recording; it comes with what the desktop offers.
    EXPECT_EQ(child<QPushButton>(*view.screenRecordingRow(), "secondary"), nullptr);
    desktop.permissions.screenCapture = true;
    desktop.queue.advance(PermissionsService::pollInterval);
    EXPECT_EQ(badges().second, "Granted");
}

// Follows the refusal's detail from the session to the user: the text set here has to come out in
// the body of the dialog the button opens.
TEST_F(PermissionsViewTest, PrimaryButtonExplainsWhatThisSessionLacks) {
    desktop.permissions.accessibility = false;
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

struct PromptCase {
    const char* name;
    bool canPrompt;
    bool userAgrees;
    const char* accessibilityResult;  // nullptr: no prompt is offered
};

class PermissionPrompts : public PermissionsViewTest, public testing::WithParamInterface<PromptCase> {};

// A prompt is offered only where the session can be asked, and says what it came to.
TEST_P(PermissionPrompts, AreOfferedWhereTheyCanWorkAndTellTheirResult) {
    const PromptCase& c = GetParam();
    desktop.permissions.canPrompt = c.canPrompt;
    desktop.permissions.userAgrees = c.userAgrees;
    desktop.permissions.accessibility = false;
    desktop.permissions.screenCapture = false;
    desktop.permissions.refusal =
        AccessibilityRefusal{AccessibilityRefusal::Kind::waylandSession, "this is a Wayland session"};
    desktop.tap.refuseCreation = true;
    launch();
    PermissionsView view(*context);
    view.show();
    EXPECT_EQ(child<QPushButton>(*view.screenRecordingRow(), "secondary"), nullptr)
        << "Screen Recording is never asked for";
    auto* prompt = child<QPushButton>(*view.accessibilityRow(), "secondary");
    auto* result = child<QLabel>(*view.accessibilityRow(), "promptResult");
    // The accessibility row has its button in each of these sessions and merely hides it, whereas
    // the Screen Recording row has none at all; hence isVisible() here and a null check above.
    EXPECT_EQ(prompt->isVisible(), c.accessibilityResult != nullptr);
    EXPECT_FALSE(result->isVisible()) << "nothing to tell before a prompt";
    // Nothing was offered, so there is nothing to press; going on would also compare a string with
    // a null pointer.
    if (c.accessibilityResult == nullptr) return;
    prompt->click();
    EXPECT_TRUE(result->isVisible());
    EXPECT_EQ(result->text().toStdString(), c.accessibilityResult);
}

// In the refused case the detail "this is a Wayland session" comes back inside "Still not granted:
// this is a Wayland session."
INSTANTIATE_TEST_SUITE_P(Sessions, PermissionPrompts,
                         testing::Values(PromptCase{"nothingToAsk", false, false, nullptr},
                                         PromptCase{"askedAndRefused", true, false,
                                                    "Still not granted: this is a Wayland session."},
                                         PromptCase{"askedAndAgreed", true, true, "Granted."}),
                         CaseName{});

struct BadgeCase {
    const char* name;
    bool dark;
    bool granted;
};

class BadgeContrast : public PermissionsViewTest, public testing::WithParamInterface<BadgeCase> {
protected:
    // The palette belongs to the whole application and would outlast the test, so the dark one is
    // taken back here.
    void TearDown() override { QApplication::setPalette(QPalette()); }
};

// Measured from the badge's picture: its word against the badge's own fill.
TEST_P(BadgeContrast, TheWordReadsAtFourAndAHalfToOne) {
    const BadgeCase& c = GetParam();
    // Set before launch() and before the view exists, so that the widgets are built under the
    // palette being measured.
    if (c.dark) {
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(45, 45, 48));
        dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
        QApplication::setPalette(dark);
    }
    desktop.permissions.accessibility = c.granted;
    desktop.tap.refuseCreation = !c.granted;
    launch();
    PermissionsView view(*context);
    view.show();
    settle();
    // The badge as the screen shows it: on the window's colour.
    const QImage badge = view.accessibilityRow()->badge()->grab().toImage();
    // RGB32 holds no transparency. With the window colour laid down first, see-through parts of
    // the badge turn into the blended colour that is really seen, and are counted as such.
    QImage picture(badge.size(), QImage::Format_RGB32);
    picture.fill(view.palette().color(QPalette::Window));
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&picture);
        painter.drawImage(0, 0, badge);
    }
    std::map<QRgb, int> counts;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) ++counts[picture.pixel(x, y)];
    }
    // The fill is taken to be the commonest colour, as a badge has more background than lettering.
    // On a tie the lower colour value wins, because the map is ordered and max_element keeps the
    // first maximum.
    const QColor fill(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                          return a.second < b.second;
                      })->first);
    double best = 1;
    // Smoothed letter edges are blends of word and fill and give lower ratios, so the highest
    // ratio stands for the solid strokes of the word. The starting value 1 is what a colour gives
    // against itself.
    for (const auto& [rgb, count] : counts) best = std::max(best, colors::contrast(QColor(rgb), fill));
    std::cout << "[ contrast ] badge " << c.name << ": " << best << ":1\n";
    EXPECT_GE(best, 4.5);
}

INSTANTIATE_TEST_SUITE_P(Looks, BadgeContrast,
                         testing::Values(BadgeCase{"lightGranted", false, true},
                                         BadgeCase{"lightNotGranted", false, false},
                                         BadgeCase{"darkGranted", true, true},
                                         BadgeCase{"darkNotGranted", true, false}),
                         CaseName{});

// Screen capture is left as the fixture has it, and the styled primary button expected below
// depends on that being not granted.
TEST_F(PermissionsViewTest, SaysWhatIsTrueHereAndNamesEachButtonForItsPermission) {
    desktop.permissions.accessibility = true;
    launch();
    PermissionsView view(*context);
    // findChildren() goes down through the whole tree and takes hidden labels too, so a phrase
    // found missing is in no label at all.
    const auto texts = [](const QWidget& w) {
        QString all;
        for (const QLabel* l : w.findChildren<QLabel*>()) all += l->text() + "\n";
        return all;
    };
    EXPECT_FALSE(texts(view).contains("event tap")) << texts(view).toStdString();
    EXPECT_TRUE(texts(*view.accessibilityRow()).contains("pointer barriers"));
    // Granted: "How to enable…" is an ordinary button; missing: the one prominent one.
    EXPECT_TRUE(child<QPushButton>(*view.accessibilityRow(), "primary")->styleSheet().isEmpty());
    EXPECT_FALSE(child<QPushButton>(*view.screenRecordingRow(), "primary")->styleSheet().isEmpty());
    QStringList names;
    for (const QPushButton* b : view.findChildren<QPushButton*>()) names << b->accessibleName();
    EXPECT_TRUE(names.contains("How to enable Accessibility"));
    EXPECT_TRUE(names.contains("How to enable Screen Recording"));
    EXPECT_TRUE(names.contains("Prompt for Accessibility"));
    EXPECT_FALSE(names.contains("Prompt for Screen Recording")) << "nobody to ask for it";
}

using Kind = AccessibilityRefusal::Kind;

struct HelpCase {
    const char* name;
    bool granted;
    std::optional<AccessibilityRefusal> refusal;
    const char* headlineHas;
    const char* bodyHas;
    // Words from a session that holds the pointer in its own way. Cases that leave it out get
    // nullopt; the granted GNOME case sets it and expects it in the body.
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
    // A refusal's detail has to appear word for word in the body, whatever remedy goes with it.
    if (c.refusal) {
        EXPECT_NE(help.body.find(c.refusal->detail), std::string::npos) << help.body;
    }
    // Words that belong to another platform's instructions; they are looked for in every case, but
    // in the body only.
    for (const char* elsewhere : {"Privacy & Security", "macOS", "relaunch"}) {
        EXPECT_EQ(help.body.find(elsewhere), std::string::npos)
            << "sends the user to another system: " << help.body;
    }
}

// A missing refusal is a case of its own: "unknown" is neither granted nor explained, and must
// still give the same headline words as "noDisplay".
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

TEST(ScreenRecordingHelp, SaysWhatCompositeGivesOrWhatTheSessionSays) {
    EXPECT_NE(screenRecordingHelp(false).body.find("Composite"), std::string::npos);
    EXPECT_NE(screenRecordingHelp(false).headline.find("cannot"), std::string::npos);
    EXPECT_NE(screenRecordingHelp(true).headline.find("can be captured"), std::string::npos);
    // A Wayland session tells its own reason; Composite means nothing there.
    const auto wayland =
        screenRecordingHelp(false, "GNOME Shell shows pictures of other windows only to itself.");
    // Compared whole, not searched: the session's reason replaces the Composite text and is not
    // added to it.
    EXPECT_EQ(wayland.body, "GNOME Shell shows pictures of other windows only to itself.");
    EXPECT_NE(wayland.headline.find("cannot"), std::string::npos);
}

}  // namespace
}  // namespace halterby::ui::test
