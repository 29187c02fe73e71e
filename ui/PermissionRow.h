#pragma once

// One permission in the Permissions tab: a status icon, its name with a "Granted" or
// "Not granted" badge, what it is for, its buttons (the first prominent only while the
// permission is missing; a second, the prompt, only where the session can be asked) and what
// the last prompt came to.

#include <functional>

#include <QWidget>

class QLabel;
class QPushButton;

namespace halterby::ui {

class PermissionRow final : public QWidget {
    Q_OBJECT
public:
    PermissionRow(const QString& title, const QString& subtitle, const QString& primaryTitle,
                  std::function<void()> primaryAction, const QString& secondaryTitle,
                  std::function<void()> secondaryAction, QWidget* parent = nullptr);
    /// A row with the first button only: a permission nobody can be asked for.
    PermissionRow(const QString& title, const QString& subtitle, const QString& primaryTitle,
                  std::function<void()> primaryAction, QWidget* parent = nullptr);

    void setGranted(bool granted);
    /// Shows or hides the second button (the prompt), where the row has one.
    void setPromptAvailable(bool available);
    /// What the last prompt came to, below the buttons.
    void setPromptResult(const QString& result);
    [[nodiscard]] QLabel* badge() const { return badge_; }

private:
    QLabel* icon_ = nullptr;
    QLabel* badge_ = nullptr;
    QPushButton* primary_ = nullptr;
    QPushButton* secondary_ = nullptr;
    QLabel* result_ = nullptr;
};

}  // namespace halterby::ui
