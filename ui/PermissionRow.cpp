/*
 * Lays out one permission as an icon, a heading with a badge, an explanation and two buttons, and
 * repaints icon and badge when told the status. The row knows nothing of the permission itself:
 * button presses go to the callbacks it was given, and the status arrives through setGranted.
 */
#include "ui/PermissionRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/Style.h"
#include "ui/Symbols.h"

namespace halterby::ui {

PermissionRow::PermissionRow(const QString& title, const QString& subtitle, const QString& primaryTitle,
                             std::function<void()> primaryAction, const QString& secondaryTitle,
                             std::function<void()> secondaryAction, QWidget* parent)
    : QWidget(parent) {
    // The title becomes part of the object name, so a row titled "Accessibility" is found as
    // "permission.Accessibility".
    setObjectName(QStringLiteral("permission.") + title);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(12);
    icon_ = new QLabel;
    icon_->setFixedSize(28, 28);
    layout->addWidget(icon_, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(label(title, TextStyle::headline));
    badge_ = new QLabel;
    badge_->setObjectName(QStringLiteral("badge"));
    badge_->setFont(ui::font(TextStyle::caption, QFont::Bold));
    heading->addWidget(badge_);
    heading->addStretch();
    column->addLayout(heading);
    column->addWidget(label(subtitle, TextStyle::callout, QFont::Normal, true));

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 4, 0, 0);
    buttons->setSpacing(8);
    auto* primary = new QPushButton(primaryTitle);
    primary->setObjectName(QStringLiteral("primary"));
    makeProminent(primary, colors::accent());
    // The callback is moved into the connection and called without a check, so it must not be
    // empty: calling an empty std::function throws.
    connect(primary, &QPushButton::clicked, this, [action = std::move(primaryAction)] { action(); });
    auto* secondary = new QPushButton(secondaryTitle);
    secondary->setObjectName(QStringLiteral("secondary"));
    connect(secondary, &QPushButton::clicked, this, [action = std::move(secondaryAction)] { action(); });
    buttons->addWidget(primary);
    buttons->addWidget(secondary);
    buttons->addStretch();
    column->addLayout(buttons);
    layout->addLayout(column, 1);
    // Gives icon and badge a defined look until the owner reports the real status. It has to come
    // after both labels are created.
    setGranted(false);
}

// Derives the whole look from the flag and keeps no status of its own, so repeating a call with
// the same value changes nothing.
void PermissionRow::setGranted(bool granted) {
    const QColor color = granted ? colors::green : colors::orange;
    icon_->setPixmap(
        symbol(granted ? "checkmark.seal.fill" : "exclamationmark.triangle.fill", color).pixmap(24, 24));
    badge_->setText(granted ? QStringLiteral("Granted") : QStringLiteral("Not granted"));
    // One colour serves twice: in full for the text and at 0.15 opacity for the background behind
    // it.
    badge_->setStyleSheet(QStringLiteral("QLabel { color: %1; background-color: %2; padding: 2px 6px;"
                                         " border-radius: 4px; }")
                              .arg(colors::css(color), colors::css(colors::withOpacity(color, 0.15))));
}

}  // namespace halterby::ui
