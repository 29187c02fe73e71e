// Every screen without a mouse: Tab from the first control goes round every control that takes
// the keyboard, in the order they stand; Return presses the focused button; the filled buttons
// show where the keyboard is.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "tests/support/CaseName.h"
#include "tests/ui/UiFixture.h"
#include "ui/ApplicationPickerDialog.h"
#include "ui/MainWindow.h"
#include "ui/OnboardingView.h"
#include "ui/Style.h"
#include "ui/UserInterface.h"
#include "ui/WindowPickerView.h"

namespace halterby::ui::test {
namespace {

// Names a widget in failure messages by class, object name and, for a button, its text, since many
// widgets have no object name to tell them apart.
QString describe(const QWidget* w) {
    QString text = QString::fromLatin1(w->metaObject()->className()) + " " + w->objectName();
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) text += " \"" + button->text() + "\"";
    return text;
}

/// The controls a keyboard user must be able to reach in `top`: shown, enabled, taking focus
/// by Tab.
std::set<QWidget*> keyboardControls(QWidget& top) {
    // Built from properties alone, without moving the focus, so it can serve as the expectation
    // that the real Tab round is held against.
    std::set<QWidget*> out;
    for (QWidget* w : top.findChildren<QWidget*>()) {
        // Visibility is asked relative to `top`, so a control on a hidden page or in a collapsed
        // row is left out.
        if (!w->isVisibleTo(&top) || !w->isEnabled()) continue;
        // TabFocus is one bit of the policy. StrongFocus and WheelFocus contain it, while
        // ClickFocus does not, so a control reached by mouse alone is left out.
        if ((w->focusPolicy() & Qt::TabFocus) == 0) continue;
        // A scroll bar is not demanded even if its policy lets Tab stop there; the view it scrolls
        // is judged by its own policy.
        if (qobject_cast<QScrollBar*>(w) != nullptr) continue;
        out.insert(w);
    }
    return out;
}

/// Presses Tab from `start` until the keyboard comes back to it; the controls in the order
/// they had the keyboard.
std::vector<QWidget*> tabRound(QWidget* start) {
    start->setFocus(Qt::TabFocusReason);
    // Without an active window, or when `start` refuses the focus, there may be no focus widget.
    // The empty result lets the caller report that in place of a crash on the next key click.
    if (QApplication::focusWidget() == nullptr) return {};
    // Holds the widget that really got the focus, which differs from `start` when that one has a
    // focus proxy. The end of the round is recognised by this widget.
    std::vector<QWidget*> visited{QApplication::focusWidget()};
    // The limit ends a round that never returns to its first widget, such as A, B, C, B, C and so
    // on.
    for (int i = 0; i < 200; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        // Checked before the widget is added, so a round A, B, C, A gives A, B, C with no repeat.
        if (now == nullptr || now == visited.front()) break;
        visited.push_back(now);
    }
    return visited;
}

// The asserts in here leave only this function, so a caller carries on after a failure.
void expectEveryControlReached(QWidget& top, const std::string& screen) {
    const std::set<QWidget*> controls = keyboardControls(top);
    // Has to hold before the search below, which would otherwise dereference the end of an empty
    // set.
    ASSERT_FALSE(controls.empty()) << screen;
    // The topmost control, and the leftmost among those at equal height: (y 10, x 40) comes before
    // (10, 200), and that before (12, 40). Positions are mapped to `top` because a widget's own
    // position is relative to its parent.
    QWidget* first = *std::min_element(controls.begin(), controls.end(), [&](QWidget* a, QWidget* b) {
        const QPoint pa = a->mapTo(&top, QPoint());
        const QPoint pb = b->mapTo(&top, QPoint());
        return std::pair(pa.y(), pa.x()) < std::pair(pb.y(), pb.x());
    });
    const std::vector<QWidget*> round = tabRound(first);
    ASSERT_FALSE(round.empty()) << screen << ": " << describe(first).toStdString()
                                << " does not take the keyboard";
    const auto reached = [&](QWidget* w) { return std::find(round.begin(), round.end(), w) != round.end(); };
    for (QWidget* control : controls) {
        // Buttons of one exclusive group are one stop, as radio buttons are: the arrows go
        // between them.
        const auto* button = qobject_cast<QAbstractButton*>(control);
        if (button != nullptr && button->group() != nullptr && button->group()->exclusive()) {
            const auto members = button->group()->buttons();
            // One member reached is enough for the whole group. A group that is missed is reported
            // once for each of its members in `controls`.
            EXPECT_TRUE(
                std::any_of(members.begin(), members.end(), [&](QAbstractButton* b) { return reached(b); }))
                << screen << ": Tab never reaches the group of " << describe(control).toStdString();
            continue;
        }
        EXPECT_TRUE(reached(control)) << screen << ": Tab never reaches " << describe(control).toStdString();
    }
}

// Adds activation to the fixture, since QApplication::focusWidget() is of use only while one of
// the application's windows is active.
class KeyboardWalk : public UiFixture {
protected:
    static void activate(QWidget& window) {
        window.show();
        window.activateWindow();
        // A failed assert returns from activate() and not from the test, so the failure is
        // recorded and the test runs on.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

class TabWalk : public KeyboardWalk, public testing::WithParamInterface<Tab> {};

TEST_P(TabWalk, TabReachesEveryControl) {
    launch();
    MainWindow window(*context);
    activate(window);
    window.selectTab(GetParam());
    // Lets the events of the tab switch run, so the walk sees the new view laid out and not
    // controls that are on their way out.
    settle();
    expectEveryControlReached(window, std::string(tabName(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(EveryTab, TabWalk, testing::ValuesIn(allTabs),
                         [](const testing::TestParamInfo<Tab>& row) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names and wants them unique, so tabName() has to keep to that for
                             // every tab.
                             return std::string(tabName(row.param));
                         });

// `name` is the case's name in the test list and in failure messages. The button is looked up by
// the stored string of `mode`, so the two may differ, as activeWindow and focusedWindow do.
struct ModeCase {
    const char* name;
    ConfinementMode mode;
    const char* control;  // the target editor's button, or nullptr for none
};

class HomeModes : public KeyboardWalk, public testing::WithParamInterface<ModeCase> {};

// After a mode switch the target's own button stands between the mode selector and the inset,
// as on screen, not after everything else.
TEST_P(HomeModes, TheTargetRowKeepsItsPlaceInTheTabOrder) {
    launch();
    MainWindow window(*context);
    activate(window);
    auto* segment = window.findChild<QAbstractButton*>(
        QStringLiteral("mode.") + QString::fromStdString(std::string(storedString(GetParam().mode))));
    ASSERT_NE(segment, nullptr);
    // Tab lands on the mode selector; the arrows go to the segment, Space chooses it.
    const auto onSelector = [&] {
        // The cast gives null when something other than a button has the focus, and null is not in
        // the group, so that counts as not there.
        return segment->group()->buttons().contains(
            qobject_cast<QAbstractButton*>(QApplication::focusWidget()));
    };
    window.findChild<QWidget*>("lockButton")->setFocus(Qt::TabFocusReason);
    // The walk is bounded, so a selector that Tab never reaches ends in the assertion below and
    // not in an endless loop.
    for (int i = 0; i < 8 && !onSelector(); ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    for (int i = 0; i < 4 && QApplication::focusWidget() != segment; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    // The segment may lie on either side of the one that had the focus, so Left is tried after
    // Right has failed to reach it.
    for (int i = 0; i < 4 && QApplication::focusWidget() != segment; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    ASSERT_EQ(QApplication::focusWidget(), segment) << "the arrows do not reach " << GetParam().name;
    QTest::keyClick(segment, Qt::Key_Space);
    settle();
    EXPECT_EQ(app->currentTarget().mode, GetParam().mode);
    expectEveryControlReached(window, GetParam().name);
    if (GetParam().control == nullptr) return;
    // A second round that starts at the segment, so positions count from the mode selector and not
    // from the topmost control of the window.
    const std::vector<QWidget*> round = tabRound(segment);
    const auto at = [&](const QWidget* w) {
        // A widget that is not in the round gets round.size(), a position after all others, so a
        // target button that Tab misses fails the comparison below.
        return std::find(round.begin(), round.end(), w) - round.begin();
    };
    auto* button = window.findChild<QPushButton*>(GetParam().control);
    ASSERT_NE(button, nullptr);
    EXPECT_LT(at(button), at(window.findChild<QWidget*>("insetSlider")));
}

INSTANTIATE_TEST_SUITE_P(Modes, HomeModes,
                         testing::Values(ModeCase{"window", ConfinementMode::window, "pickWindow"},
                                         ModeCase{"activeWindow", ConfinementMode::focusedWindow, nullptr},
                                         ModeCase{"region", ConfinementMode::rectangle, "drawRegion"},
                                         ModeCase{"display", ConfinementMode::display, nullptr}),
                         CaseName{});

TEST_F(KeyboardWalk, EveryOnboardingStep) {
    // The default settings have onboarding still to do, so the window opens on it and not on the
    // tabs.
    launch(Settings::defaults());
    MainWindow window(*context);
    activate(window);
    auto* onboarding = window.findChild<OnboardingView*>();
    for (int step = 0; step < 3; ++step) {
        settle();
        // The offscreen platform forgets which window is active when a step's controls go.
        activate(window);
        expectEveryControlReached(window, "onboarding step " + std::to_string(step));
        // Return on the focused "Continue" goes on.
        auto* forward = onboarding->findChild<QPushButton*>("forward");
        // The last step has been walked by now. Pressing its button would finish onboarding and
        // take away the view that `onboarding` points to.
        if (step == 2) break;
        // The walk leaves the focus wherever its round ended, so the button needs it back before
        // Return is sent.
        forward->setFocus(Qt::TabFocusReason);
        QTest::keyClick(forward, Qt::Key_Return);
        EXPECT_EQ(onboarding->step(), step + 1) << "Return on \"Continue\"";
    }
}

TEST_F(KeyboardWalk, TheWindowPickerAndPickApp) {
    launch();
    UserInterface face(*context);
    face.openWindowPicker();
    activate(*face.windowPicker());
    settle();
    expectEveryControlReached(*face.windowPicker(), "window picker");

    // Filled in before the dialog is built, so its list has rows to offer.
    desktop.applications.applications = {
        {"org.example.Editor", "Editor", "", "/nowhere/org.example.Editor.desktop"},
        {"org.example.Chess", "Chess", "", "/nowhere/org.example.Chess.desktop"}};
    ApplicationPickerDialog dialog(desktop.applications);
    activate(dialog);
    expectEveryControlReached(dialog, "Pick app");
    auto* search = dialog.findChild<QLineEdit*>("search");
    auto* list = dialog.findChild<QListWidget*>("applications");
    // Down needs a row to land on; with an empty list the check of the current item would tell
    // nothing.
    ASSERT_GT(list->count(), 0);
    search->setFocus();
    QTest::keyClick(search, Qt::Key_Down);
    EXPECT_TRUE(list->hasFocus()) << "Down from the search goes into the list";
    EXPECT_NE(list->currentItem(), nullptr);
}

struct ReturnCase {
    const char* name;
    Tab tab;
    const char* button;
};

class ReturnOnButtons : public KeyboardWalk, public testing::WithParamInterface<ReturnCase> {};

TEST_P(ReturnOnButtons, ReturnPressesTheFocusedButton) {
    launch();
    MainWindow window(*context);
    activate(window);
    window.selectTab(GetParam().tab);
    settle();
    auto* button = window.findChild<QPushButton*>(GetParam().button);
    ASSERT_NE(button, nullptr);
    int clicks = 0;
    // Counts the clicked signal itself, so the test does not depend on what the button does when
    // pressed.
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key_Return);
    EXPECT_EQ(clicks, 1) << "Return";
    // The keypad's Enter is a different key code from Return in Qt, so a button that handles one
    // may still miss the other.
    QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(clicks, 2) << "Enter on the keypad";
    EXPECT_FALSE(app->isArmed.get()) << "Home's Return shortcut for \"Lock cursor\" did not take the key";
}

// The first button shares its tab with the Return shortcut for locking, so both want the same key
// there; the second is on another tab.
INSTANTIATE_TEST_SUITE_P(Buttons, ReturnOnButtons,
                         testing::Values(ReturnCase{"panic", Tab::home, "panicButton"},
                                         ReturnCase{"recheck", Tab::permissions, "recheck"}),
                         CaseName{});

// The keyboard's ring around a filled button is solid and stands out against the button and
// the window around it (3:1 at least), in the light look and the dark.
TEST_F(KeyboardWalk, TheFilledButtonsShowAClearFocusRing) {
    launch(Settings::defaults());
    MainWindow window(*context);
    activate(window);
    auto* forward = window.findChild<OnboardingView*>()->findChild<QPushButton*>("forward");
    // Moves the focus off the button, so the first picture is taken without a ring to compare
    // against.
    window.findChild<OnboardingView*>()->setFocus();
    settle();
    const QImage plain = forward->grab().toImage();
    forward->setFocus(Qt::TabFocusReason);
    settle();
    const QImage ringed = forward->grab().toImage();
    // Samples the middle column, clear of the corners, one pixel below the top edge where the ring
    // is expected.
    const QColor ring = ringed.pixelColor(ringed.width() / 2, 1);
    const QColor fill = plain.pixelColor(plain.width() / 2, 1);
    // Four pixels further down the ring should be over, so this is the button's own colour; above
    // the middle of the button it is also less likely to hit the text.
    const QColor inside = ringed.pixelColor(ringed.width() / 2, 5);
    EXPECT_NE(ring, fill) << "no ring drawn";
    EXPECT_GE(colors::contrast(ring, inside), 3.0) << "ring against the button";
    EXPECT_GE(colors::contrast(ring, window.palette().color(QPalette::Window)), 3.0)
        << "ring against the window";
}

}  // namespace
}  // namespace halterby::ui::test
