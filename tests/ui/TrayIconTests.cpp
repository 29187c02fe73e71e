#include <gtest/gtest.h>

#include <algorithm>

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

#include "platform/ObserverList.h"
#include "platform/TrayHosts.h"
#include "tests/support/CaseName.h"
#include "tests/ui/UiFixture.h"
#include "ui/TrayIcon.h"
#include "ui/TrayMenu.h"

namespace halterby::ui::test {
namespace {

class TrayIconTest : public UiFixture {
protected:
    // Goes before the base fixture's context, app and desktop, because the members of a derived
    // class are destroyed first.
    std::unique_ptr<TrayIcon> tray;

    // Has to run before tray or the helpers below are used, since launch() makes the context that
    // the TrayIcon is built on. Permissions and tap behaviour must be set on the desktop
    // beforehand, because launch() bootstraps the app at once.
    void start(Settings settings = onboarded()) {
        launch(std::move(settings));
        tray = std::make_unique<TrayIcon>(*context);
    }

    [[nodiscard]] QAction* action(MenuCommand command) const { return tray->menu().actionFor(command); }
    // Finds the entry by the mode it carries, so the tests do not depend on its text.
    [[nodiscard]] QAction* modeAction(ConfinementMode mode) const {
        return tray->menu().actionMatching([mode](const MenuItem& item) { return item.mode == mode; });
    }
    [[nodiscard]] QString tooltip() const { return tray->systemTrayIcon().toolTip(); }

    // Fits the window opened in SetUp(): the bundle identifier is the same and the hint "notes" is
    // part of the title "notes.txt". Automatic activation is off, so that only an explicit choice
    // can arm it.
    static Profile editorProfile() {
        Profile profile = Profile::makeNew();
        profile.name = "Notes";
        profile.bundleIdentifier = "org.example.Editor";
        profile.appName = "Editor";
        profile.mode = ConfinementMode::window;
        profile.windowTitleHint = "notes";
        profile.autoActivate = false;
        return profile;
    }
};

// The menu is never opened here, so its texts must be brought up to date by the state change
// itself and not by the menu being about to show.
TEST_F(TrayIconTest, IconLabelAndMenuFollowTheStateAtOnceWhileClosed) {
    start();
    EXPECT_EQ(tooltip(), "Halterby: off");
    EXPECT_EQ(action(MenuCommand::toggleLock)->text(), "Lock cursor");

    app->arm();  // the editor is in front: the lock engages on it, and the tooltip says which
    EXPECT_EQ(tooltip(), "Halterby: locked\nHolding Editor \u2014 notes.txt");
    EXPECT_EQ(action(MenuCommand::toggleLock)->text(), "Release cursor");
    EXPECT_TRUE(tray->menu().actions().front()->text().startsWith("Locked: "));

    app->panicRelease();
    EXPECT_EQ(tooltip(), "Halterby: panic-released");
    EXPECT_EQ(tray->look().state, TrayState::panicReleased);
    EXPECT_EQ(tray->menu().actions().front()->text(), "Released (panic key)");
}

TEST_F(TrayIconTest, WithoutTheTapTheWarningWinsAndTheMenuStillWorks) {
    // Both are set before start(), because launch() bootstraps the app and it has to come up
    // without its tap.
    desktop.permissions.accessibility = false;
    desktop.tap.refuseCreation = true;
    start();
    EXPECT_EQ(tooltip(), "Halterby: Accessibility not granted");
    action(MenuCommand::toggleLock)->trigger();
    EXPECT_TRUE(app->isArmed);
    EXPECT_EQ(tooltip(), "Halterby: Accessibility not granted") << "even while armed";
    EXPECT_EQ(action(MenuCommand::toggleLock)->text(), "Release cursor");
}

TEST_F(TrayIconTest, ActionsAndShortcuts) {
    start();
    EXPECT_EQ(action(MenuCommand::toggleLock)->shortcut(), QKeySequence(Qt::Key_Return));
    EXPECT_EQ(action(MenuCommand::quit)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    int withShortcut = 0;
    // A std::function, because the lambda calls itself for every submenu and a lambda held in auto
    // could not name itself.
    const std::function<void(const QMenu&)> count = [&](const QMenu& menu) {
        for (QAction* each : menu.actions()) {
            if (!each->shortcut().isEmpty()) ++withShortcut;
            if (each->menu() != nullptr) count(*each->menu());
        }
    };
    count(tray->menu());
    EXPECT_EQ(withShortcut, 2) << "only the lock toggle and Quit carry a key";

    std::vector<AppNotification> posted;
    // Both observers are in place before either action fires, and their registrations are held to
    // the end of the test. Each callback appends its own value, so the single comparison below
    // shows that each action posted once and in order.
    Registration picker = desktop.appNotifications.addObserver(
        AppNotification::openWindowPicker, [&] { posted.push_back(AppNotification::openWindowPicker); });
    Registration region = desktop.appNotifications.addObserver(
        AppNotification::startRegionPicker, [&] { posted.push_back(AppNotification::startRegionPicker); });
    action(MenuCommand::pickWindow)->trigger();
    action(MenuCommand::drawRegion)->trigger();
    EXPECT_EQ(posted, (std::vector{AppNotification::openWindowPicker, AppNotification::startRegionPicker}));

    action(MenuCommand::toggleLock)->trigger();
    EXPECT_TRUE(app->isArmed);
    // Comes after the toggle has armed the app, so that there is something to release.
    action(MenuCommand::panicRelease)->trigger();
    EXPECT_TRUE(app->isPanicReleased);
    EXPECT_FALSE(app->engine.isConfining);
    action(MenuCommand::openMainWindow)->trigger();
    EXPECT_EQ(openMainRequests, 1);
    action(MenuCommand::quit)->trigger();
    EXPECT_EQ(quitRequests, 1);
}

TEST_F(TrayIconTest, ModeSwitchKeepsTheOtherModesTargets) {
    Settings settings = onboarded();
    // Region and display are filled in although the mode is window, so a switch that dropped
    // either of them fails the comparison at the end.
    settings.lastTarget = {ConfinementMode::window,
                           WindowSelection{"org.example.Editor", "Editor", "notes.txt"},
                           SavedRect{10, 20, 300, 200, std::nullopt}, std::string("DISPLAY-UUID")};
    start(settings);
    // Taken from the app after the start, so the round trip is measured against the app's own
    // target.
    const ConfinementTarget before = app->currentTarget();
    ASSERT_FALSE(modeAction(ConfinementMode::window)->isEnabled()) << "the current mode cannot be chosen";

    modeAction(ConfinementMode::display)->trigger();
    EXPECT_EQ(app->currentTarget().mode, ConfinementMode::display);
    EXPECT_FALSE(modeAction(ConfinementMode::display)->isEnabled());
    EXPECT_TRUE(modeAction(ConfinementMode::window)->isEnabled());

    modeAction(ConfinementMode::window)->trigger();
    EXPECT_EQ(app->currentTarget(), before) << "window, region and display all survive the round trip";
    // The stored target is checked as well as the live one: a mode switch must also reach the
    // settings store.
    EXPECT_EQ(app->settingsStore.settings().lastTarget, before);
}

TEST_F(TrayIconTest, FirstProfileTurnsNoProfilesIntoASubmenuAndChoosingOneArms) {
    start();
    QAction* noProfiles =
        tray->menu().actionMatching([](const MenuItem& item) { return item.text == "No profiles"; });
    ASSERT_NE(noProfiles, nullptr);
    EXPECT_FALSE(noProfiles->isEnabled());

    const Profile profile = editorProfile();
    app->profileStore.add(profile);
    // Searched for afresh after the add, because the entry now wanted has another text than the
    // disabled one found above.
    QAction* submenu =
        tray->menu().actionMatching([](const MenuItem& item) { return item.text == "Profiles"; });
    ASSERT_NE(submenu, nullptr) << "without reopening anything";
    ASSERT_NE(submenu->menu(), nullptr);
    ASSERT_EQ(submenu->menu()->actions().size(), 1);
    EXPECT_EQ(submenu->menu()->actions()[0]->text(), "Notes");

    ASSERT_FALSE(app->isArmed);
    submenu->menu()->actions()[0]->trigger();
    EXPECT_TRUE(app->isArmed) << "a manual choice arms, automatic activation or not";
    EXPECT_EQ(app->currentTarget().mode, ConfinementMode::window);
    ASSERT_TRUE(app->currentTarget().windowSelection);
    // The profile holds only the hint "notes"; the selection ends up with the full title of the
    // open window.
    EXPECT_EQ(app->currentTarget().windowSelection->windowTitle, "notes.txt");
    EXPECT_TRUE(app->engine.isConfining);
    EXPECT_EQ(tooltip(), "Halterby: locked");
}

TEST_F(TrayIconTest, PictureFollowsTheDesktopAppearance) {
    start();
    // Rendered at one fixed size so that the pixels can be compared. Going back to light must give
    // exactly this image again.
    const QImage light = tray->systemTrayIcon().icon().pixmap(22, 22).toImage();
    desktop.appearance.set(Appearance::dark);
    const QImage dark = tray->systemTrayIcon().icon().pixmap(22, 22).toImage();
    EXPECT_NE(light, dark);
    desktop.appearance.set(Appearance::light);
    EXPECT_EQ(tray->systemTrayIcon().icon().pixmap(22, 22).toImage(), light);
}

// The tray hosts, as the ports tell of them.
class FakeItemHosts final : public StatusNotifierHosts {
public:
    bool present = true;
    ObserverList<> observers;
    bool isHostPresent() override { return present; }
    Registration observeChanges(std::function<void()> onChange) override {
        return observers.add(std::move(onChange));
    }
    // Stores the new state before notifying, so an observer that asks isHostPresent() in its
    // callback gets the new answer. It notifies even if the value is unchanged, as in the case
    // that starts without a host.
    void set(bool isPresent) {
        present = isPresent;
        observers.notify();
    }
};

// Records what the TrayIcon asks for. show() sets shown whether or not a tray is there, so a
// request made without a tray can be seen by the tests.
class FakeEmbeddedIcon final : public EmbeddedTrayIcon {
public:
    bool trayPresent = true;
    bool shown = false;
    Image picture;
    Events events;
    bool isTrayPresent() override { return trayPresent; }
    bool isDocked() override { return shown && trayPresent; }
    Size pixelSize() override { return {24, 24}; }
    void show(const Image& image) override {
        shown = true;
        picture = image;
    }
    void hide() override { shown = false; }
    // Holds one set of callbacks, so a second call replaces the first. The Registration's function
    // captures this, so the fake must outlive the Registration.
    Registration observe(Events e) override {
        events = std::move(e);
        return Registration([this] { events = {}; });
    }
    // Changes the state first and reports it second. The check is needed because events is empty
    // until observe() is called, and calling an empty std::function throws.
    void setTray(bool present) {
        trayPresent = present;
        if (events.trayChanged) events.trayChanged();
    }
};

class TrayStandInTest : public TrayIconTest {
protected:
    // Left to themselves these would be destroyed before tray, which is a member of the base
    // class; hence the reset in TearDown().
    FakeItemHosts hosts;
    FakeEmbeddedIcon standIn;

    // The icon goes before the fakes it was given.
    void TearDown() override { tray.reset(); }

    // Used in place of start(): the fakes must be in the context before the TrayIcon is
    // constructed from it, and only launch() creates that context.
    void startWithHosts(bool hostAtStart, bool trayPresent) {
        hosts.present = hostAtStart;
        standIn.trayPresent = trayPresent;
        launch();
        context->statusNotifierHosts = &hosts;
        context->embeddedTrayIcon = &standIn;
        tray = std::make_unique<TrayIcon>(*context);
        tray->show();
    }
};

struct HostChange {
    const char* name;
    bool hostAtStart;
    bool trayPresent;
    bool shownOnceTheHostGoes;
};

class TrayFollowsHosts : public TrayStandInTest, public testing::WithParamInterface<HostChange> {};

TEST_P(TrayFollowsHosts, TheStandInShowsOnlyWhileQtsHostIsGoneAndASystemTrayIsThere) {
    const HostChange& c = GetParam();
    startWithHosts(c.hostAtStart, c.trayPresent);
    EXPECT_FALSE(standIn.shown) << "at start Qt's icon is where it belongs";
    hosts.set(false);
    EXPECT_EQ(standIn.shown, c.shownOnceTheHostGoes);
    EXPECT_EQ(tray->isStandInShown(), c.shownOnceTheHostGoes);
    hosts.set(true);
    EXPECT_FALSE(standIn.shown) << "with a host back, the icon is with it only";
}

INSTANTIATE_TEST_SUITE_P(Hosts, TrayFollowsHosts,
                         testing::Values(HostChange{"hostGoesTrayThere", true, true, true},
                                         HostChange{"hostGoesNoTray", true, false, false},
                                         // Qt chose the system tray itself and follows it.
                                         HostChange{"startedWithoutHost", false, true, false}),
                         CaseName{});

TEST_F(TrayStandInTest, TheStandInFollowsTheTrayThePictureAndOpensTheMenu) {
    startWithHosts(true, false);
    hosts.set(false);
    EXPECT_FALSE(standIn.shown);
    standIn.setTray(true);  // a system tray starts
    ASSERT_TRUE(standIn.shown);
    // The fake's pixelSize() answers 24 by 24, and the picture must be drawn at the size the icon
    // reports.
    EXPECT_EQ(standIn.picture.width, 24);
    EXPECT_EQ(standIn.picture.height, 24);
    const Image off = standIn.picture;
    // The top byte of a pixel is its alpha: 0xFF102030 >> 24 gives 0xFF. One pixel that is not
    // fully transparent is enough.
    EXPECT_TRUE(std::any_of(off.pixels.begin(), off.pixels.end(), [](std::uint32_t p) {
        return (p >> 24) != 0;
    })) << "the picture is empty";

    app->arm();  // locks: the picture changes with the state
    EXPECT_NE(standIn.picture, off);

    // Calls the handler registered through observe(), as a docked icon would on a click. The menu
    // must already be visible when the call returns.
    standIn.events.clicked(3);
    EXPECT_TRUE(tray->menu().isVisible());
    tray->menu().hide();

    standIn.setTray(false);  // the system tray goes
    EXPECT_FALSE(standIn.shown);
}

}  // namespace
}  // namespace halterby::ui::test
