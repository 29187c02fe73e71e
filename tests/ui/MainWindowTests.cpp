/*
 * Puts a MainWindow, or the UserInterface that owns one, on the simulated desktop and checks its
 * two states: onboarding, then a sidebar with one tab view at a time. The settings given to
 * launch() choose the state, so they have to be ready before the window is built. Clicks on
 * "forward" and "back" move through three onboarding steps, and the last click stores the
 * completion and swaps the window's content to Home. Views are replaced while events are still
 * being handled, so settle() runs before a test checks that an old one is gone.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>

#include "tests/support/CaseName.h"
#include "tests/ui/UiFixture.h"
#include "ui/HomeView.h"
#include "ui/MainWindow.h"
#include "ui/OnboardingView.h"
#include "ui/UserInterface.h"

namespace halterby::ui::test {
namespace {

class MainWindowTest : public UiFixture {};

TEST_F(MainWindowTest, OnboardingStepsThenFinishSwitchesToTheSidebarOnHome) {
    Settings settings = Settings::defaults();
    // Guards the premise of the test: if the defaults had onboarding completed, the window would
    // open on the sidebar.
    ASSERT_FALSE(settings.hasCompletedOnboarding);
    launch(settings);
    MainWindow window(*context);
    EXPECT_TRUE(window.isShowingOnboarding());
    EXPECT_EQ(window.sidebar(), nullptr) << "no sidebar before onboarding is done";
    auto* onboarding = window.findChild<OnboardingView*>();
    ASSERT_NE(onboarding, nullptr);
    auto* back = child<QPushButton>(*onboarding, "back");
    auto* forward = child<QPushButton>(*onboarding, "forward");

    struct Step {
        int step;
        bool hasBack;
        const char* forward;
    };
    // Checks the number, the Back button and the label together, since the two buttons stay the
    // same objects throughout and only their state changes.
    const auto expect = [&](const Step& s) {
        EXPECT_EQ(onboarding->step(), s.step);
        EXPECT_EQ(back->isVisibleTo(onboarding), s.hasBack) << "step " << s.step;
        EXPECT_EQ(forward->text(), s.forward) << "step " << s.step;
    };
    expect({0, false, "Continue"});
    forward->click();
    expect({1, true, "Continue"});
    back->click();
    expect({0, false, "Continue"});
    // Two clicks in a row, from step 0 through 1 to 2, with no event loop turn between them, so a
    // step has to take effect within the click.
    forward->click();
    forward->click();
    expect({2, true, "Finish"});
    settle();

    forward->click();
    EXPECT_TRUE(app->settingsStore.settings().hasCompletedOnboarding);
    // The change is marked for saving but not yet written when the click returns.
    EXPECT_TRUE(app->settingsStore.hasPendingSave());
    EXPECT_FALSE(window.isShowingOnboarding());
    ASSERT_NE(window.sidebar(), nullptr);
    EXPECT_EQ(window.selectedTab(), Tab::home);
    EXPECT_NE(dynamic_cast<HomeView*>(window.tabView()), nullptr);
    // The clicked button belongs to the onboarding view, so the view cannot be destroyed until the
    // click has returned. This gives it the chance to go.
    settle();
    EXPECT_EQ(window.findChild<OnboardingView*>(), nullptr);
}

TEST_F(MainWindowTest, OnboardingNeverRequiresAGrant) {
    desktop.permissions.accessibility = false;
    launch(Settings::defaults());
    MainWindow window(*context);
    auto* onboarding = window.findChild<OnboardingView*>();
    auto* forward = child<QPushButton>(*onboarding, "forward");
    forward->click();
    settle();
    // Finds the label anew at each call, so it stays right when a step replaces its widgets.
    const auto status = [&] { return child<QLabel>(*onboarding, "stepStatusText")->text(); };
    EXPECT_EQ(status(), "Not granted");
    // The service notices a grant by itself; the step follows without a click.
    desktop.permissions.accessibility = true;
    // Stands in for the service's own check of the permissions. The simulated flag alone tells
    // nobody that it changed.
    app->permissions.refresh();
    settle();
    EXPECT_EQ(status(), "Granted");
    forward->click();
    settle();
    EXPECT_EQ(status(), "Optional") << "Screen Recording missing is not a warning";
    // The third forward click, which finishes: 0 to 1, 1 to 2, then done, with Screen Recording
    // never granted.
    forward->click();
    EXPECT_TRUE(app->settingsStore.settings().hasCompletedOnboarding);
}

// Under GNOME on Wayland without the Shell extension the step says how to switch it on.
TEST_F(MainWindowTest, OnboardingTellsHowToSwitchOnTheShellExtension) {
    desktop.permissions.accessibility = false;
    desktop.permissions.refusal = AccessibilityRefusal{
        AccessibilityRefusal::Kind::shellExtensionOff,
        "Halterby's GNOME Shell extension is installed but not running; switch it on with "
        "\"gnome-extensions enable halterby@halterby.org\""};
    launch(Settings::defaults());
    MainWindow window(*context);
    auto* onboarding = window.findChild<OnboardingView*>();
    child<QPushButton>(*onboarding, "forward")->click();
    settle();
    bool told = false;
    for (const QLabel* text : onboarding->findChildren<QLabel*>()) {
        // Hidden labels do not count, since a text kept on a step that is not showing would tell
        // the user nothing.
        if (text->isVisibleTo(onboarding) &&
            text->text().contains("gnome-extensions enable halterby@halterby.org"))
            told = true;
    }
    EXPECT_TRUE(told);
}

// One session, given by what the desktop allows and what the user would answer, with what the
// permission step should then show.
struct OnboardingPromptCase {
    const char* name;
    bool canPrompt;
    bool granted;
    bool userAgrees;
    bool promptShown;
    // Null in the rows without a prompt. The test returns before it compares this field, as a null
    // pointer cannot be turned into a string.
    const char* result;  // after "Prompt me", when shown
};

class OnboardingPrompts : public MainWindowTest, public testing::WithParamInterface<OnboardingPromptCase> {};

// Counts the buttons shown as windows of their own: a button made visible before it has a
// parent flashes up as a window, and the window manager may hand it the keyboard focus.
class StrayButtonWindows : public QObject {
public:
    // A filter on the application sees the events of every widget, including a button that does
    // not exist yet when the filter is installed.
    StrayButtonWindows() { qApp->installEventFilter(this); }
    ~StrayButtonWindows() override { qApp->removeEventFilter(this); }
    StrayButtonWindows(const StrayButtonWindows&) = delete;
    StrayButtonWindows& operator=(const StrayButtonWindows&) = delete;
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            // isWindow() is true for a widget without a parent, so a button first shown inside its
            // layout is not counted.
            if (auto* button = qobject_cast<QPushButton*>(watched); button != nullptr && button->isWindow())
                ++count;
        }
        // Lets the event go on to its widget; true would swallow it and change the behaviour under
        // test.
        return false;
    }
};

// The introduction promises nothing the session does not hold; "Prompt me" is there only
// where asking can change something, and says what it came to.
TEST_P(OnboardingPrompts, SayWhatIsTrueInThisSession) {
    const OnboardingPromptCase& c = GetParam();
    desktop.permissions.canPrompt = c.canPrompt;
    desktop.permissions.accessibility = c.granted;
    desktop.permissions.userAgrees = c.userAgrees;
    // Keeps the simulated desktop consistent: without the grant, creating an event tap fails too.
    desktop.tap.refuseCreation = !c.granted;
    launch(Settings::defaults());
    MainWindow window(*context);
    window.show();
    auto* onboarding = window.findChild<OnboardingView*>();
    // Gathers the visible texts at each call, so the same helper serves the introduction and the
    // step after it.
    const auto shownTexts = [&] {
        QString all;
        for (const QLabel* text : onboarding->findChildren<QLabel*>()) {
            if (text->isVisibleTo(onboarding)) all += text->text() + "\n";
        }
        return all;
    };
    EXPECT_FALSE(shownTexts().contains("permissions are needed")) << shownTexts().toStdString();
    // Installed once the window is up, so it counts only what the change to the next step shows.
    StrayButtonWindows strays;
    child<QPushButton>(*onboarding, "forward")->click();
    settle();
    EXPECT_EQ(strays.count, 0) << "a button of the step flashed up as a window of its own";
    EXPECT_FALSE(shownTexts().contains("event tap"));
    auto* prompt = onboarding->findChild<QPushButton*>("promptMe");
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->isVisibleTo(onboarding), c.promptShown);
    auto* howTo = onboarding->findChild<QPushButton*>("howToEnable");
    // An empty style sheet means the plain look. In the row nothingToAsk both values are false, so
    // the sheet must not be empty and this button is the prominent one.
    EXPECT_EQ(howTo->styleSheet().isEmpty(), c.granted || c.promptShown)
        << "\"How to enable…\" is the prominent button only while it is the one thing to do";
    EXPECT_GE(howTo->width() - howTo->fontMetrics().horizontalAdvance(howTo->text()), 24)
        << "\"How to enable…\" has no room around its text";
    if (!c.promptShown) return;
    prompt->click();
    settle();
    auto* result = onboarding->findChild<QLabel*>("promptResult");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->text().toStdString(), c.result);
}

// In these rows the prompt shows just where canPrompt is set, and userAgrees then decides between
// the two results.
INSTANTIATE_TEST_SUITE_P(
    Sessions, OnboardingPrompts,
    testing::Values(OnboardingPromptCase{"x11Granted", false, true, false, false, nullptr},
                    OnboardingPromptCase{"nothingToAsk", false, false, false, false, nullptr},
                    OnboardingPromptCase{"askedAndRefused", true, false, false, true, "Still not granted."},
                    OnboardingPromptCase{"askedAndAgreed", true, false, true, true, "Granted."}),
    CaseName{});

TEST_F(MainWindowTest, TitleMinimumSizeAndSidebar) {
    launch();
    MainWindow window(*context);
    window.show();
    EXPECT_EQ(window.windowTitle(), "Halterby");
    // Qt holds a resize to the minimum size, so the window ends up larger than asked and the
    // checks compare with that minimum.
    window.resize(600, 400);
    EXPECT_GE(window.width(), 720) << "shrinking below 720 × 520 is refused";
    EXPECT_GE(window.height(), 520);

    QListWidget* sidebar = window.sidebar();
    ASSERT_NE(sidebar, nullptr);
    QStringList titles;
    for (int i = 0; i < sidebar->count(); ++i) {
        titles << sidebar->item(i)->text();
        EXPECT_FALSE(sidebar->item(i)->icon().isNull()) << titles.back().toStdString();
    }
    // The order matters beyond looks: a Tab cast to int is used as the row number in the sidebar,
    // so the titles have to follow that enum.
    EXPECT_EQ(titles,
              (QStringList{"Home", "Profiles", "Hotkeys", "Appearance", "General", "Permissions", "About"}));
    EXPECT_EQ(sidebar->minimumWidth(), 160);
    EXPECT_EQ(sidebar->maximumWidth(), 220);
    // The width at the start, which lies between the limits of 160 and 220 checked above.
    EXPECT_EQ(sidebar->width(), 180);
    EXPECT_EQ(sidebar->currentRow(), 0);
}

TEST_F(MainWindowTest, EachSelectionMakesAFreshView) {
    launch();
    MainWindow window(*context);
    // A QPointer turns null when its widget is destroyed, so it can be asked about the old view
    // later without touching freed memory.
    QPointer<QWidget> firstHome = window.tabView();
    window.sidebar()->setCurrentRow(static_cast<int>(Tab::profiles));
    EXPECT_EQ(window.selectedTab(), Tab::profiles);
    EXPECT_EQ(window.tabView()->objectName(), "profiles");
    window.sidebar()->setCurrentRow(static_cast<int>(Tab::home));
    // The selected tab changes at once, but the old view may outlive the call until pending events
    // have run.
    settle();
    EXPECT_TRUE(firstHome.isNull()) << "the earlier view is gone";
    EXPECT_NE(dynamic_cast<HomeView*>(window.tabView()), nullptr);
    for (const Tab tab : allTabs) {
        window.selectTab(tab);
        ASSERT_NE(window.tabView(), nullptr);
        EXPECT_TRUE(window.tabView()->isVisibleTo(&window));
    }
    settle();
    // The loop passes through Home and ends on another tab, so a HomeView found now would be one
    // that was left behind.
    EXPECT_EQ(window.findChildren<HomeView*>().size(), 0);
}

TEST_F(MainWindowTest, CtrlQInTheWindowQuitsClosingDoesNot) {
    launch();
    MainWindow window(*context);
    QAction* quit = nullptr;
    for (QAction* each : window.actions()) {
        // Found by its key sequence, so the test does not depend on the action's text or object
        // name.
        if (each->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_Q)) quit = each;
    }
    ASSERT_NE(quit, nullptr);
    // Triggering the action directly needs no active window, unlike a key press sent through Qt's
    // shortcut handling.
    quit->trigger();
    EXPECT_EQ(quitRequests, 1);
}

TEST_F(MainWindowTest, OneWindowReopenedFreshOnHome) {
    launch();
    UserInterface face(*context);
    face.launch(true);
    // No tray host on the offscreen platform: the window is the way in, even at login.
    ASSERT_NE(face.mainWindow(), nullptr);
    const auto logged = desktop.logSink.messages("main");
    EXPECT_NE(std::find_if(logged.begin(), logged.end(),
                           [](const std::string& line) { return line.find("No system tray") == 0; }),
              logged.end());
    // Kept to compare identity: opening again while the window exists has to give back the same
    // object.
    MainWindow* first = face.mainWindow();
    face.openMainWindow();
    EXPECT_EQ(face.mainWindow(), first) << "only one main window";
    // Moves off Home, so that finding Home selected after reopening proves the window is new and
    // did not keep its tab.
    first->selectTab(Tab::about);
    first->close();
    settle();
    // After the close the interface no longer holds a window, so `first` must not be used from
    // here on.
    EXPECT_EQ(face.mainWindow(), nullptr);
    EXPECT_EQ(quitRequests, 0);
    face.openMainWindow();
    ASSERT_NE(face.mainWindow(), nullptr);
    EXPECT_EQ(face.mainWindow()->selectedTab(), Tab::home);
}

}  // namespace
}  // namespace halterby::ui::test
