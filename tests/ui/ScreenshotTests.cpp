// Pictures of every view as the offscreen platform draws them, kept in the build's
// test-artefacts directory for people to look at; the checks only make sure each view drew
// something of the window's size.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <QCheckBox>
#include <QImage>
#include <QListView>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QTest>

#include "tests/ui/UiFixture.h"
#include "ui/MainWindow.h"
#include "ui/OnboardingView.h"
#include "ui/PermissionHelpDialog.h"
#include "ui/RegionPickerView.h"
#include "ui/UserInterface.h"
#include "ui/WindowPickerView.h"

namespace halterby::ui::test {
namespace {

// Each test brings a view into a chosen state and hands it to save(), which does the common work:
// it marks the file name with the look, grabs the widget, writes the picture and rejects one that
// is all one colour. Tests that take several pictures change the same window between calls.
class Screenshots : public UiFixture {
protected:
    std::filesystem::path directory = HALTERBY_ARTEFACT_DIR;

    /// Keeps the picture under `name`, marked with the look it was taken in: "-dark" under a
    /// dark palette, "-2x" at twice the pixels.
    void save(QWidget& widget, std::string name) {
        const char* theme = std::getenv("HALTERBY_TEST_LOOK");
        std::string look = theme != nullptr && std::string(theme).starts_with("dark") ? "-dark" : "";
        if (qApp->devicePixelRatio() > 1.5) look += "-2x";
        // Goes in before the extension, so the name has to end in four characters such as ".png":
        // with both marks "ui-home-no-tap.png" becomes "ui-home-no-tap-dark-2x.png".
        name.insert(name.size() - 4, look);
        settle();
        const QImage picture = widget.grab().toImage();
        // The picture is in device pixels and may be larger than the widget: twice as wide at a
        // ratio of 2. A failed assertion here leaves save() only, not the test that called it.
        ASSERT_GE(picture.width(), widget.width());
        std::filesystem::create_directories(directory);
        EXPECT_TRUE(picture.save(QString::fromStdString((directory / name).string())));
        // A view that drew nothing is one colour all over.
        const QColor corner = picture.pixelColor(picture.width() / 2, picture.height() / 3);
        // The reference pixel lies half-way across and a third of the way down. Looking at every
        // seventh pixel each way keeps this quick: a 760 by 640 picture needs at most 109 × 92 =
        // 10,028 looks, and the first different colour ends both loops.
        bool varied = false;
        for (int y = 0; y < picture.height() && !varied; y += 7) {
            for (int x = 0; x < picture.width() && !varied; x += 7)
                varied = picture.pixelColor(x, y) != corner;
        }
        EXPECT_TRUE(varied) << name << " is blank";
    }
};

TEST_F(Screenshots, EveryTabAndEveryOnboardingStep) {
    desktop.displays.displays = {{7, {0, 0, 1920, 1080}, std::nullopt}};
    Settings settings = onboarded();
    settings.lastTarget = {ConfinementMode::window,
                           WindowSelection{"org.example.Editor", "Editor", "notes.txt"}, std::nullopt,
                           std::nullopt};
    launch(settings);
    app->arm();
    MainWindow window(*context);
    window.show();
    for (const Tab tab : allTabs) {
        window.selectTab(tab);
        save(window, "ui-" + std::string(tabName(tab)) + ".png");
    }
}

TEST_F(Screenshots, AppearanceWhereTheSessionCannotShowOverlays) {
    Settings settings = onboarded();
    settings.dimOverlayEnabled = true;
    launch(settings);
    // Set after launch() and before the window is built, so the appearance tab finds the reason
    // when it is made.
    context->overlaysUnavailable =
        "Under sway Halterby cannot draw over other programs' windows, so the border and the dimming are "
        "not shown in this session. Your choices here are kept for an X11 or GNOME session.";
    MainWindow window(*context);
    window.show();
    window.selectTab(Tab::appearance);
    save(window, "ui-appearance-no-overlays.png");
}

TEST_F(Screenshots, SettingsTabsInUse) {
    // The toggle combination is another program's, so its row tells.
    desktop.hotkeys.takenByOthers = {{keycode::l, carbon::controlKey | carbon::optionKey}};
    // Makes the click on launchAtLogin at the end fail, so that the last picture shows the error.
    desktop.loginItems.refusal = "/home/user/.config/autostart: Permission denied";
    Settings settings = onboarded();
    settings.dimOverlayEnabled = true;
    settings.borderOverlayEnabled = true;
    Profile editor = Profile::makeNew();
    editor.name = "Editor";
    editor.appName = "Editor";
    editor.bundleIdentifier = "org.example.Editor";
    // Window mode brings up the title field, so the picture of the selected profile includes it.
    // The second profile has auto-activation off, which gives the list a row without the bolt.
    editor.mode = ConfinementMode::window;
    editor.windowTitleHint = "notes";
    Profile game = Profile::makeNew();
    game.name = "Chess";
    game.appName = "Chess";
    game.bundleIdentifier = "games-chess";
    game.autoActivate = false;
    settings.profiles = {editor, game};
    launch(settings);
    MainWindow window(*context);
    window.show();

    window.selectTab(Tab::profiles);
    window.tabView()->findChild<QListWidget*>("profileList")->setCurrentRow(0);
    save(window, "ui-profiles-selected.png");
    window.selectTab(Tab::hotkeys);
    // Starts recording and leaves it running, since the picture is of that state; the test then
    // moves to another tab without ending it first.
    window.tabView()->findChild<QPushButton*>("record.panic")->click();
    save(window, "ui-hotkeys-recording.png");
    window.selectTab(Tab::appearance);
    save(window, "ui-appearance-on.png");
    window.selectTab(Tab::general);
    window.tabView()->findChild<QCheckBox*>("launchAtLogin")->click();
    save(window, "ui-general-error.png");
}

TEST_F(Screenshots, HomeWithoutTheTapAndItsExplanation) {
    desktop.permissions.accessibility = false;
    desktop.tap.refuseCreation = true;
    desktop.permissions.refusal =
        AccessibilityRefusal{AccessibilityRefusal::Kind::waylandSession, "this is a Wayland session"};
    launch();
    MainWindow window(*context);
    window.resize(760, 640);
    window.show();
    save(window, "ui-home-no-tap.png");
    window.findChild<QPushButton*>("howToEnableAccessibility")->click();
    auto* help = window.findChild<PermissionHelpDialog*>();
    ASSERT_NE(help, nullptr);
    save(*help, "ui-accessibility-help.png");
}

TEST_F(Screenshots, Onboarding) {
    // Default settings, unlike onboarded(), lead the window to show the OnboardingView that the
    // lookup below needs.
    launch(Settings::defaults());
    MainWindow window(*context);
    window.show();
    auto* forward = window.findChild<OnboardingView*>()->findChild<QPushButton*>("forward");
    for (int step = 0; step < 3; ++step) {
        save(window, "ui-onboarding-" + std::to_string(step) + ".png");
        // Pressed between pictures, so twice for three of them, and the last step is drawn and not
        // left. `forward` is looked up once, so the same button has to serve every step.
        if (step < 2) forward->click();
    }
}

// Tiles of every kind: with a thumbnail, waiting for one (icon and spinner), failed (icon
// only), at a full-screen layer, off screen, untitled.
TEST_F(Screenshots, WindowPicker) {
    desktop.permissions.screenCapture = true;
    desktop.openWindow({21, "Terminal", "build log — make -j2", {0, 0, 1280, 720}, 201, true},
                       "org.example.Term");
    sim::SimWindowList::Window game{22, "Game", "Level 3", {0, 0, 1920, 1080}, 202, true};
    game.isFullscreen = true;
    desktop.openWindow(game, "org.example.Game");
    desktop.openWindow({23,
                        "Player",
                        "A very long window title that does not fit on the tile",
                        {0, 0, 900, 600},
                        203,
                        false},
                       "org.example.Player");
    // The windows that can be captured. The off-screen window 23 is not among them, and 22 is
    // listed but set to fail, which leaves its tile with an icon.
    desktop.windowCapture.onScreen = {
        {kEditor, kEditorBounds}, {21, {0, 0, 1280, 720}}, {22, {0, 0, 1920, 1080}}};
    desktop.windowCapture.failing = {22};
    launch();
    UserInterface face(*context);
    face.openWindowPicker();
    desktop.queue.runPending();  // every capture lands
    face.windowPicker()->refresh(false);
    // Asked for after runPending(), which would have finished this capture along with the others.
    app->thumbnailService.requestRefresh(21, 320, [](auto) {});  // one still being taken
    save(*face.windowPicker(), "ui-window-picker.png");
    // The keyboard on the second tile.
    face.windowPicker()->activateWindow();
    face.windowPicker()->grid()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(face.windowPicker()->grid(), Qt::Key_Right);
    save(*face.windowPicker(), "ui-window-picker-keyboard.png");

    desktop.permissions.screenCapture = false;
    // The service keeps its own record of the grant, so both are changed here and no poll has to
    // run first.
    app->permissions.screenRecordingGranted = false;
    save(*face.windowPicker(), "ui-window-picker-no-screen-recording.png");
}

TEST_F(Screenshots, RegionPickerWhileDragging) {
    launch();
    UserInterface face(*context);
    face.startRegionPicker();
    RegionPickerView* picker = face.regionPicker();
    ASSERT_NE(picker, nullptr);
    // The button goes down at (600, 30) and is not released, so the picture catches a drag of 640
    // by 480 pixels, ending at (1240, 510).
    QTest::mousePress(picker, Qt::LeftButton, {}, {600, 30});
    QTest::mouseMove(picker, {1240, 510});
    save(*picker, "ui-region-picker.png");
    QTest::keyClick(picker, Qt::Key_Escape);
}

}  // namespace
}  // namespace halterby::ui::test
