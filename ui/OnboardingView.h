#pragma once

// The first-run flow shown in place of the sidebar: an introduction, then Accessibility, then
// Screen Recording; "Finish" hands over to the main window. Granting is never required to go on.

#include <functional>

#include <QString>

#include <QWidget>

#include "ui/PermissionHelp.h"
#include "ui/UiContext.h"

class QPushButton;
class QVBoxLayout;

namespace halterby::ui {

class OnboardingView final : public QWidget {
    Q_OBJECT
public:
    OnboardingView(UiContext& context, std::function<void()> onFinish, QWidget* parent = nullptr);

    /// 0 introduction, 1 Accessibility, 2 Screen Recording.
    [[nodiscard]] int step() const { return step_; }

private:
    void showStep();
    [[nodiscard]] QWidget* introduction();
    [[nodiscard]] QWidget* accessibilityStep();
    /// What the Accessibility step says there is to do in this session.
    [[nodiscard]] static QString accessibilityCaption(const PermissionsService& permissions);
    [[nodiscard]] QWidget* screenRecordingStep();
    /// "Prompt me" and "How to enable…" for one permission.
    [[nodiscard]] QWidget* permissionButtons(PermissionKind kind);

    UiContext& context_;
    std::function<void()> onFinish_;
    int step_ = 0;
    QVBoxLayout* stepHolder_ = nullptr;
    QWidget* content_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* forward_ = nullptr;
    /// What the last "Prompt me" of the step shown came to; cleared on another step.
    QString promptResult_;
    int resultStep_ = 0;
};

}  // namespace halterby::ui
