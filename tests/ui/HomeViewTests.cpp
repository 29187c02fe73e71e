/*
 * Drives the Home page as a user would and checks it against the program's state: arming, the
 * missing-permission warning, the target editor, the inset and the name of the window held. The
 * simulated desktop supplies windows, displays and permissions, and is set up before launch where
 * the starting state matters. Some actions change the target editor's contents, so those tests
 * call settle() and look its widgets up again before reading them.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSlider>
#include <QSystemTrayIcon>

#include "tests/support/CaseName.h"
#include "tests/ui/UiFixture.h"
#include "ui/HomeView.h"
#include "ui/PermissionHelpDialog.h"
#include "ui/StatusDisc.h"
#include "ui/TargetEditor.h"
#include "ui/TrayIcon.h"

namespace halterby::ui::test {
namespace {

class HomeViewTest : public UiFixture {
protected:
    std::unique_ptr<HomeView> home;

    // The desktop's state has to be set before this call if the program should start with it.
    void open(Settings settings = onboarded()) {
        launch(std::move(settings));
        home = std::make_unique<HomeView>(*context);
        home->resize(680, 480);
        home->show();
    }
    [[nodiscard]] QPushButton* lockButton() const { return child<QPushButton>(*home, "lockButton"); }
    // Found by type, so the page must hold a single disc for this to be unambiguous.
    [[nodiscard]] StatusDisc* disc() const { return home->findChild<StatusDisc*>(); }
    [[nodiscard]] QWidget* warning() const { return child(*home, "accessibilityWarning"); }
    // The segment's object name is "mode." and the mode's stored string, as in "mode.display", so
    // changing a stored string also changes the name looked up here. fromLatin1 gets a bare
    // pointer and needs the string to end in a null.
    [[nodiscard]] QAbstractButton* segment(ConfinementMode mode) const {
        return child<QAbstractButton>(
            *home, QStringLiteral("mode.") + QString::fromLatin1(storedString(mode).data()));
    }
};

TEST_F(HomeViewTest, LockButtonTextColourAndAction) {
    // Another application in front: arming stands by, which is still "Release".
    desktop.frontmost.current = RunningApplication{999, "org.example.Other"};
    Settings settings = onboarded();
    // The target is a window of the editor, while another application is in front, so it cannot be
    // held yet.
    settings.lastTarget = {ConfinementMode::window,
                           WindowSelection{"org.example.Editor", "Editor", "notes.txt"}, std::nullopt,
                           std::nullopt};
    open(settings);
    EXPECT_EQ(lockButton()->text(), "Lock cursor");
    EXPECT_EQ(lockButton()->shortcut(), QKeySequence(Qt::Key_Return));
    // The disc has three symbols: "lock.slash" when off, "lock.open" when armed but waiting, and
    // "lock.fill" when the cursor is held.
    EXPECT_EQ(disc()->symbolName(), "lock.slash");

    lockButton()->click();
    // Armed and confining are separate states: the user has asked for the lock, but the engine
    // waits for the target to come to the front.
    EXPECT_TRUE(app->isArmed);
    EXPECT_FALSE(app->engine.isConfining);
    EXPECT_EQ(lockButton()->text(), "Release");
    EXPECT_EQ(lockButton()->shortcut(), QKeySequence(Qt::Key_Return)) << "a new text keeps the key";
    EXPECT_TRUE(lockButton()->styleSheet().contains("230, 55, 45")) << "tinted red while armed";
    EXPECT_EQ(disc()->symbolName(), "lock.open");
    EXPECT_FALSE(disc()->isConfining());
    EXPECT_EQ(child<QLabel>(*home, "engagementStatus")->text(), "Standby (target not focused)");
    EXPECT_EQ(child<QLabel>(*home, "targetSummary")->text().toStdString(), app->currentTarget().summary());

    // Bringing the target forward is enough to start holding; the button is not pressed again.
    desktop.activate(kEditor);
    EXPECT_EQ(disc()->symbolName(), "lock.fill");
    EXPECT_TRUE(disc()->isConfining());

    lockButton()->click();
    EXPECT_FALSE(app->isArmed);
    EXPECT_EQ(lockButton()->text(), "Lock cursor");

    // Armed once more, so that the panic button has something to release. Afterwards the disc
    // shows the same symbol as when off.
    lockButton()->click();
    child<QPushButton>(*home, "panicButton")->click();
    EXPECT_TRUE(app->isPanicReleased);
    EXPECT_EQ(disc()->symbolName(), "lock.slash");
}

TEST_F(HomeViewTest, WarningShowsWhileTheTapIsMissingAndLeavesWithoutReopening) {
    // Permission and tap are separate switches of the simulated desktop, and both must fail for
    // the starting state wanted here. The refusal's kind is what the help dialog has to explain.
    desktop.permissions.accessibility = false;
    desktop.tap.refuseCreation = true;
    desktop.permissions.refusal =
        AccessibilityRefusal{AccessibilityRefusal::Kind::waylandSession, "this is a Wayland session"};
    open();
    // isVisibleTo asks whether the warning would show with the page, whatever the state of the
    // windows above it.
    ASSERT_TRUE(warning()->isVisibleTo(home.get()));

    child<QPushButton>(*home, "howToEnableAccessibility")->click();
    auto* help = home->findChild<PermissionHelpDialog*>();
    ASSERT_NE(help, nullptr) << "the button explains instead of doing nothing";
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(child<QLabel>(*help, "headline")->text().contains("Wayland"));
    EXPECT_TRUE(child<QLabel>(*help, "body")->text().contains("X11 (Xorg), GNOME or sway session"));
    help->close();

    desktop.permissions.accessibility = true;
    desktop.tap.refuseCreation = false;
    // The same view is kept, so the recheck has to install the tap in the running engine and hide
    // the warning in place.
    child<QPushButton>(*home, "recheckNow")->click();
    EXPECT_TRUE(app->engine.isTapInstalled);
    EXPECT_FALSE(warning()->isVisibleTo(home.get()));
}

struct HomePromptCase {
    const char* name;
    bool canPrompt;   // the desktop can be asked to hold the pointer (GNOME Shell's extension)
    bool userAgrees;  // and does it
    bool promptShown;
    bool warningLeaves;  // after "Prompt me"
};

class HomePrompts : public HomeViewTest, public testing::WithParamInterface<HomePromptCase> {};

// "Prompt me" is there only where asking can change something; elsewhere "How to enable…"
// is what tells the user what to do.
TEST_P(HomePrompts, AreOfferedOnlyWhereTheDesktopCanBeAsked) {
    const HomePromptCase& c = GetParam();
    desktop.permissions.accessibility = false;
    desktop.permissions.canPrompt = c.canPrompt;
    desktop.permissions.userAgrees = c.userAgrees;
    desktop.tap.refuseCreation = true;
    open();
    ASSERT_TRUE(warning()->isVisibleTo(home.get()));
    auto* prompt = child<QPushButton>(*home, "promptAccessibility");
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->isVisibleTo(home.get()), c.promptShown);
    EXPECT_TRUE(child<QPushButton>(*home, "howToEnableAccessibility")->isVisibleTo(home.get()));
    // With no prompt on offer there is nothing to click, and the help button checked above is the
    // user's way on.
    if (!c.promptShown) return;
    // Agreement takes effect through the tap: it can be created only if the user agrees. This is
    // set before the click, because the result is read straight after it with no recheck.
    desktop.tap.refuseCreation = !c.userAgrees;
    prompt->click();
    // Exactly one request, so launching the program must not have prompted by itself.
    EXPECT_EQ(desktop.permissions.accessibilityPrompts, 1);
    EXPECT_EQ(warning()->isVisibleTo(home.get()), !c.warningLeaves);
}

// In "askedAndRefused" the button shows and one prompt is made, but the tap is still refused, so
// the warning stays. In "askedAndAgreed" the tap can be created and the warning goes.
INSTANTIATE_TEST_SUITE_P(Sessions, HomePrompts,
                         testing::Values(HomePromptCase{"nothingToAsk", false, false, false, false},
                                         HomePromptCase{"askedAndRefused", true, false, true, false},
                                         HomePromptCase{"askedAndAgreed", true, true, true, true}),
                         CaseName{});

TEST_F(HomeViewTest, ModeSegmentsKeepTheOtherModesTargets) {
    Settings settings = onboarded();
    // Window and region are both filled in though only the region is in use, so the test can tell
    // whether switching modes loses either. The fractions show truncation: 800.7 reads 800 and
    // 100.9 reads 100, where rounding would give 801 and 101.
    settings.lastTarget = {ConfinementMode::rectangle,
                           WindowSelection{"org.example.Editor", "Editor", "notes.txt"},
                           SavedRect{100.9, 200.2, 800.7, 600.1, std::nullopt}, std::nullopt};
    open(settings);
    EXPECT_TRUE(segment(ConfinementMode::rectangle)->isChecked());
    // Collects the editor's visible labels afresh on each call, because a change of mode changes
    // what it shows. Hidden labels are left out, so text of another mode cannot satisfy a check.
    const auto texts = [&] {
        QStringList out;
        for (QLabel* l : home->findChild<TargetEditor*>()->findChildren<QLabel*>()) {
            if (l->isVisibleTo(home.get())) out << l->text();
        }
        return out;
    };
    EXPECT_TRUE(texts().contains("800\u00D7600 at (100, 200)")) << texts().join("|").toStdString();

    segment(ConfinementMode::window)->click();
    settle();
    EXPECT_EQ(app->currentTarget().mode, ConfinementMode::window);
    EXPECT_TRUE(texts().contains("Editor"));
    EXPECT_TRUE(texts().contains("notes.txt"));
    segment(ConfinementMode::rectangle)->click();
    settle();
    EXPECT_TRUE(texts().contains("800\u00D7600 at (100, 200)")) << "the region came back";
    segment(ConfinementMode::focusedWindow)->click();
    settle();
    EXPECT_TRUE(texts().contains("Follow active window"));
}

TEST_F(HomeViewTest, DisplayPickerNoneKeepsDisplayMode) {
    // One display, numbered 7, which the saved string "7" below has to match.
    desktop.displays.displays = {{7, {0, 0, 1920, 1080}, std::nullopt}};
    Settings settings = onboarded();
    settings.lastTarget = {ConfinementMode::display, std::nullopt, std::nullopt, std::string("7")};
    open(settings);
    QComboBox* picker = home->findChild<TargetEditor*>()->displayPicker();
    ASSERT_NE(picker, nullptr);
    // "None" and the one display.
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->itemText(0), "None");
    EXPECT_TRUE(picker->itemText(1).endsWith(" (1920\u00D71080)")) << picker->itemText(1).toStdString();
    EXPECT_EQ(picker->currentIndex(), 1);

    // Emitted by hand because Qt sends activated for a user's choice, not when code sets the
    // index.
    emit picker->activated(0);
    settle();
    EXPECT_EQ(app->currentTarget().mode, ConfinementMode::display);
    // "None" clears the display but keeps the mode; otherwise the picker would vanish as soon as
    // it was used.
    EXPECT_EQ(app->currentTarget().displayUUID, std::nullopt);
    // Looked up again, since the editor may have replaced its picker while the events ran.
    picker = home->findChild<TargetEditor*>()->displayPicker();
    EXPECT_EQ(picker->currentIndex(), 0);

    // A saved display that is not connected selects nothing.
    app->setCurrentTarget({ConfinementMode::display, std::nullopt, std::nullopt, std::string("GONE")});
    settle();
    // Index -1 differs from 0 on purpose: 0 would say that the user chose "None", while here a
    // choice is stored that cannot be shown.
    EXPECT_EQ(home->findChild<TargetEditor*>()->displayPicker()->currentIndex(), -1);
}

TEST_F(HomeViewTest, InsetSliderStoresWholeValuesAndRecomputes) {
    open();
    auto* slider = child<QSlider>(*home, "insetSlider");
    auto* value = child<QLabel>(*home, "insetValue");
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 50);
    EXPECT_EQ(value->text(), "0 px");
    // The engine has to be confining for the next step to show that a new inset reaches a lock
    // already in force.
    app->arm();
    ASSERT_TRUE(app->engine.isConfining);
    slider->setValue(12);
    EXPECT_EQ(app->settingsStore.settings().edgeInset, 12.0);
    EXPECT_EQ(app->engine.inset, 12.0) << "the engagement was recomputed with the new inset";
    EXPECT_EQ(value->text(), "12 px");
    // 80 is past the slider's maximum, so 50 is stored.
    slider->setValue(80);
    EXPECT_EQ(app->settingsStore.settings().edgeInset, 50.0);
    app->settingsStore.modify([](Settings& s) { s.edgeInset = 7.9; });
    // The slider holds whole numbers, and 7.9 is cut to 7, not rounded to 8.
    EXPECT_EQ(slider->value(), 7);
    EXPECT_EQ(value->text(), "7 px") << "the label shows the stored value";
}

// Following the active window, locking from Halterby's own window holds the window behind it;
// Home and the tray's tooltip name the window held, and follow it to the next.
TEST_F(HomeViewTest, TheActiveWindowHeldIsNamedHereAndInTheTray) {
    // The second window is opened first and the editor then activated, so the editor is the window
    // in front when the lock starts.
    desktop.openWindow({21, "Terminal", "build log", {1000, 200, 640, 400}, 200, true}, "org.example.Term");
    desktop.activate(kEditor);
    open();  // a fresh target follows whichever window is active
    // The tray icon shares the page's context, so both must follow the same change without being
    // told separately.
    TrayIcon tray(*context);
    auto* held = child<QLabel>(*home, "heldWindow");
    ASSERT_NE(held, nullptr);
    EXPECT_FALSE(held->isVisible());

    app->arm();
    EXPECT_TRUE(held->isVisible());
    EXPECT_EQ(held->text(), "Holding Editor \u2014 notes.txt");
    EXPECT_EQ(tray.systemTrayIcon().toolTip(), "Halterby: locked\nHolding Editor \u2014 notes.txt");

    // The lock stays on while the active window changes, so the new name must appear without
    // arming again.
    desktop.activate(21);
    EXPECT_EQ(held->text(), "Holding Terminal \u2014 build log");
    EXPECT_EQ(tray.systemTrayIcon().toolTip(), "Halterby: locked\nHolding Terminal \u2014 build log");

    app->disarm();
    EXPECT_FALSE(held->isVisible());
    EXPECT_EQ(tray.systemTrayIcon().toolTip(), "Halterby: off");
}

// What follows the target editor stays put whichever mode is chosen.
TEST_F(HomeViewTest, TheInsetStaysPutWhenTheModeChanges) {
    open();
    // The height is fixed for the whole test, so a change in the slider's place can come only from
    // the mode.
    home->resize(680, 600);
    settle();
    auto* inset = child(*home, "insetSlider");
    std::vector<int> places;
    for (const ConfinementMode mode : allConfinementModes) {
        segment(mode)->click();
        settle();
        // Forces a pending layout to be applied now; otherwise the position read below could be
        // that of the previous mode.
        home->layout()->activate();
        // Measured from the top of the page, since a position within the slider's own parent would
        // miss a move of that parent.
        places.push_back(inset->mapTo(home.get(), QPoint()).y());
    }
    // Four equal places means that the four modes agree with the first. A fifth mode would need
    // this number and the message changed.
    EXPECT_EQ(std::count(places.begin(), places.end(), places.front()), 4)
        << places[0] << " " << places[1] << " " << places[2] << " " << places[3];
}

}  // namespace
}  // namespace halterby::ui::test
