/*
 * Checks the appearance page against the settings store in both directions: a control's change
 * must reach the stored settings, and a stored change must reach the control. The fixture launches
 * the program with chosen settings and then builds the view on its context, so starting values
 * have to be passed in before the view exists. Separate cases cover sessions without overlays and
 * the conversion of picked colours to stored ones, which needs no window.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QColorDialog>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include "tests/support/CaseName.h"
#include "tests/ui/UiFixture.h"
#include "ui/AppearanceView.h"
#include "ui/BorderColor.h"

namespace halterby::ui::test {
namespace {

class AppearanceViewTest : public UiFixture {
protected:
    // Built after launch, because it takes the context that launch prepares.
    std::unique_ptr<AppearanceView> view;

    void open(Settings settings = onboarded()) {
        launch(std::move(settings));
        view = std::make_unique<AppearanceView>(*context);
        view->resize(680, 480);
        view->show();
    }
    // Read from the store on each call, so a test sees what was saved and not what the view
    // displays.
    [[nodiscard]] const Settings& settings() const { return app->settingsStore.settings(); }
    [[nodiscard]] QSlider* opacity() const { return child<QSlider>(*view, "dimOpacity"); }
    [[nodiscard]] QString percentage() const { return child<QLabel>(*view, "dimOpacityValue")->text(); }
};

struct OverlayCase {
    const char* name;
    std::optional<std::string> unavailable;  // the session's reason
};

class AppearanceOverlays : public AppearanceViewTest, public testing::WithParamInterface<OverlayCase> {};

TEST_P(AppearanceOverlays, AreOfferedOnlyWhereTheSessionCanShowThemAndSayWhyNot) {
    // Both overlays start switched on, so a control greyed out below can only be so because of the
    // session. With a switch off, its dependent controls would be disabled anyway.
    Settings start = onboarded();
    start.dimOverlayEnabled = true;
    start.borderOverlayEnabled = true;
    launch(start);
    // Set between launch and the view's construction, so the view has the reason from the start.
    // That is why this test does not use open().
    context->overlaysUnavailable = GetParam().unavailable;
    view = std::make_unique<AppearanceView>(*context);
    view->show();
    const bool offered = !GetParam().unavailable;
    for (const char* name : {"dimOverlay", "dimOpacity", "borderOverlay", "borderColor", "borderWidth"})
        EXPECT_EQ(child<QWidget>(*view, name)->isEnabled(), offered) << name;
    // The sounds and notifications work in any session; the stored choices stay as they were.
    EXPECT_TRUE(child<QWidget>(*view, "soundOnLock")->isEnabled());
    // A disabled box still shows the stored choice, and building the view must not write to the
    // store: a user who moves to another session finds the overlays on as before.
    EXPECT_TRUE(child<QCheckBox>(*view, "dimOverlay")->isChecked());
    EXPECT_EQ(settings(), start);
    const auto* reason = child<QLabel>(*view, "overlaysUnavailable");
    // The label exists only when there is a reason, so a missing label is the expected result in
    // the "shown" case.
    ASSERT_EQ(reason != nullptr, !offered);
    if (reason != nullptr) {
        EXPECT_TRUE(reason->isVisible());
        EXPECT_EQ(reason->text().toStdString(), *GetParam().unavailable);
    }
}

INSTANTIATE_TEST_SUITE_P(Sessions, AppearanceOverlays,
                         testing::Values(OverlayCase{"shown", std::nullopt},
                                         OverlayCase{"notShown",
                                                     "Under sway Halterby cannot draw over other "
                                                     "programs' windows."}),
                         CaseName{});

TEST_F(AppearanceViewTest, EachToggleChangesOnlyItsOwnField) {
    // Each box's object name is paired with the one field it may change.
    const std::vector<std::pair<const char*, bool Settings::*>> toggles = {
        {"dimOverlay", &Settings::dimOverlayEnabled}, {"borderOverlay", &Settings::borderOverlayEnabled},
        {"soundOnLock", &Settings::soundOnLock},      {"soundOnUnlock", &Settings::soundOnUnlock},
        {"notifyOnLock", &Settings::notifyOnLock},    {"notifyOnUnlock", &Settings::notifyOnUnlock},
    };
    open();
    for (const auto& [name, field] : toggles) {
        // The expected value starts from the current settings, as earlier toggles stay in effect.
        // Comparing the whole struct then catches a box that changes a second field as well.
        Settings expected = settings();
        expected.*field = !(expected.*field);
        child<QCheckBox>(*view, name)->click();
        EXPECT_EQ(settings(), expected) << name;
        EXPECT_EQ(child<QCheckBox>(*view, name)->isChecked(), expected.*field) << name;
    }
    // And the other way: a change made elsewhere shows.
    app->settingsStore.modify([](Settings& s) { s.soundOnLock = false; });
    EXPECT_FALSE(child<QCheckBox>(*view, "soundOnLock")->isChecked());
}

TEST_F(AppearanceViewTest, OpacityPercentageIsTruncatedAndTheSliderFollowsTheDimSwitch) {
    Settings start = onboarded();
    // In floating point 0.29 x 100 is 28.999999999999996, which truncates to 28 where rounding
    // would give 29.
    start.dimOverlayOpacity = 0.29;
    open(start);
    EXPECT_FALSE(opacity()->isEnabled()) << "dimming is off";
    EXPECT_EQ(percentage(), "28%") << "0.29 x 100 is just below 29";

    child<QCheckBox>(*view, "dimOverlay")->click();
    EXPECT_TRUE(opacity()->isEnabled());
    // The slider's own limits are used, so the assertions fix the opacity at its ends: 0.1 and
    // 0.95.
    opacity()->setValue(opacity()->minimum());
    EXPECT_DOUBLE_EQ(settings().dimOverlayOpacity, 0.1);
    EXPECT_EQ(percentage(), "10%");
    opacity()->setValue(opacity()->maximum());
    EXPECT_DOUBLE_EQ(settings().dimOverlayOpacity, 0.95);
    EXPECT_EQ(percentage(), "95%");
    // The slider counts in thousandths, so 555 is stored as 0.555. The label cuts 55.5 down to 55,
    // while the stored value keeps the half.
    opacity()->setValue(555);
    EXPECT_DOUBLE_EQ(settings().dimOverlayOpacity, 0.555) << "finer than whole percents";
    EXPECT_EQ(percentage(), "55%");

    child<QCheckBox>(*view, "dimOverlay")->click();
    EXPECT_FALSE(opacity()->isEnabled());
    EXPECT_EQ(percentage(), "55%") << "still shown while greyed";
}

TEST_F(AppearanceViewTest, BorderWidthStepsByOneWithinOneToTen) {
    open();
    auto* width = child<QSpinBox>(*view, "borderWidth");
    auto* color = child<QPushButton>(*view, "borderColor");
    EXPECT_FALSE(width->isEnabled());
    EXPECT_FALSE(color->isEnabled());
    EXPECT_EQ(width->text(), "Width: 2 px");
    child<QCheckBox>(*view, "borderOverlay")->click();
    EXPECT_TRUE(width->isEnabled());
    EXPECT_TRUE(color->isEnabled());
    width->stepUp();
    // Starts from the 2 px shown above.
    EXPECT_EQ(settings().borderWidth, 3.0);
    // Twelve steps from 3 would reach 15, and twelve back from 10 would reach -2, so both loops
    // run into a limit.
    for (int i = 0; i < 12; ++i) width->stepUp();
    EXPECT_EQ(settings().borderWidth, 10.0);
    for (int i = 0; i < 12; ++i) width->stepDown();
    EXPECT_EQ(settings().borderWidth, 1.0);
    EXPECT_EQ(width->text(), "Width: 1 px");
}

TEST_F(AppearanceViewTest, APickedColourIsStoredAsSrgbWithItsAlpha) {
    Settings start = onboarded();
    start.borderOverlayEnabled = true;
    open(start);
    child<QPushButton>(*view, "borderColor")->click();
    // The click returns with the dialog still open, so the test can set a colour in it and accept
    // it by hand.
    QColorDialog* dialog = view->colorDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->testOption(QColorDialog::ShowAlphaChannel));
    // It opens on the stored colour, opacity included, as exactly as its 8-bit fields allow.
    const ColorRGBA shown = colorRGBA(dialog->currentColor());
    // A channel rounded to 8 bits is off by less than one step, 1/255.
    EXPECT_NEAR(shown.red, start.borderColor.red, 1.0 / 255);
    EXPECT_NEAR(shown.green, start.borderColor.green, 1.0 / 255);
    EXPECT_NEAR(shown.blue, start.borderColor.blue, 1.0 / 255);
    EXPECT_NEAR(shown.alpha, start.borderColor.alpha, 1.0 / 255);

    // Hue 30 lies halfway between red at 0 and yellow at 60, so red is full, green about half and
    // blue zero. The colour is given as HSV to show that it is converted before it is stored.
    const QColor picked = QColor::fromHsv(30, 255, 255, 128);
    dialog->setCurrentColor(picked);
    dialog->accept();
    const ColorRGBA stored = settings().borderColor;
    EXPECT_DOUBLE_EQ(stored.red, 1.0);
    EXPECT_NEAR(stored.green, 0.5, 0.01);
    EXPECT_DOUBLE_EQ(stored.blue, 0.0);
    EXPECT_NEAR(stored.alpha, 128.0 / 255, 0.001);
}

struct ColorCase {
    std::string name;
    QColor picked;
    ColorRGBA stored;
};

class ColorConversion : public testing::TestWithParam<ColorCase> {};

TEST_P(ColorConversion, Stores) {
    // The tolerance of 1e-4 leaves room for QColor's 16-bit channels, whose step is about 1.5e-5.
    const ColorRGBA stored = colorRGBA(GetParam().picked);
    const ColorRGBA& expected = GetParam().stored;
    EXPECT_NEAR(stored.red, expected.red, 1e-4);
    EXPECT_NEAR(stored.green, expected.green, 1e-4);
    EXPECT_NEAR(stored.blue, expected.blue, 1e-4);
    EXPECT_NEAR(stored.alpha, expected.alpha, 1e-4);
}

// Channels are divided by 255: 51 gives 0.2 and 102 gives 0.4. Hue 2/3 is 240 degrees, which is
// blue. A colour with a channel outside 0 to 1 is replaced as a whole by opaque blue, not clamped:
// its alpha of 0.3 becomes 1. An invalid colour gets the same blue.
INSTANTIATE_TEST_SUITE_P(
    BorderColor, ColorConversion,
    testing::Values(
        ColorCase{"rgbWithAlpha", QColor(255, 0, 51, 102), {1.0, 0.0, 0.2, 0.4}},
        ColorCase{"hsvIsConvertedToRgb", QColor::fromHsvF(2.0f / 3, 1, 1, 1), {0, 0, 1, 1}},
        ColorCase{"cmykIsConvertedToRgb", QColor::fromCmykF(0, 1, 1, 0, 0.5f), {1, 0, 0, 0.5}},
        ColorCase{"extendedWithinSrgbIsKept", QColor::fromRgbF(0.25f, 0.5f, 0.75f, 1), {0.25, 0.5, 0.75, 1}},
        ColorCase{"extendedBeyondSrgbIsBlue", QColor::fromRgbF(1.2f, 0.5f, -0.1f, 0.3f), {0, 0, 1, 1}},
        ColorCase{"invalidIsBlue", QColor(), {0, 0, 1, 1}}),
    CaseName{});

}  // namespace
}  // namespace halterby::ui::test
