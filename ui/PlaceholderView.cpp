/*
 * Fills a tab with its icon, its title and a fixed note that the settings are not available yet,
 * all centred and without any behaviour.
 */
#include "ui/PlaceholderView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/Style.h"
#include "ui/Symbols.h"

namespace halterby::ui {

PlaceholderView::PlaceholderView(Tab tab, QWidget* parent) : QWidget(parent) {
    // The length is passed along with the pointer, so the title need not end in a null character.
    const QString title =
        QString::fromUtf8(tabTitle(tab).data(), static_cast<qsizetype>(tabTitle(tab).size()));
    setObjectName(QStringLiteral("placeholder.") + QString::fromLatin1(tabName(tab).data()));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    // This stretch and the one at the end share the spare height, which keeps the content in the
    // middle.
    layout->addStretch();
    auto* icon = new QLabel;
    icon->setPixmap(symbol(tabIconName(tab), colors::secondary()).pixmap(48, 48));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    auto* heading = label(title, TextStyle::title3, QFont::DemiBold);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    auto* note = label(QStringLiteral("These settings are not in this version of Halterby yet."),
                       TextStyle::body, QFont::Normal, true);
    note->setAlignment(Qt::AlignCenter);
    // Names the section too, so a screen reader that lands on the note alone still tells which
    // settings are meant.
    note->setAccessibleName(title + QStringLiteral(": not available yet"));
    layout->addWidget(note);
    layout->addStretch();
}

}  // namespace halterby::ui
