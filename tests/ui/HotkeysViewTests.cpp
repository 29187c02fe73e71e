/*
 * Drives a HotkeysView with synthetic clicks and key presses, then compares the stored settings,
 * the texts of the rows and the combinations registered on the simulated desktop. A click on a
 * record button suspends the registrations until a combination is accepted, Escape is pressed, the
 * application goes inactive, or the view goes away; the tests take these ways out and count the
 * registrations afterwards. Key presses go straight to a widget with a native scan code, except
 * where Qt's own shortcut handling is under test. The view is built from the context, so open() or
 * launch() has to run before anything else touches it.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "tests/ui/UiFixture.h"
#include "ui/HotkeysView.h"
#include "ui/MainWindow.h"
#include "ui/Style.h"

namespace halterby::ui::test {
namespace {

using Role = HotkeyManager::Role;
// press() adds the scan code offset to this number, while the settings and the registrations hold
// the plain 40, so a comparison with it also proves that the view takes the offset off again.
constexpr std::uint32_t kKeyK = 40;
// The modifier mask as registrations store it. press() takes the same pair as Qt modifiers, so the
// view has to translate one into the other.
constexpr std::uint32_t kCtrlAlt = carbon::controlKey | carbon::optionKey;

class HotkeysViewTest : public UiFixture {
protected:
    // Null until open() runs, and left null by the test that builds a whole MainWindow. Resetting
    // it early is how a test checks what the view's destruction does.
    std::unique_ptr<HotkeysView> view;

    // launch() comes first because the view's constructor needs the context. Showing the view lets
    // its layout run, without which the button widths measured below would mean nothing.
    void open() {
        launch();
        view = std::make_unique<HotkeysView>(*context);
        view->resize(680, 480);
        view->show();
    }
    [[nodiscard]] QPushButton* recordButton(const char* role) const {
        return child<QPushButton>(*view, QStringLiteral("record.") + role);
    }
    [[nodiscard]] QLabel* message(const char* role) const {
        return child<QLabel>(*view, QStringLiteral("message.") + role);
    }
    /// A key press as the desktop delivers it to Halterby: with the native scan code of the key
    /// with virtual key code `keyCode`.
    static void press(QWidget& target, std::uint32_t keyCode, Qt::KeyboardModifiers modifiers,
                      Qt::Key key = Qt::Key_unknown) {
        // The native virtual key is 0, so the scan code is the one native value that identifies
        // the key: for K it is 40 plus the offset.
        QKeyEvent event(QEvent::KeyPress, key, modifiers, keyCode + sim::SimKeyboardLayout::scanCodeOffset, 0,
                        0);
        // Sent synchronously and past Qt's shortcut handling, so the result can be checked on the
        // next line. A key press that the target ignores goes on to its parent widget.
        QApplication::sendEvent(&target, &event);
    }
    /// The combinations registered now, by role.
    [[nodiscard]] std::map<std::uint32_t, Hotkey> registered() const {
        // Keyed by the identifier's id, where the tests expect 1 for toggle and 2 for pickWindow.
        // Two registrations under one id would fall into one entry, so size() counts roles and not
        // grabs.
        std::map<std::uint32_t, Hotkey> byRole;
        for (const auto& [ref, entry] : desktop.hotkeys.active)
            byRole[entry.identifier.id] = Hotkey{entry.keyCode, entry.modifiers};
        return byRole;
    }
};

TEST_F(HotkeysViewTest, ACapturedCombinationIsStoredAndRegisteredInPlaceOfTheOld) {
    open();
    EXPECT_EQ(recordButton("toggle")->text(), "Ctrl+Alt+L");
    recordButton("toggle")->click();
    EXPECT_EQ(view->capturingFor(), Role::toggle);
    EXPECT_EQ(recordButton("toggle")->text(), "Press combo\u2026");
    EXPECT_EQ(recordButton("pickWindow")->text(), "Ctrl+Alt+P") << "only the recording row changes";
    EXPECT_TRUE(desktop.hotkeys.active.empty()) << "our own grabs would take the combination";

    // Moving the recording to another row and back keeps the hotkeys suspended.
    recordButton("panic")->click();
    // The row that lost the recording shows its stored combination again, as nothing was captured
    // for it.
    EXPECT_EQ(recordButton("toggle")->text(), "Ctrl+Alt+L");
    recordButton("toggle")->click();
    EXPECT_TRUE(desktop.hotkeys.active.empty());

    // Ctrl and Alt go down first, then K.
    press(*recordButton("toggle"), 0x3B, Qt::NoModifier, Qt::Key_Control);
    press(*recordButton("toggle"), 0x3A, Qt::ControlModifier, Qt::Key_Alt);
    // A modifier key pressed alone leaves the recording open; if it ended it, no combination with
    // two modifiers could be entered.
    EXPECT_EQ(view->capturingFor(), Role::toggle);
    press(*recordButton("toggle"), kKeyK, Qt::ControlModifier | Qt::AltModifier, Qt::Key_K);

    EXPECT_EQ(view->capturingFor(), std::nullopt);
    EXPECT_EQ(app->settingsStore.settings().toggleHotkey, (Hotkey{kKeyK, kCtrlAlt}));
    EXPECT_EQ(recordButton("toggle")->text(), "Ctrl+Alt+K");
    const auto now = registered();
    // at() throws when the role is not registered, which fails the test just as a wrong
    // combination does.
    EXPECT_EQ(now.at(1), (Hotkey{kKeyK, kCtrlAlt}));
    EXPECT_EQ(now.size(), 3U) << "the other two are back";

    desktop.pressHotkey({kKeyK, kCtrlAlt});
    EXPECT_TRUE(app->isArmed) << "the new combination toggles";
    // The cursor lock is already armed here. If the old combination were still registered it would
    // toggle back to false, so a value that stays true proves it is gone.
    desktop.pressHotkey({keycode::l, kCtrlAlt});
    EXPECT_TRUE(app->isArmed) << "the old one does nothing";

    // With no recording under way a key press is not ours.
    press(*recordButton("toggle"), 35, Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_P);
    EXPECT_EQ(app->settingsStore.settings().toggleHotkey, (Hotkey{kKeyK, kCtrlAlt}));
}

TEST_F(HotkeysViewTest, EscapeCancelsAndAKeyWithoutModifierIsRefused) {
    open();
    // A copy of all settings, so the comparison after Escape also catches a change to something
    // other than the panic hotkey.
    const Settings before = app->settingsStore.settings();
    recordButton("panic")->click();

    press(*view, keycode::l, Qt::NoModifier, Qt::Key_L);
    EXPECT_EQ(view->capturingFor(), Role::panic) << "still waiting for a usable combination";
    EXPECT_TRUE(message("panic")->isVisibleTo(view.get()));
    EXPECT_TRUE(message("panic")->text().startsWith("Hold Ctrl, Alt, Shift or Super"));
    // A refused key keeps the registrations suspended, because the next press may still be a
    // combination that one of them would swallow.
    EXPECT_TRUE(desktop.hotkeys.active.empty());

    // Escape without a modifier cancels. With Ctrl and Alt held the same key is recorded, as the
    // test of refused registrations shows.
    press(*view, keycode::escape, Qt::NoModifier, Qt::Key_Escape);
    EXPECT_EQ(view->capturingFor(), std::nullopt);
    EXPECT_FALSE(message("panic")->isVisibleTo(view.get()));
    EXPECT_EQ(recordButton("panic")->text(), "Ctrl+Alt+Shift+Esc");
    EXPECT_EQ(app->settingsStore.settings(), before);
    EXPECT_EQ(registered().size(), 3U) << "cancelling gives the hotkeys back";
}

TEST_F(HotkeysViewTest, LeavingHalterbyEndsARecordingAndGivesTheHotkeysBack) {
    open();
    recordButton("toggle")->click();
    EXPECT_TRUE(desktop.hotkeys.active.empty());
    // The user goes to another program with the recording still waiting.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    // No event loop turn comes between the signal and this check, so the recording has to end
    // while the signal is being delivered.
    EXPECT_EQ(view->capturingFor(), std::nullopt);
    EXPECT_EQ(recordButton("toggle")->text(), "Ctrl+Alt+L");
    EXPECT_EQ(registered().size(), 3U) << "the panic hotkey must work in the other program";
}

TEST_F(HotkeysViewTest, ShortcutsOfTheWindowDoNotFireWhileRecording) {
    // Uses a MainWindow in place of open(), since the Ctrl+Q shortcut belongs to the window and
    // not to the view.
    launch();
    MainWindow window(*context);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window)) << "window shortcuts need an active window";
    window.selectTab(Tab::hotkeys);
    settle();
    child<QPushButton>(window, "record.toggle")->click();
    // Qt's own key path: the shortcut is tried first, then the key press (without a scan code).
    QTest::keyClick(window.tabView(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quitRequests, 0) << "Ctrl+Q is being recorded, not obeyed";
    // QTest supplies no scan code, so the view cannot tell which key it was and says so. The
    // recording stays open, which the tab switch below relies on.
    EXPECT_TRUE(child<QLabel>(window, "message.toggle")->text().startsWith("This key cannot"));

    // Leaving the tab ends the recording and gives the hotkeys back.
    window.selectTab(Tab::general);
    settle();
    EXPECT_EQ(registered().size(), 3U);
    // The same key press now quits, so the silence before came from the recording and not from a
    // shortcut that never worked.
    QTest::keyClick(window.tabView(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quitRequests, 1);
}

TEST_F(HotkeysViewTest, ARefusedRegistrationIsShownNextToItsRow) {
    // Set before open() so that it holds from the first registration. Neither entry is a starting
    // combination (toggle has Ctrl+Alt+L, panic Ctrl+Alt+Shift+Esc), so no message shows at first.
    desktop.hotkeys.takenByOthers = {{kKeyK, kCtrlAlt}, {keycode::escape, kCtrlAlt}};
    open();
    EXPECT_FALSE(message("toggle")->isVisibleTo(view.get()));
    recordButton("toggle")->click();
    press(*view, kKeyK, Qt::ControlModifier | Qt::AltModifier, Qt::Key_K);
    EXPECT_EQ(app->settingsStore.settings().toggleHotkey, (Hotkey{kKeyK, kCtrlAlt})) << "stored all the same";
    EXPECT_TRUE(message("toggle")->isVisibleTo(view.get()));
    EXPECT_EQ(message("toggle")->text(), "Another program holds this combination \u2014 record another.");
    EXPECT_EQ(message("toggle")->palette().color(QPalette::WindowText), colors::red);

    // The panic key is still heard when taken, and says so.
    recordButton("panic")->click();
    press(*view, keycode::escape, Qt::ControlModifier | Qt::AltModifier, Qt::Key_Escape);
    EXPECT_EQ(message("panic")->text(),
              "Another program uses this combination too; Halterby still hears it.");

    // Another combination registers, and the message goes.
    recordButton("toggle")->click();
    // The key of the original toggle combination with Shift in place of Alt, which is not in
    // takenByOthers.
    press(*view, keycode::l, Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_L);
    EXPECT_FALSE(message("toggle")->isVisibleTo(view.get()));
    EXPECT_EQ(registered().at(1), (Hotkey{keycode::l, carbon::controlKey | carbon::shiftKey}));
}

TEST_F(HotkeysViewTest, ClearingUnsetsOneHotkeyAndKeepsARecordingOfAnother) {
    open();
    child<QToolButton>(*view, "clear.pickWindow")->click();
    EXPECT_FALSE(app->settingsStore.settings().pickWindowHotkey.isSet());
    EXPECT_EQ(recordButton("pickWindow")->text(), "Unset");
    // count() is used because at() would throw for the role that was just cleared.
    EXPECT_EQ(registered().count(2), 0U);
    EXPECT_EQ(registered().size(), 2U);

    recordButton("toggle")->click();
    child<QToolButton>(*view, "clear.panic")->click();
    EXPECT_EQ(view->capturingFor(), Role::toggle);
    EXPECT_EQ(recordButton("panic")->text(), "Unset");
    // Clearing a row must not register the remaining hotkeys again while another row is recording.
    EXPECT_TRUE(desktop.hotkeys.active.empty()) << "still suspended for the recording";

    view.reset();
    // Three hotkeys less the cleared pickWindow and panic leaves one, the toggle with id 1.
    EXPECT_EQ(registered().size(), 1U) << "a view that goes mid-recording gives the hotkeys back";
    EXPECT_EQ(registered().count(1), 1U);
}

TEST_F(HotkeysViewTest, HoldToReleaseModifierIsStored) {
    open();
    auto* picker = child<QComboBox>(*view, "holdToReleaseModifier");
    QStringList entries;
    for (int i = 0; i < picker->count(); ++i) entries << picker->itemText(i);
    // The loop below uses the value of a ModifierKey as the row number, so the entries have to
    // stand in the order of that enum.
    EXPECT_EQ(entries, (QStringList{"None", "Super", "Alt", "Ctrl", "Shift"}));
    EXPECT_EQ(picker->currentText(), "Super");
    for (const ModifierKey key : {ModifierKey::none, ModifierKey::shift}) {
        const int index = static_cast<int>(key);
        picker->setCurrentIndex(index);
        // setCurrentIndex() from code does not emit activated(), which Qt keeps for a choice by
        // the user, so the test emits it itself.
        emit picker->activated(index);
        EXPECT_EQ(app->settingsStore.settings().holdToReleaseModifier, key);
        EXPECT_EQ(app->engine.holdToReleaseMask(), eventFlagMask(key)) << "the engine takes it at once";
    }
}

// The record buttons are one width, with room around the longest combination, and a screen
// reader hears the combination as well as what it is for.
TEST_F(HotkeysViewTest, RecordButtonsAreEvenRoomyAndSayTheirCombination) {
    open();
    std::vector<QPushButton*> buttons;
    for (const char* name : {"record.toggle", "record.pickWindow", "record.panic"}) {
        auto* button = view->findChild<QPushButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        buttons.push_back(button);
    }
    for (QPushButton* button : buttons) {
        EXPECT_EQ(button->width(), buttons.front()->width()) << button->objectName().toStdString();
        // 24 pixels in all, which is 12 on either side of a centred text.
        EXPECT_GE(button->width() - button->fontMetrics().horizontalAdvance(button->text()), 24)
            << button->text().toStdString() << " nearly touches its edges";
    }
    EXPECT_EQ(buttons[2]->text(), "Ctrl+Alt+Shift+Esc");
    // Only the end is compared, so the words before the colon can change without breaking the
    // test.
    EXPECT_TRUE(buttons[2]->accessibleName().endsWith(": Ctrl+Alt+Shift+Esc"))
        << buttons[2]->accessibleName().toStdString();
}

}  // namespace
}  // namespace halterby::ui::test
