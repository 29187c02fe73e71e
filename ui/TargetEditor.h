#pragma once

// The Home tab's "Target" block: what the current mode locks onto, with the one control that
// changes it (pick a window, draw a region, choose a display).

#include <QWidget>

#include "ui/UiContext.h"

class QComboBox;

namespace halterby::ui {

class TargetEditor final : public QWidget {
    Q_OBJECT
public:
    explicit TargetEditor(UiContext& context, QWidget* parent = nullptr);

    /// The display picker while the mode is `display`; nullptr otherwise.
    [[nodiscard]] QComboBox* displayPicker() const { return displayPicker_; }

private:
    void showTarget(const ConfinementTarget& target);
    [[nodiscard]] QWidget* windowRow(const ConfinementTarget& target);
    [[nodiscard]] QWidget* focusedWindowRow();
    [[nodiscard]] QWidget* rectangleRow(const ConfinementTarget& target);
    [[nodiscard]] QWidget* displayRow(const ConfinementTarget& target);

    UiContext& context_;
    QWidget* content_ = nullptr;
    QComboBox* displayPicker_ = nullptr;
};

}  // namespace halterby::ui
