// What a screen reader is told of each screen's controls: roles and names that say what each
// one is and does, without two alike where they do different things.

#include <gtest/gtest.h>

#include <map>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include "tests/support/CaseName.h"
#include "tests/ui/UiFixture.h"
#include "ui/ApplicationPickerDialog.h"
#include "ui/MainWindow.h"
#include "ui/UserInterface.h"
#include "ui/WindowPickerView.h"

namespace halterby::ui::test {
namespace {

// One control and what it should report. The name is also the test's name, so it has to be unique
// and usable as an identifier.
struct A11yCase {
    const char* name;
    std::optional<Tab> tab;  // nullopt: the window picker
    const char* widget;      // object name; empty: the window itself
    QAccessible::Role role;
    const char* accessibleName;
    // Compared for radio buttons only; a case with another role gives it just to reach value.
    bool checked = false;
    const char* value = nullptr;  // checked where given
};

class ScreenReader : public UiFixture, public testing::WithParamInterface<A11yCase> {};

TEST_P(ScreenReader, HearsWhatTheControlIs) {
    const A11yCase& c = GetParam();
    launch();
    // Both are built in each case, but only the one that holds the control is shown and searched.
    MainWindow window(*context);
    UserInterface face(*context);
    QWidget* top = &window;
    if (c.tab) {
        window.show();
        window.selectTab(*c.tab);
    } else {
        face.openWindowPicker();
        top = face.windowPicker();
    }
    // Lets pending events run, so that the page or picker just opened is in place before it is
    // searched.
    settle();
    // The lookup starts at the chosen window, so an object name that also occurs in the other one
    // cannot be picked up.
    QObject* target = std::string(c.widget).empty() ? top : top->findChild<QWidget*>(c.widget);
    ASSERT_NE(target, nullptr) << c.widget;
    // The interface belongs to Qt's cache and is not deleted here.
    QAccessibleInterface* info = QAccessible::queryAccessibleInterface(target);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->role(), c.role);
    EXPECT_EQ(info->text(QAccessible::Name).toStdString(), c.accessibleName);
    if (c.role == QAccessible::RadioButton) {
        EXPECT_TRUE(info->state().checkable);
        EXPECT_EQ(bool(info->state().checked), c.checked);
    }
    if (c.value != nullptr) {
        // For the combo box this is the current choice, "Super", while its name says what is being
        // chosen.
        EXPECT_EQ(info->text(QAccessible::Value).toStdString(), c.value);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Controls, ScreenReader,
    testing::Values(
        A11yCase{"mainWindowIsAFrame", Tab::home, "", QAccessible::Window, "Halterby"},
        A11yCase{"pickerIsAFrame", std::nullopt, "", QAccessible::Window, "Pick a window"},
        A11yCase{"sidebarIsNamedForWhatItHolds", Tab::home, "sidebar", QAccessible::List, "Sections"},
        A11yCase{"chosenModeIsACheckedRadioButton", Tab::home, "mode.focusedWindow", QAccessible::RadioButton,
                 "Active Window", true},
        A11yCase{"otherModeIsAnUncheckedRadioButton", Tab::home, "mode.display", QAccessible::RadioButton,
                 "Whole Display", false},
        A11yCase{"recordButtonSaysItsCombination", Tab::hotkeys, "record.panic", QAccessible::Button,
                 "Panic release: Ctrl+Alt+Shift+Esc"},
        A11yCase{"holdToReleaseIsNamedForWhatItChooses", Tab::hotkeys, "holdToReleaseModifier",
                 QAccessible::ComboBox, "Modifier to hold to temporarily free the cursor", false, "Super"},
        A11yCase{"pickerSearch", std::nullopt, "search", QAccessible::EditableText,
                 "Search apps or window titles"},
        A11yCase{"pickerTiles", std::nullopt, "windowGrid", QAccessible::List, "Windows"}),
    CaseName{});

class ScreenReaderNames : public UiFixture {};

// Names are counted for one tab at a time, so the same name on two different tabs is allowed,
// while two visible buttons named "Change" on one tab would count 2 and fail.
TEST_F(ScreenReaderNames, NoTwoButtonsOfAScreenReadTheSame) {
    launch();
    MainWindow window(*context);
    window.show();
    for (const Tab tab : allTabs) {
        window.selectTab(tab);
        settle();
        std::map<std::string, int> names;
        for (QPushButton* button : window.findChildren<QPushButton*>()) {
            // The search also reaches buttons that are hidden, such as those of a page not
            // selected; they are not read out, so they must not count.
            if (!button->isVisibleTo(&window)) continue;
            // The accessible name is taken, not the button's text, so buttons with equal texts
            // pass if their accessible names tell them apart.
            ++names[QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name).toStdString()];
        }
        // The message gives the tab and the repeated name, enough to find the buttons.
        for (const auto& [name, count] : names) EXPECT_EQ(count, 1) << tabName(tab) << ": \"" << name << "\"";
    }
}

}  // namespace
}  // namespace halterby::ui::test
