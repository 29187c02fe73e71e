/*
 * Drives the profiles page as a user would and checks what ends up in the settings store. open()
 * launches the application, builds the view on `context` and shows it; the tests then type, click
 * and select in widgets found by object name, and compare stored() with what the rows and the form
 * show. Profiles are made through the add button, from an installed application or from a running
 * window. PickAppTest adds real desktop entry files, while two tests use a whole MainWindow in
 * place of the bare view.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "tests/ui/UiFixture.h"
#include "ui/ApplicationPickerDialog.h"
#include "ui/MainWindow.h"
#include "ui/ProfileDetailView.h"
#include "ui/ProfilesView.h"
#include "ui/WindowPickerView.h"
#include "ui/WindowTileDelegate.h"

namespace halterby::ui::test {
namespace {

class ProfilesViewTest : public UiFixture {
protected:
    // Null until open() is called, and left so in tests that use a MainWindow. It belongs to the
    // derived fixture, so it is destroyed before UiFixture's own members.
    std::unique_ptr<ProfilesView> view;

    void open(Settings settings = onboarded()) {
        launch(std::move(settings));
        view = std::make_unique<ProfilesView>(*context);
        view->resize(680, 480);
        view->show();
    }
    // Refers to the live settings, so each call sees the latest edit. A test that wants to compare
    // with an earlier state has to take a copy, as `made` does.
    [[nodiscard]] const std::vector<Profile>& stored() const {
        return app->settingsStore.settings().profiles;
    }
    [[nodiscard]] QListWidget* list() const { return child<QListWidget>(*view, "profileList"); }
    [[nodiscard]] QToolButton* minus() const { return child<QToolButton>(*view, "deleteProfile"); }
    // isVisibleTo() asks whether the placeholder would show if the view were shown, so the answer
    // does not depend on the view's own window.
    [[nodiscard]] bool showsEmptyState() const {
        return child(*view, "noProfileSelected")->isVisibleTo(view.get()) && view->detail() == nullptr;
    }
    [[nodiscard]] QLineEdit* field(const char* name) const {
        return view->detail() == nullptr ? nullptr : child<QLineEdit>(*view->detail(), name);
    }
    /// The texts of the row for the profile at `index`: name, application ID, and the bolt.
    [[nodiscard]] std::tuple<QString, QString, bool> row(int index) const {
        // Rows are widgets set on the list items, hence the way through itemWidget(). The bolt
        // counts as shown when its label exists at all; its visibility is not asked.
        QWidget* widget = list()->itemWidget(list()->item(index));
        return {child<QLabel>(*widget, "rowName")->text(),
                child<QLabel>(*widget, "rowBundleIdentifier")->text(),
                child<QLabel>(*widget, "rowBolt") != nullptr};
    }
    // The detail view may hold several form layouts, and isRowVisible() has to be put to the one
    // that contains the title field. indexOf() is negative for a layout without it, so the loop
    // settles on the right one.
    [[nodiscard]] bool titleHintShown() const {
        auto* form = view->detail()->findChild<QFormLayout*>();
        for (QFormLayout* each : view->detail()->findChildren<QFormLayout*>()) {
            if (each->indexOf(field("profileWindowTitleHint")) >= 0) form = each;
        }
        return form->isRowVisible(field("profileWindowTitleHint"));
    }
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice by the user, so the
    // signal is sent by hand to stand in for one. The mode has to be among the picker's data, as
    // findData() gives -1 otherwise.
    void chooseMode(ConfinementMode mode) {
        auto* picker = child<QComboBox>(*view->detail(), "profileMode");
        const int index = picker->findData(static_cast<int>(mode));
        picker->setCurrentIndex(index);
        emit picker->activated(index);
    }
};

TEST_F(ProfilesViewTest, WithoutProfilesTheListIsEmptyAndNothingCanBeDeleted) {
    open();
    EXPECT_EQ(list()->count(), 0);
    EXPECT_FALSE(minus()->isEnabled());
    EXPECT_TRUE(showsEmptyState());
}

TEST_F(ProfilesViewTest, AddEditAndDeleteGoThroughTheStore) {
    open();
    child<QToolButton>(*view, "addProfile")->click();
    ASSERT_EQ(stored().size(), 1U);
    const Profile made = stored()[0];
    EXPECT_EQ(made.name, "New profile");
    EXPECT_EQ(made.appName, "Unknown");
    EXPECT_EQ(made.mode, ConfinementMode::focusedWindow);
    EXPECT_TRUE(made.autoActivate);
    EXPECT_EQ(view->selectedID(), made.id);
    EXPECT_EQ(list()->currentRow(), 0);
    EXPECT_EQ(row(0), std::make_tuple(QString("New profile"), QString(), true));
    ASSERT_NE(view->detail(), nullptr);
    EXPECT_TRUE(minus()->isEnabled());

    // Every keystroke is stored at once, and the cursor stays where the user types.
    field("profileName")->setFocus();
    // Puts the cursor at the end without selecting, so typing " 2" gives "New profile 2". If
    // storing the first key moved the cursor, the second would land in the wrong place.
    field("profileName")->end(false);
    QTest::keyClicks(field("profileName"), " 2");
    EXPECT_EQ(stored()[0].name, "New profile 2");
    QTest::keyClicks(field("profileBundleIdentifier"), "org.example.Editor");
    EXPECT_EQ(stored()[0].bundleIdentifier, "org.example.Editor");
    EXPECT_EQ(row(0), std::make_tuple(QString("New profile 2"), QString("org.example.Editor"), true));
    field("profileName")->selectAll();
    QTest::keyClick(field("profileName"), Qt::Key_Backspace);
    EXPECT_EQ(stored()[0].name, "") << "an empty name is a name";
    EXPECT_EQ(std::get<0>(row(0)), "");

    child<QCheckBox>(*view->detail(), "profileAutoActivate")->click();
    EXPECT_FALSE(stored()[0].autoActivate);
    EXPECT_FALSE(std::get<2>(row(0))) << "no bolt without auto-activation";
    child<QCheckBox>(*view->detail(), "profileEnableOverlay")->click();
    EXPECT_TRUE(stored()[0].enableOverlay);
    EXPECT_EQ(stored()[0].id, made.id);

    // A second profile; the first is selected again by its row.
    child<QToolButton>(*view, "addProfile")->click();
    ASSERT_EQ(stored().size(), 2U);
    // The new profile is placed after the first, so row 0 is still the one edited above; its form
    // has to come back with the stored ID.
    list()->setCurrentRow(0);
    EXPECT_EQ(view->selectedID(), made.id);
    EXPECT_EQ(field("profileBundleIdentifier")->text(), "org.example.Editor");

    minus()->click();
    ASSERT_EQ(stored().size(), 1U);
    EXPECT_NE(stored()[0].id, made.id);
    EXPECT_EQ(view->selectedID(), std::nullopt);
    EXPECT_FALSE(minus()->isEnabled());
    EXPECT_TRUE(showsEmptyState());
}

TEST_F(ProfilesViewTest, TheTitleFieldShowsOnlyInWindowModeAndKeepsItsText) {
    open();
    child<QToolButton>(*view, "addProfile")->click();
    EXPECT_FALSE(titleHintShown());
    // A new profile starts in focusedWindow mode, so the field is hidden at first; the loop then
    // checks that each mode is stored and that window mode alone brings the field up.
    for (const ConfinementMode mode : allConfinementModes) {
        chooseMode(mode);
        EXPECT_EQ(stored()[0].mode, mode);
        EXPECT_EQ(titleHintShown(), mode == ConfinementMode::window) << storedString(mode);
    }
    chooseMode(ConfinementMode::window);
    EXPECT_EQ(field("profileWindowTitleHint")->placeholderText(), "optional");
    QTest::keyClicks(field("profileWindowTitleHint"), "notes");
    chooseMode(ConfinementMode::display);
    EXPECT_EQ(stored()[0].windowTitleHint, "notes") << "hidden, not forgotten";
}

TEST_F(ProfilesViewTest, ASelectedProfileRemovedElsewhereLeavesTheEmptyState) {
    open();
    child<QToolButton>(*view, "addProfile")->click();
    const Uuid id = stored()[0].id;
    // Removed straight from the store and not through the view, which is left with an ID that
    // points to no profile. The form closes, yet selectedID() and the enabled minus button stay
    // until the button is pressed, which clears the selection.
    app->profileStore.remove(id);
    EXPECT_TRUE(showsEmptyState());
    EXPECT_EQ(view->selectedID(), id);
    EXPECT_TRUE(minus()->isEnabled()) << "the selection is kept";
    minus()->click();
    EXPECT_FALSE(minus()->isEnabled());
}

// launch() is used and not open(), since the window makes its own ProfilesView; the one on show
// after the round trip has to start without a selection or a form.
TEST_F(ProfilesViewTest, LeavingTheTabForgetsTheSelection) {
    launch();
    MainWindow window(*context);
    window.selectTab(Tab::profiles);
    window.tabView()->findChild<QToolButton*>("addProfile")->click();
    window.selectTab(Tab::home);
    window.selectTab(Tab::profiles);
    auto* fresh = dynamic_cast<ProfilesView*>(window.tabView());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->selectedID(), std::nullopt);
    EXPECT_EQ(fresh->detail(), nullptr);
}

/// Installed applications with real desktop entries in a temporary directory.
class PickAppTest : public ProfilesViewTest {
protected:
    QTemporaryDir temp;
    std::filesystem::path applications;

    void SetUp() override {
        ProfilesViewTest::SetUp();
        ASSERT_TRUE(temp.isValid());
        applications = std::filesystem::path(temp.path().toStdString()) / "applications";
        write(applications / "org.example.Editor.desktop",
              "[Desktop Entry]\nType=Application\nName=Editor\n");
        // Has no Name line, and its entry in the list below has an empty name, so the picker has
        // to fall back on the file name "chess".
        write(applications / "games" / "chess.desktop", "[Desktop Entry]\nType=Application\nExec=chess\n");
        // The root from which application IDs are reckoned: games/chess.desktop beneath it
        // corresponds to "games-chess", while a file outside it gives its bare file name.
        desktop.applications.directories = {applications};
        desktop.applications.applications = {
            {"games-chess", "", "", applications / "games" / "chess.desktop"},
            {"org.example.Editor", "Editor", "accessories-text-editor",
             applications / "org.example.Editor.desktop"},
        };
    }
    static void write(const std::filesystem::path& path, const std::string& text) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    [[nodiscard]] ApplicationPickerDialog* pickApp() const {
        child<QPushButton>(*view, "pickApp")->click();
        return view->applicationPicker();
    }
    // Filtering hides items and leaves them in the list, so hidden ones have to be skipped to get
    // what the user sees.
    [[nodiscard]] static QStringList shown(const ApplicationPickerDialog& picker) {
        QStringList names;
        auto* items = picker.findChild<QListWidget*>("applications");
        for (int i = 0; i < items->count(); ++i) {
            if (!items->item(i)->isHidden()) names << items->item(i)->text();
        }
        return names;
    }
};

TEST_F(PickAppTest, AListedApplicationGivesItsIdAndName) {
    open();
    ApplicationPickerDialog* picker = pickApp();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(shown(*picker), (QStringList{"chess", "Editor"})) << "a nameless entry by its file name";

    // The search ignores case, and with one item left, Return chooses it without a click on the
    // list.
    QTest::keyClicks(picker->findChild<QLineEdit*>("search"), "EDIT");
    EXPECT_EQ(shown(*picker), QStringList{"Editor"});
    QTest::keyClick(picker->findChild<QLineEdit*>("search"), Qt::Key_Return);

    ASSERT_EQ(stored().size(), 1U);
    EXPECT_EQ(stored()[0].bundleIdentifier, "org.example.Editor");
    EXPECT_EQ(stored()[0].name, "Editor");
    EXPECT_EQ(stored()[0].appName, "Editor");
    EXPECT_EQ(stored()[0].mode, ConfinementMode::focusedWindow);
    EXPECT_TRUE(stored()[0].autoActivate);
    EXPECT_EQ(view->selectedID(), stored()[0].id);

    // The application ID of an entry in a subdirectory is its path with dashes, as windows match it.
    picker = pickApp();
    picker->findChild<QListWidget*>("applications")->setCurrentRow(0);
    picker->findChild<QPushButton*>("choose")->click();
    ASSERT_EQ(stored().size(), 2U);
    EXPECT_EQ(stored()[1].bundleIdentifier, "games-chess");
    EXPECT_EQ(stored()[1].name, "chess");
}

TEST_F(PickAppTest, BrowseTakesAnEntryFromAnywhereAndCancelChangesNothing) {
    write(applications.parent_path() / "elsewhere" / "Tool.desktop", "[Desktop Entry]\nName=Handy Tool\n");
    open();
    const Settings before = app->settingsStore.settings();

    ApplicationPickerDialog* picker = pickApp();
    // Stands in for the file dialog, which would wait for a user; nullopt means that it was
    // cancelled.
    picker->chooseFile = [] { return std::nullopt; };
    picker->findChild<QPushButton*>("browse")->click();
    ASSERT_NE(view->applicationPicker(), nullptr) << "a cancelled file dialog leaves the list open";
    picker->findChild<QPushButton*>("cancel")->click();
    settle();
    EXPECT_EQ(view->applicationPicker(), nullptr);
    EXPECT_EQ(app->settingsStore.settings(), before);

    picker = pickApp();
    picker->chooseFile = [this] { return applications.parent_path() / "elsewhere" / "Tool.desktop"; };
    picker->findChild<QPushButton*>("browse")->click();
    ASSERT_EQ(stored().size(), 1U);
    EXPECT_EQ(stored()[0].name, "Handy Tool");
    EXPECT_EQ(stored()[0].bundleIdentifier, "Tool") << "outside the application directories: its file name";
}

// In the smallest main window the form has the room: its fields are wide, its check boxes
// keep to one line, and the list of names is what gives way.
TEST_F(ProfilesViewTest, AtTheSmallestWindowTheFormHasRoom) {
    Settings settings = onboarded();
    Profile profile = Profile::makeNew();
    profile.name = "Editor";
    profile.bundleIdentifier = "org.example.Editor";
    settings.profiles = {profile};
    launch(settings);
    MainWindow window(*context);
    window.resize(MainWindow::minimumWidth, MainWindow::minimumHeight);
    window.show();
    window.selectTab(Tab::profiles);
    auto* profiles = window.findChild<ProfilesView*>();
    ASSERT_NE(profiles, nullptr);
    child<QListWidget>(*profiles, "profileList")->setCurrentRow(0);
    settle();
    ASSERT_NE(profiles->detail(), nullptr);
    EXPECT_LE(child(*profiles, "profileListPane")->width(), 200);
    EXPECT_GE(child<QLineEdit>(*profiles->detail(), "profileName")->width(), 240);
    auto* autoActivate = child<QCheckBox>(*profiles->detail(), "profileAutoActivate");
    ASSERT_NE(autoActivate, nullptr);
    // One line of text sets the measure: at a line height of 16, say, the check box's parent must
    // stay under 32, which a second line of text would reach.
    const int line = autoActivate->fontMetrics().height();
    EXPECT_LT(autoActivate->parentWidget()->height(), 2 * line) << "the check box's text wraps";
}

// A Wine program without a shortcut reports its exe name as its application, which no list of
// installed applications offers: the profile is made from the running window instead, and
// nothing is locked on the way.
TEST_F(ProfilesViewTest, FromWindowMakesAProfileForThePickedWindowsApplication) {
    constexpr std::uint32_t kMines = 31;
    desktop.openWindow({kMines, "winemine.exe", "WineMine", {300, 200, 154, 201}, 500, true}, "winemine.exe");
    open();
    child<QPushButton>(*view, "profileFromWindow")->click();
    WindowPickerView* picker = view->windowPicker();
    ASSERT_NE(picker, nullptr);
    settle();
    EXPECT_TRUE(picker->isVisible());
    EXPECT_EQ(picker->windowTitle(), "Pick a window for a profile");
    const auto& shown = picker->filtered();
    // The window's position in filtered() is also its row in the grid's model, which the click
    // below relies on.
    const auto mines =
        std::find_if(shown.begin(), shown.end(), [](const WindowInfo& w) { return w.id == kMines; });
    ASSERT_NE(mines, shown.end()) << "a small game window is offered";
    QListView* grid = picker->grid();
    // visualRect() is in viewport coordinates, which is why the click goes to the viewport. The
    // tile has a rectangle of its own within the grid, so the point is taken 30 pixels in from the
    // tile's corner and not from the cell's.
    const QRect tile = WindowTileDelegate::tileRect(
        grid->visualRect(grid->model()->index(static_cast<int>(mines - shown.begin()), 0)));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, tile.topLeft() + QPoint(30, 30));
    settle();

    ASSERT_EQ(stored().size(), 1U);
    EXPECT_EQ(stored()[0].bundleIdentifier, "winemine.exe");
    // The name comes from the application, not from the window's title "WineMine".
    EXPECT_EQ(stored()[0].name, "winemine.exe");
    EXPECT_EQ(stored()[0].appName, "winemine.exe");
    EXPECT_EQ(stored()[0].mode, ConfinementMode::focusedWindow);
    EXPECT_TRUE(stored()[0].autoActivate);
    EXPECT_EQ(view->selectedID(), stored()[0].id);
    EXPECT_FALSE(picker->isVisible());
    EXPECT_FALSE(app->isArmed.get()) << "picking for a profile locks nothing";
    EXPECT_EQ(app->currentTarget(), ConfinementTarget::none());
}

// Each row names the application ID its profile matches, and says so when no running window
// has it: a profile that can never apply does not look as if all were well.
TEST_F(ProfilesViewTest, RowsMarkProfilesNoRunningWindowMatches) {
    Settings settings = onboarded();
    Profile editor = Profile::makeNew();
    editor.name = "Editor";
    editor.bundleIdentifier = "org.example.Editor";
    Profile game = Profile::makeNew();
    game.name = "Some Game";
    game.bundleIdentifier = "steam_app_12345";
    // Left without an application ID, to tell a profile that can match nothing from one whose
    // program is just not running.
    Profile blank = Profile::makeNew();
    settings.profiles = {editor, game, blank};
    open(settings);
    // An absent label counts as an empty mark, so "" means that the row makes no complaint.
    const auto mark = [this](int index) -> QString {
        auto* label = child<QLabel>(*list()->itemWidget(list()->item(index)), "rowNotRunning");
        return label == nullptr ? QString() : label->toolTip();
    };
    EXPECT_EQ(std::get<1>(row(1)), "steam_app_12345");
    EXPECT_EQ(mark(0), "");
    EXPECT_EQ(mark(1), "No running window has the application ID \u201Csteam_app_12345\u201D");
    EXPECT_EQ(mark(2), "This profile has no application ID, so no window matches it");

    // The game starts and comes to the front.
    desktop.openWindow({41, "Some Game", "Some Game", {0, 0, 1280, 720}, 600, true}, "steam_app_12345");
    desktop.activate(41);
    settle();
    EXPECT_EQ(mark(1), "");
}

}  // namespace
}  // namespace halterby::ui::test
