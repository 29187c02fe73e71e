/*
 * Shows one row for the mode of the current target and builds a new one each time the observed
 * target changes. A change runs through showTarget, which retires the old row, has rowFor pick the
 * builder for the mode, and then puts the new controls back in the Tab order. The two buttons only
 * post a request for a picker, while the display list writes its choice straight into AppState.
 * Either way the row is not edited in place: the new target comes back through the observation and
 * replaces it. Rows are made without a parent, and the editor's layout takes ownership when one is
 * added.
 */
#include "ui/TargetEditor.h"

#include <algorithm>

#include <cmath>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/Accessibility.h"
#include "ui/Binding.h"
#include "ui/Style.h"
#include "ui/Symbols.h"
#include "ui/TargetActions.h"

namespace halterby::ui {

namespace {

/// A whole number as the views show sizes and places: truncated toward zero.
QString whole(double value) {
    // 1279.9 gives "1279" and -3.7 gives "-3"; -0.4 truncates to negative zero and is shown as
    // "0". The value must be finite and within the range of long long, as the cast is undefined
    // otherwise.
    const double truncated = std::trunc(value);
    return QString::number(static_cast<long long>(truncated == 0 ? 0 : truncated));
}

// The stretch of 1 gives `left` all the spare width, so the button keeps its own size at the far
// end. The layout makes both children of the returned widget, which itself has no parent: the
// caller must add it to a layout or delete it.
QWidget* row(QWidget* left, QPushButton* button = nullptr) {
    auto* widget = new QWidget;
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(left, 1);
    if (button != nullptr) layout->addWidget(button, 0, Qt::AlignVCenter);
    return widget;
}

// Stacks the widgets top to bottom in the order given and makes them children of the returned
// widget, which the caller owns until it is placed.
QWidget* column(std::initializer_list<QWidget*> widgets) {
    auto* widget = new QWidget;
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    for (QWidget* each : widgets) layout->addWidget(each);
    return widget;
}

}  // namespace

TargetEditor::TargetEditor(UiContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("targetEditor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // As tall as the tallest mode's row, so that what follows stays put when the mode changes.
    int tallest = 0;
    // Each sample is a copy of the current target with only the mode replaced, so a window or
    // region already chosen counts in the height. Rows of 30, 44 and 38 pixels would give a
    // minimum of 44. The measuring is done once, here.
    for (const ConfinementMode mode : allConfinementModes) {
        ConfinementTarget sample = context_.appState.currentTarget();
        sample.mode = mode;
        QWidget* row = rowFor(sample);
        tallest = std::max(tallest, row->sizeHint().height());
        // Deleted at once rather than later: a sample row has no parent, was never shown, and none
        // of its controls can be in the middle of a signal.
        delete row;
    }
    // Measuring the display mode leaves this pointing at a picker that was deleted with its sample
    // row, so it is cleared before anyone can ask for it.
    displayPicker_ = nullptr;
    setMinimumHeight(tallest);
    follow<ConfinementTarget>(this, observedTarget(context_.appState),
                              [this](const ConfinementTarget& target) { showTarget(target); });
}

void TargetEditor::showTarget(const ConfinementTarget& target) {
    // The old row may hold the control whose choice brought us here: let it finish first.
    if (content_ != nullptr) {
        // A hidden widget takes no space in the layout, so the old row does not stand beside the
        // new one until the event loop deletes it.
        content_->hide();
        content_->deleteLater();
    }
    // rowFor also resets displayPicker_, so from here on the accessor no longer gives the picker
    // of the row awaiting deletion.
    content_ = rowFor(target);
    layout()->addWidget(content_);
    placeInTabOrder();
}

QWidget* TargetEditor::rowFor(const ConfinementTarget& target) {
    // Only displayRow sets this again, which keeps it null for the other modes.
    displayPicker_ = nullptr;
    switch (target.mode) {
        case ConfinementMode::window: return windowRow(target);
        case ConfinementMode::focusedWindow: return focusedWindowRow();
        case ConfinementMode::rectangle: return rectangleRow(target);
        case ConfinementMode::display: return displayRow(target);
    }
    // Reached only by a value that is none of the named modes; it is treated as following the
    // focused window.
    return focusedWindowRow();
}

// The predecessor is remembered because each later row needs placing after it too. It is held
// through a QPointer, which turns null if that widget is destroyed.
void TargetEditor::followInTabOrder(QWidget* predecessor) {
    tabPredecessor_ = predecessor;
    placeInTabOrder();
}

// Runs both when the predecessor is named and when a row is built, since either may come first.
// Nothing happens until both are there and in the same window, as Qt keeps a separate Tab order
// for each window.
void TargetEditor::placeInTabOrder() {
    // A row added later joins the end of the window's Tab order; put its controls back where
    // the row stands, right after the mode selector.
    if (!tabPredecessor_ || content_ == nullptr || tabPredecessor_->window() != window()) return;
    // Qt places only after a control that takes the keyboard; the selector's unchecked segments
    // do not (Tab stops once in the selector), so the segment takes it for the moment.
    const Qt::FocusPolicy policy = tabPredecessor_->focusPolicy();
    tabPredecessor_->setFocusPolicy(Qt::TabFocus);
    QWidget* previous = tabPredecessor_;
    // Builds a chain: the first control goes after the predecessor, the next after that one, and
    // so on. Labels and plain containers are passed over because they do not take the keyboard by
    // Tab.
    for (QWidget* each : content_->findChildren<QWidget*>()) {
        // Testing the bit rather than comparing for equality also accepts Qt::StrongFocus and
        // Qt::WheelFocus, which include Qt::TabFocus.
        if ((each->focusPolicy() & Qt::TabFocus) == 0) continue;
        QWidget::setTabOrder(previous, each);
        previous = each;
    }
    // Restored only after the chain is set; otherwise the selector would keep an extra Tab stop.
    tabPredecessor_->setFocusPolicy(policy);
}

QWidget* TargetEditor::windowRow(const ConfinementTarget& target) {
    QWidget* left = nullptr;
    if (target.windowSelection) {
        auto* title = label(QString::fromStdString(target.windowSelection->windowTitle),
                            TextStyle::subheadline, QFont::Normal, true);
        title->setWordWrap(false);  // one line; a long title is cut
        // A label on one line otherwise asks for at least the width of its text, so a long window
        // title would force the whole window wider.
        title->setMinimumWidth(1);
        left = column(
            {label(QString::fromStdString(target.windowSelection->appName), TextStyle::headline), title});
    } else {
        left = label(QStringLiteral("No window chosen"), TextStyle::body, QFont::Normal, true);
    }
    auto* pick = new QPushButton(QStringLiteral("Pick window\u2026"));
    pick->setObjectName(QStringLiteral("pickWindow"));
    makeProminent(pick, colors::accent());
    // The click only asks for the picker. The row changes later, when a chosen window reaches the
    // current target and showTarget runs.
    connect(pick, &QPushButton::clicked, this,
            [this] { context_.notifications.post(AppNotification::openWindowPicker); });
    return row(left, pick);
}

// Has no control, as there is nothing to choose in this mode; placeInTabOrder then finds nothing
// here to place.
QWidget* TargetEditor::focusedWindowRow() {
    auto* widget = new QWidget;
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* icon = new QLabel;
    icon->setPixmap(symbol("rectangle.on.rectangle", colors::secondary()).pixmap(22, 22));
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(
        column({label(QStringLiteral("Follow active window"), TextStyle::headline),
                label(QStringLiteral("Halterby will lock the cursor to whichever window currently "
                                     "has focus."),
                      TextStyle::callout, QFont::Normal, true)}),
        1);
    return widget;
}

QWidget* TargetEditor::rectangleRow(const ConfinementTarget& target) {
    QWidget* left = nullptr;
    if (target.rectangle) {
        // A region of 800.6 by 600 at x -1280, y 0 reads "800×600 at (-1280, 0)": the fractions
        // are cut, not rounded.
        const SavedRect& r = *target.rectangle;
        left = column(
            {label(QStringLiteral("Custom region"), TextStyle::headline),
             label(whole(r.width) + QStringLiteral("\u00D7") + whole(r.height) + QStringLiteral(" at (") +
                       whole(r.x) + QStringLiteral(", ") + whole(r.y) + QStringLiteral(")"),
                   TextStyle::subheadline, QFont::Normal, true)});
    } else {
        left = label(QStringLiteral("No region drawn yet"), TextStyle::body, QFont::Normal, true);
    }
    auto* draw = new QPushButton(QStringLiteral("Draw region\u2026"));
    draw->setObjectName(QStringLiteral("drawRegion"));
    makeProminent(draw, colors::accent());
    connect(draw, &QPushButton::clicked, this,
            [this] { context_.notifications.post(AppNotification::startRegionPicker); });
    return row(left, draw);
}

QWidget* TargetEditor::displayRow(const ConfinementTarget& target) {
    auto* picker = new QComboBox;
    picker->setObjectName(QStringLiteral("displayPicker"));
    picker->setAccessibleName(QStringLiteral("Display"));
    markAsNamedComboBox(picker);
    // This entry carries an empty identifier, which the handler below turns into an absent
    // display.
    picker->addItem(QStringLiteral("None"), QString());
    // The displays are read while the row is built, so the list stays as it is until the next
    // rebuild. The item's data is the display's uuid, so two displays with the same name and size
    // remain distinct.
    for (const DisplayInfo& display : context_.appState.displayService.enumerate()) {
        picker->addItem(QString::fromStdString(display.name) + QStringLiteral(" (") +
                            whole(display.boundsCG.width) + QStringLiteral("\u00D7") +
                            whole(display.boundsCG.height) + QStringLiteral(")"),
                        QString::fromStdString(display.uuid));
    }
    // A saved display that is not connected selects nothing.
    picker->setCurrentIndex(picker->findData(QString::fromStdString(target.displayUUID.value_or(""))));
    // `activated` fires only when the user chooses, not for setCurrentIndex above, so filling the
    // list does not write to the state.
    connect(picker, &QComboBox::activated, this, [this, picker](int index) {
        const QString tag = picker->itemData(index).toString();
        // Changing the target can lead to showTarget while this picker is still emitting its
        // signal, which is why the old row is deleted later and not on the spot.
        chooseDisplay(context_.appState, tag.isEmpty() ? std::nullopt : std::optional(tag.toStdString()));
    });
    displayPicker_ = picker;
    return row(picker);
}

}  // namespace halterby::ui
