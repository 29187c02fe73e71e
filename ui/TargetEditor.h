#pragma once

// The Home tab's "Target" block: what the current mode locks onto, with the one control that
// changes it (pick a window, draw a region, choose a display).

#include <QPointer>
#include <QWidget>

#include "ui/UiContext.h"

class QComboBox;

namespace halterby::ui {

class TargetEditor final : public QWidget {
    Q_OBJECT
public:
    explicit TargetEditor(UiContext& context, QWidget* parent = nullptr);
    /// The control the editor's own come after when Tab goes round (the last one of the mode
    /// selector); the editor's row is rebuilt on each mode change and would otherwise come last.
    void followInTabOrder(QWidget* predecessor);

    /// The display picker while the mode is `display`; nullptr otherwise.
    [[nodiscard]] QComboBox* displayPicker() const { return displayPicker_; }

private:
    void showTarget(const ConfinementTarget& target);
    [[nodiscard]] QWidget* windowRow(const ConfinementTarget& target);
    [[nodiscard]] QWidget* focusedWindowRow();
    [[nodiscard]] QWidget* rectangleRow(const ConfinementTarget& target);
    [[nodiscard]] QWidget* displayRow(const ConfinementTarget& target);

    UiContext& context_;
    void placeInTabOrder();
    /// The row that edits the target of its mode.
    [[nodiscard]] QWidget* rowFor(const ConfinementTarget& target);

    QWidget* content_ = nullptr;
    QPointer<QWidget> tabPredecessor_;
    QComboBox* displayPicker_ = nullptr;
};

}  // namespace halterby::ui
