#pragma once

// The Home tab: the state and target at a glance, lock / release / panic, the mode, the
// target of that mode and the edge inset; and, while the event tap cannot run, a warning with
// the ways to get it.

#include <QWidget>

#include "ui/UiContext.h"

class QButtonGroup;
class QLabel;
class QPushButton;
class QSlider;

namespace halterby::ui {

class StatusDisc;

class HomeView final : public QWidget {
    Q_OBJECT
public:
    explicit HomeView(UiContext& context, QWidget* parent = nullptr);

private:
    [[nodiscard]] QWidget* statusHeader();
    [[nodiscard]] QWidget* accessibilityWarning();
    [[nodiscard]] QWidget* modeSelector();
    [[nodiscard]] QWidget* insetRow();
    void refreshHeader();

    UiContext& context_;
    StatusDisc* disc_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* heldWindow_ = nullptr;
    QPushButton* lockButton_ = nullptr;
    QWidget* warning_ = nullptr;
    QButtonGroup* modes_ = nullptr;
    QSlider* inset_ = nullptr;
    QLabel* insetValue_ = nullptr;
};

}  // namespace halterby::ui
