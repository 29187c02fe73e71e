#pragma once

// One hotkey of the Hotkeys tab: its label, the button that records a new combination and
// shows the current one, the button that clears it, and a line below for what went wrong.

#include <functional>

#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

namespace halterby::ui {

class HotkeyRow final : public QWidget {
    Q_OBJECT
public:
    /// `name` names the row's widgets ("toggle" gives "record.toggle", "clear.toggle").
    HotkeyRow(const QString& title, const QString& name, std::function<void()> onRecord,
              std::function<void()> onClear, QWidget* parent = nullptr);

    /// The record button's text: the combination, or "Press combo…" while recording.
    void setButtonText(const QString& text);
    /// Shows `text` below the row in red (a problem) or dimmed (a hint); empty hides it.
    void setMessage(const QString& text, bool isProblem);

private:
    QPushButton* record_ = nullptr;
    QToolButton* clear_ = nullptr;
    QLabel* message_ = nullptr;
    QString title_;
};

}  // namespace halterby::ui
