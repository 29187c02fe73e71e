#pragma once

// One permission in the Permissions tab: a status icon, its name with a "Granted" or
// "Not granted" badge, what it is for, and two buttons.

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

    void setGranted(bool granted);
    [[nodiscard]] QLabel* badge() const { return badge_; }

private:
    QLabel* icon_ = nullptr;
    QLabel* badge_ = nullptr;
};

}  // namespace halterby::ui
