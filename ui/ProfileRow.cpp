/*
 * Builds one list row as a snapshot: everything is read from the profile in the constructor and
 * nothing is kept, so a changed profile needs a new row. Whether a window is running is decided by
 * the caller.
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

QString ProfileRow::notRunningText(const Profile& profile) {
    // Without this case the text below would quote an empty ID.
    if (profile.bundleIdentifier.empty()) {
        return QStringLiteral("This profile has no application ID, so no window matches it");
    }
    return QStringLiteral("No running window has the application ID \u201C%1\u201D")
        .arg(QString::fromStdString(profile.bundleIdentifier));
}

ProfileRow::ProfileRow(const Profile& profile, bool isRunning, QWidget* parent) : QWidget(parent) {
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
    // Neither the name nor the ID wraps, so a long one cannot make the row taller.
    name->setWordWrap(false);
    name->setMinimumHeight(name->fontMetrics().height());  // an empty name keeps its line
    auto* id =
        label(QString::fromStdString(profile.bundleIdentifier), TextStyle::caption, QFont::Normal, true);
    id->setObjectName(QStringLiteral("rowBundleIdentifier"));
    id->setWordWrap(false);
    texts->addWidget(name);
    texts->addWidget(id);
    // The texts take all the spare width, which puts the marks at the right edge.
    layout->addLayout(texts, 1);

    if (!isRunning) {
        // A profile whose ID no window carries never applies: a game that reports another ID
        // than its menu entry's is found out here rather than by a lock that never comes.
        auto* mark = new QLabel;
        mark->setObjectName(QStringLiteral("rowNotRunning"));
        mark->setPixmap(symbol("exclamationmark.triangle.fill", colors::secondary()).pixmap(14, 14));
        mark->setToolTip(notRunningText(profile));
        // A picture gives a screen reader nothing to say, so the tooltip's text serves as its name
        // too.
        mark->setAccessibleName(notRunningText(profile));
        layout->addWidget(mark);
    }

    // Independent of the mark above: a profile that applies by itself but has no running window
    // shows both.
    if (profile.autoActivate) {
        auto* bolt = new QLabel;
        bolt->setObjectName(QStringLiteral("rowBolt"));
        bolt->setPixmap(symbol("bolt.fill", kYellow).pixmap(14, 14));
        bolt->setToolTip(QStringLiteral("Applies when the app is focused"));
        layout->addWidget(bolt);
    }
}

}  // namespace halterby::ui
