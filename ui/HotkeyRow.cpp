/*
 * Lays out one hotkey row and reports clicks through the two callbacks it is given; it keeps no
 * hotkey itself, and its owner sets the button text and the message from outside.
 */
#include "ui/HotkeyRow.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/Style.h"
#include "ui/Symbols.h"

namespace halterby::ui {

// The record button is at least 160 pixels wide: if the longest combination measures 100, 100 + 32
// = 132 loses to 160; if it measures 250, the button gets 282. The button starts without text, so
// the owner has to call setButtonText() before the row is shown.
HotkeyRow::HotkeyRow(const QString& title, const QString& name, std::function<void()> onRecord,
                     std::function<void()> onClear, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("hotkeyRow.") + name);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(new QLabel(title));
    row->addStretch();
    record_ = new QPushButton;
    record_->setObjectName(QStringLiteral("record.") + name);
    // Kept because setButtonText() rebuilds the accessible name from it each time.
    title_ = title;
    record_->setAccessibleName(title);
    // One width for every row, with room around the longest combination there is.
    record_->setFixedWidth(std::max(
        160,
        record_->fontMetrics().horizontalAdvance(QStringLiteral("Ctrl+Alt+Shift+Super+Backspace")) + 32));
    connect(record_, &QPushButton::clicked, this, [onRecord = std::move(onRecord)] { onRecord(); });
    row->addWidget(record_);
    clear_ = new QToolButton;
    clear_->setObjectName(QStringLiteral("clear.") + name);
    clear_->setAutoRaise(true);
    clear_->setIcon(symbol("xmark.circle", colors::secondary()));
    clear_->setToolTip(QStringLiteral("Clear hotkey"));
    clear_->setAccessibleName(QStringLiteral("Clear hotkey: ") + title);
    connect(clear_, &QToolButton::clicked, this, [onClear = std::move(onClear)] { onClear(); });
    row->addWidget(clear_);
    column->addLayout(row);

    message_ = label(QString(), TextStyle::caption);
    message_->setObjectName(QStringLiteral("message.") + name);
    message_->setAlignment(Qt::AlignRight);
    message_->hide();
    column->addWidget(message_);
}

void HotkeyRow::setButtonText(const QString& text) {
    record_->setText(text);
    // A screen reader says the combination too, not only what it is for.
    record_->setAccessibleName(title_ + QStringLiteral(": ") + text);
}

// The colour goes into the label's own palette and is set on every call, so a hint after a problem
// does not stay red. An empty text hides the label, and the row closes up.
void HotkeyRow::setMessage(const QString& text, bool isProblem) {
    message_->setText(text);
    QPalette p = message_->palette();
    p.setColor(QPalette::WindowText, isProblem ? colors::red : colors::secondary());
    message_->setPalette(p);
    message_->setVisible(!text.isEmpty());
}

}  // namespace halterby::ui
