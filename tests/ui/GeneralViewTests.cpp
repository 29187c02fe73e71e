/*
 * Checks GeneralView's switches against the settings store and the simulated login-item service.
 * One test follows a refused registration through to a later success, looking at the stored
 * choice, the checkbox and the error label along the way. The other starts with the choices
 * already stored and makes sure that showing them calls the service not once.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>

#include "tests/ui/UiFixture.h"
#include "ui/GeneralView.h"
#include "ui/Style.h"

namespace halterby::ui::test {
namespace {

class GeneralViewTest : public UiFixture {
protected:
    std::unique_ptr<GeneralView> view;

    void open() {
        launch();
        view = std::make_unique<GeneralView>(*context);
        view->resize(680, 480);
        view->show();
    }
    [[nodiscard]] const Settings& settings() const { return app->settingsStore.settings(); }
    [[nodiscard]] QCheckBox* launchAtLogin() const { return child<QCheckBox>(*view, "launchAtLogin"); }
    [[nodiscard]] QLabel* error() const { return child<QLabel>(*view, "launchAtLoginError"); }
};

TEST_F(GeneralViewTest, ALoginErrorShowsInRedKeepsTheChoiceAndGoesOnSuccess) {
    open();
    // isVisibleTo asks whether the label would show if the view did, so the answer does not depend
    // on the view really being on screen.
    EXPECT_FALSE(error()->isVisibleTo(view.get()));
    // Stays in force until it is reset further down, and its text must reach the label unchanged.
    desktop.loginItems.refusal = "/home/u/.config/autostart: Permission denied";
    launchAtLogin()->click();
    EXPECT_EQ(desktop.loginItems.registerCalls, 1);
    EXPECT_TRUE(settings().startAtLogin) << "the choice stays";
    EXPECT_TRUE(launchAtLogin()->isChecked());
    EXPECT_TRUE(error()->isVisibleTo(view.get()));
    EXPECT_EQ(error()->text(), "/home/u/.config/autostart: Permission denied");
    EXPECT_EQ(error()->palette().color(QPalette::WindowText), colors::red);

    // The other switches neither register nor touch the error.
    child<QCheckBox>(*view, "armOnLaunch")->click();
    child<QCheckBox>(*view, "pauseWhenScreenLocked")->click();
    EXPECT_TRUE(settings().autoStartConfinementOnLaunch);
    EXPECT_FALSE(settings().pauseWhenScreenSaverActive);
    // The 1 is the refused attempt from above: registerCalls counts attempts, not successes.
    EXPECT_EQ(desktop.loginItems.registerCalls + desktop.loginItems.unregisterCalls, 1);
    EXPECT_TRUE(error()->isVisibleTo(view.get()));

    // Off succeeds (nothing was registered, so nothing to undo), and the error goes.
    desktop.loginItems.refusal.reset();
    launchAtLogin()->click();
    EXPECT_FALSE(settings().startAtLogin);
    EXPECT_FALSE(error()->isVisibleTo(view.get()));
    launchAtLogin()->click();
    EXPECT_EQ(desktop.loginItems.current, LoginItemStatus::enabled);
    EXPECT_TRUE(settings().startAtLogin);
    EXPECT_FALSE(error()->isVisibleTo(view.get()));
}

TEST_F(GeneralViewTest, ShowingTheStoredChoiceRegistersNothing) {
    Settings start = onboarded();
    start.startAtLogin = true;
    start.autoStartConfinementOnLaunch = true;
    launch(start);
    GeneralView shown(*context);
    EXPECT_TRUE(child<QCheckBox>(shown, "launchAtLogin")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(shown, "armOnLaunch")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(shown, "pauseWhenScreenLocked")->isChecked());
    // QCheckBox emits toggled when code calls setChecked, just as it does for a click. A view that
    // took filling in the stored choice for a decision by the user would register here.
    EXPECT_EQ(desktop.loginItems.registerCalls + desktop.loginItems.unregisterCalls, 0);
}

}  // namespace
}  // namespace halterby::ui::test
