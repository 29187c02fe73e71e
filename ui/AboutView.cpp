/*
 * Builds the About tab as one column of static widgets: picture, name, tagline, version, a divider
 * and three statements with icons. The constructor does all the work once; nothing here listens to
 * settings or user input. The two helpers return widgets without a parent, and the layouts they
 * are added to pass them on to the view, which then owns them.
 */
#include "ui/AboutView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/Style.h"
#include "ui/Symbols.h"

namespace halterby::ui {

namespace {

// Aligns the text inside the label, which the column stretches to its own width, and returns the
// same pointer so that the call can be nested in addWidget().
QLabel* centred(QLabel* label) {
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

// One row of icon and text. The stretch of 1 gives the text all the width left by the icon, and
// AlignTop keeps the icon level with the first line when the text is taller than it.
QWidget* statement(std::string_view symbolName, const QString& text) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* icon = new QLabel;
    icon->setPixmap(symbol(symbolName, colors::secondary()).pixmap(18, 18));
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(label(text, TextStyle::callout, QFont::Normal, true), 1);
    return row;
}

}  // namespace

AboutView::AboutView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("about"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    auto* icon = new QLabel;
    icon->setPixmap(symbol("lock.circle.fill", colors::accent()).pixmap(96, 96));
    icon->setAlignment(Qt::AlignHCenter);
    layout->addWidget(icon);
    layout->addWidget(centred(label(QStringLiteral("Halterby"), TextStyle::largeTitle, QFont::Bold)));
    layout->addWidget(centred(label(QStringLiteral("Lock your cursor inside a window, region, or display."),
                                    TextStyle::body, QFont::Normal, true)));
    // HALTERBY_VERSION must be a plain string literal, since QStringLiteral works on literals at
    // compile time.
    auto* version = centred(label(QStringLiteral("Version ") + QStringLiteral(HALTERBY_VERSION),
                                  TextStyle::caption, QFont::Normal, true));
    version->setObjectName(QStringLiteral("version"));
    layout->addWidget(version);

    // The box adds 8 pixels above and below the line to the column's spacing of 16, so the line
    // stands 24 from its neighbours.
    auto* dividerBox = new QWidget;
    auto* dividerLayout = new QVBoxLayout(dividerBox);
    dividerLayout->setContentsMargins(0, 8, 0, 8);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    dividerLayout->addWidget(divider);
    layout->addWidget(dividerBox);

    auto* statements = new QVBoxLayout;
    statements->setContentsMargins(24, 0, 24, 0);
    statements->setSpacing(8);
    statements->addWidget(
        statement("lock.shield", QStringLiteral("Mouse events are clamped by the X server's pointer "
                                                "barriers, so the cursor can touch \u2014 but "
                                                "never cross \u2014 the chosen rect.")));
    statements->addWidget(
        statement("rectangle.on.rectangle",
                  QStringLiteral("Alt+Tab always works: confinement auto-releases when the target "
                                 "loses focus.")));
    statements->addWidget(
        statement("exclamationmark.lock",
                  QStringLiteral("Panic key always frees the cursor \u2014 no way to get stuck.")));
    // The statement rows get the view as their parent only here, because their layout had none
    // while they were being added.
    layout->addLayout(statements);
    // Takes up spare height, so the content stays together at the top.
    layout->addStretch();
}

}  // namespace halterby::ui
