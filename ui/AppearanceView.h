#pragma once

// The Appearance tab: the dimming outside the lock and its opacity, the border with its colour
// and width, and the sounds and notifications on lock and release. Every control writes its
// setting through the settings store; the overlays and the feedback follow the settings. In a
// session that cannot show the overlays, their controls are greyed, with the session's reason.

#include <utility>
#include <vector>

#include <QWidget>

#include "ui/UiContext.h"

class QCheckBox;
class QColorDialog;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;

namespace halterby::ui {

class AppearanceView final : public QWidget {
    Q_OBJECT
public:
    /// The opacity slider's steps per unit: fine enough to pass for continuous.
    static constexpr int opacityScale = 1000;

    explicit AppearanceView(UiContext& context, QWidget* parent = nullptr);

    /// The colour dialog while it is open; nullptr otherwise.
    [[nodiscard]] QColorDialog* colorDialog() const { return colorDialog_; }

private:
    [[nodiscard]] QWidget* dimGroup();
    [[nodiscard]] QWidget* borderGroup();
    [[nodiscard]] QWidget* feedbackGroup();
    [[nodiscard]] QCheckBox* toggle(const QString& text, const QString& name, bool Settings::*field);
    void pickColor();
    void showSettings(const Settings& settings);

    UiContext& context_;
    QCheckBox* dim_ = nullptr;
    QSlider* opacity_ = nullptr;
    QLabel* opacityValue_ = nullptr;
    QCheckBox* border_ = nullptr;
    QPushButton* color_ = nullptr;
    QSpinBox* width_ = nullptr;
    QColorDialog* colorDialog_ = nullptr;
    std::vector<std::pair<QCheckBox*, bool Settings::*>> toggles_;
};

}  // namespace halterby::ui
