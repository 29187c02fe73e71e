/*
 * Draws a profile as a compact list row from the values passed to the constructor. Nothing is
 * followed or updated afterwards, so a changed profile needs a new row; the profile list makes new
 * ones each time it is rebuilt.
 */
#include "ui/ProfileRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/Style.h"
#include "ui/Symbols.h"

namespace halterby::ui {

namespace {

inline const QColor kYellow{255, 204, 0};

}  // namespace

ProfileRow::ProfileRow(const Profile& profile, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("profileRow"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(8);
    auto* mode = new QLabel;
    mode->setPixmap(symbol(iconName(profile.mode), colors::secondary()).pixmap(16, 16));
    layout->addWidget(mode);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* name = label(QString::fromStdString(profile.name), TextStyle::body);
    name->setObjectName(QStringLiteral("rowName"));
    // Name and identifier stay on one line each, which keeps the row's height steady; the list
    // takes its item height from this row's size hint.
    name->setWordWrap(false);
    name->setMinimumHeight(name->fontMetrics().height());  // an empty name keeps its line
    auto* id =
        label(QString::fromStdString(profile.bundleIdentifier), TextStyle::caption, QFont::Normal, true);
    id->setObjectName(QStringLiteral("rowBundleIdentifier"));
    id->setWordWrap(false);
    texts->addWidget(name);
    texts->addWidget(id);
    layout->addLayout(texts, 1);

    // The bolt is created only when needed, so a profile without automatic activation leaves no
    // gap at the end of the row.
    if (profile.autoActivate) {
        auto* bolt = new QLabel;
        bolt->setObjectName(QStringLiteral("rowBolt"));
        bolt->setPixmap(symbol("bolt.fill", kYellow).pixmap(14, 14));
        bolt->setToolTip(QStringLiteral("Applies when the app is focused"));
        layout->addWidget(bolt);
    }
}

}  // namespace halterby::ui
