#pragma once

// The General tab: launch at login (registered at once, its error shown under the switch),
// arming on launch, and pausing while the screen is locked.

#include <QWidget>

#include "ui/UiContext.h"

class QCheckBox;
class QLabel;

namespace halterby::ui {

class GeneralView final : public QWidget {
    Q_OBJECT
public:
    explicit GeneralView(UiContext& context, QWidget* parent = nullptr);

private:
    [[nodiscard]] QCheckBox* toggle(const QString& text, const QString& name, bool Settings::*field);
    /// Stores the choice, then registers or unregisters; the choice stays when that fails.
    void setLaunchAtLogin(bool enabled);

    UiContext& context_;
    QCheckBox* launchAtLogin_ = nullptr;
    QLabel* launchAtLoginError_ = nullptr;
    QCheckBox* armOnLaunch_ = nullptr;
    QCheckBox* pause_ = nullptr;
};

}  // namespace halterby::ui
