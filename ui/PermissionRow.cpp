/*
 * Builds one permission's row and restyles it as the permission changes. The constructor lays out
 * an icon beside a column of heading, subtitle, buttons and a result line, and ends in the
 * not-granted look; the owner calls setGranted when it knows better. The setters only restyle,
 * show or hide what the constructor made. The second button exists only if a second action was
 * passed, so secondary_ may stay null for the row's whole life.
 */
#include "ui/PermissionRow.h"

#include <utility>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/Style.h"
#include "ui/Symbols.h"

namespace halterby::ui {

// Passes a null second action on to the full constructor, which then builds no second button.
PermissionRow::PermissionRow(const QString& title, const QString& subtitle, const QString& primaryTitle,
                             std::function<void()> primaryAction, QWidget* parent)
    : PermissionRow(title, subtitle, primaryTitle, std::move(primaryAction), QString(), nullptr, parent) {}

PermissionRow::PermissionRow(const QString& title, const QString& subtitle, const QString& primaryTitle,
                             std::function<void()> primaryAction, const QString& secondaryTitle,
                             std::function<void()> secondaryAction, QWidget* parent)
    : QWidget(parent) {
    // The title is part of the name, as in "permission.Accessibility", so rows can be told apart
    // by name; the widgets inside have the same names in each row.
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
    primary_ = new QPushButton(primaryTitle);
    primary_->setObjectName(QStringLiteral("primary"));
    // Both rows have buttons of the same text; a screen reader names the permission too.
    primary_->setAccessibleName(QString(primaryTitle).remove(QChar(0x2026)) + QStringLiteral(" ") + title);
    // This action is called without a check, and an empty std::function throws when called, so a
    // row needs a real one. Only the second action may be empty.
    connect(primary_, &QPushButton::clicked, this, [action = std::move(primaryAction)] { action(); });
    buttons->addWidget(primary_);
    if (secondaryAction) {
        secondary_ = new QPushButton(secondaryTitle);
        secondary_->setObjectName(QStringLiteral("secondary"));
        // For the title "Accessibility" and the button "Prompt" this reads "Prompt for
        // Accessibility".
        secondary_->setAccessibleName(secondaryTitle + QStringLiteral(" for ") + title);
        giveRoom(secondary_);
        connect(secondary_, &QPushButton::clicked, this, [action = std::move(secondaryAction)] { action(); });
        buttons->addWidget(secondary_);
    }
    buttons->addStretch();
    column->addLayout(buttons);
    result_ = label(QString(), TextStyle::caption, QFont::Normal, true);
    result_->setObjectName(QStringLiteral("promptResult"));
    result_->hide();
    column->addWidget(result_);
    layout->addLayout(column, 1);
    // Has to come after the icon, the badge and the first button are made, as setGranted uses all
    // three.
    setGranted(false);
}

void PermissionRow::setGranted(bool granted) {
    const QColor color = granted ? colors::green : colors::orange;
    icon_->setPixmap(
        symbol(granted ? "checkmark.seal.fill" : "exclamationmark.triangle.fill", color).pixmap(24, 24));
    badge_->setText(granted ? QStringLiteral("Granted") : QStringLiteral("Not granted"));
    // The badge's word in its colour, deepened (or, in a dark look, lightened) until it reads
    // at 4.5:1 on the badge's tint. Its small letters never show their full colour at their
    // edges, so the colour itself aims higher.
    const QColor fill = colors::withOpacity(color, 0.15);
    // The tint is only 15% opaque, so contrast is measured against what the eye sees: the tint
    // laid over the window colour. The palette is read anew on each call.
    const QColor behind = colors::composed(fill, palette().color(QPalette::Window));
    badge_->setStyleSheet(QStringLiteral("QLabel { color: %1; background-color: %2; padding: 2px 6px;"
                                         " border-radius: 4px; }")
                              .arg(colors::css(colors::readableOn(color, behind, 7.0)), colors::css(fill)));
    // What is granted needs no call to action.
    if (granted) {
        // The row can go from missing to granted while it is shown, so any style sheet left on the
        // button is cleared here.
        primary_->setStyleSheet(QString());
        giveRoom(primary_);
    } else {
        makeProminent(primary_, colors::accent());
    }
}

void PermissionRow::setPromptAvailable(bool available) {
    // A row built without a second action has no button to show, and the call does nothing.
    if (secondary_ != nullptr) secondary_->setVisible(available);
}

void PermissionRow::setPromptResult(const QString& result) {
    result_->setText(result);
    // An empty result hides the line, so it takes no room below the buttons.
    result_->setVisible(!result.isEmpty());
}

}  // namespace halterby::ui
