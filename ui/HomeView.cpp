/*
 * Builds the home page and keeps it in step with AppState. The constructor first puts the sections
 * together through helper methods that also fill the member pointers, then subscribes to the
 * state; follow applies the current value at once, so the widgets must exist before the
 * subscriptions. Input runs one way: a click or a slider move calls into AppState, its permissions
 * or a target action. The labels, the disc and the warning then change through the subscriptions,
 * not in the click handlers. Most widgets are created without a parent and get their owner when a
 * layout takes them in.
 */
#include "ui/HomeView.h"

#include <cmath>

#include <QButtonGroup>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/Accessibility.h"
#include "ui/Binding.h"
#include "ui/PermissionHelpDialog.h"
#include "ui/StatusDisc.h"
#include "ui/Style.h"
#include "ui/Symbols.h"
#include "ui/TargetActions.h"
#include "ui/TargetEditor.h"

namespace halterby::ui {

namespace {

/// A titled group box with 6 pt above and below its content.
QGroupBox* group(const QString& title, QWidget* content) {
    // Neither the box nor its content has a parent yet: the box's layout adopts the content, and
    // the layout the caller adds the box to adopts the box.
    auto* box = new QGroupBox(title);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->addWidget(content);
    return box;
}

}  // namespace

// The order of construction matters twice. The tab order needs modes_, which modeSelector() fills,
// and the follow calls run their callbacks at once, which touch the widgets that statusHeader(),
// accessibilityWarning(), modeSelector() and insetRow() create. Each subscription is held by a
// child object of this view, so none of the callbacks can run on a destroyed view.
HomeView::HomeView(UiContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("home"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    layout->addWidget(statusHeader());
    layout->addWidget(warning_ = accessibilityWarning());
    layout->addWidget(group(QStringLiteral("Confinement mode"), modeSelector()));
    auto* editor = new TargetEditor(context_);
    layout->addWidget(group(QStringLiteral("Target"), editor));
    // The editor's controls come after the last mode button for the Tab key. There has to be at
    // least one mode, since last() on an empty list is invalid.
    editor->followInTabOrder(modes_->buttons().last());
    layout->addWidget(group(QStringLiteral("Edge inset"), insetRow()));
    layout->addStretch();

    AppState& state = context_.appState;
    // The announced value is ignored, and its type left open, because the header depends on three
    // values together; refreshHeader() reads them all again whichever one changed.
    const auto refresh = [this](const auto&) { refreshHeader(); };
    follow(this, state.engine.isConfining, refresh);
    follow(this, state.isArmed, refresh);
    follow(this, state.engagementStatus, refresh);
    // Locking from Halterby's own window holds the window behind it; say which one is held.
    follow(this, state.heldActiveWindow, [this](const std::optional<std::string>& held) {
        // Without a held window the text is emptied as well as hidden, so no old title stays
        // behind in the label.
        heldWindow_->setText(held ? QStringLiteral("Holding ") + QString::fromStdString(*held) : QString());
        heldWindow_->setVisible(held.has_value());
    });
    // Checking a button from code does not emit idClicked, which answers clicks only, so a target
    // that changes elsewhere moves the selection without calling chooseMode() again. The group is
    // exclusive and unchecks the previous button itself.
    follow<ConfinementTarget>(this, observedTarget(state), [this](const ConfinementTarget& target) {
        summary_->setText(QString::fromStdString(target.summary()));
        // button() gives null for an id the group does not know; the selection then stays as it
        // was.
        if (QAbstractButton* selected = modes_->button(static_cast<int>(target.mode)))
            selected->setChecked(true);
    });
    follow(this, state.engine.isTapInstalled, [this](bool installed) { warning_->setVisible(!installed); });
    follow<Settings>(this, observed(state.settingsStore), [this](const Settings& settings) {
        // Without the blocker, setValue() would emit valueChanged and send the truncated number
        // back to setEdgeInset(): a stored inset of 12.7 would come back as 12 merely by being
        // shown.
        const QSignalBlocker quiet(inset_);
        // The slider limits the value to its range of 0 to 50 while the label does not: for a
        // stored 80 the slider stands at 50 and the label reads "80 px".
        inset_->setValue(static_cast<int>(std::trunc(settings.edgeInset)));
        insetValue_->setText(QString::number(static_cast<long long>(std::trunc(settings.edgeInset))) +
                             QStringLiteral(" px"));
    });
}

// Leaves the texts and the lock button's caption empty; the constructor's subscriptions fill them
// through refreshHeader() and the target callback, so this has to run before them.
QWidget* HomeView::statusHeader() {
    auto* header = new QWidget;
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(16);
    disc_ = new StatusDisc;
    layout->addWidget(disc_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    status_ = label(QString(), TextStyle::title3, QFont::DemiBold);
    status_->setObjectName(QStringLiteral("engagementStatus"));
    summary_ = label(QString(), TextStyle::subheadline, QFont::Normal, true);
    summary_->setObjectName(QStringLiteral("targetSummary"));
    heldWindow_ = label(QString(), TextStyle::subheadline, QFont::Normal, true);
    heldWindow_->setObjectName(QStringLiteral("heldWindow"));
    // An explicit hide lasts when the parent is shown. A hidden label takes no room or spacing in
    // the layout, so the other two lines stay centred.
    heldWindow_->hide();
    // The lines keep together, centred beside the disc, whatever room the row has.
    texts->addStretch(1);
    texts->addWidget(status_);
    texts->addWidget(summary_);
    texts->addWidget(heldWindow_);
    texts->addStretch(1);
    layout->addLayout(texts, 1);

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(8);
    lockButton_ = new QPushButton;
    lockButton_->setObjectName(QStringLiteral("lockButton"));
    connect(lockButton_, &QPushButton::clicked, this, [this] { toggleLock(context_.appState); });
    auto* panic = new QPushButton(QStringLiteral("Panic release"));
    panic->setObjectName(QStringLiteral("panicButton"));
    setControlSize(panic, ControlSize::small);
    connect(panic, &QPushButton::clicked, this, [this] { context_.appState.panicRelease(); });
    buttons->addWidget(lockButton_);
    buttons->addWidget(panic);
    layout->addLayout(buttons);
    return header;
}

// Built once and afterwards only shown or hidden by the constructor's subscription to
// isTapInstalled. The buttons therefore do not hide the warning themselves; it goes when the tap
// is reported installed.
QWidget* HomeView::accessibilityWarning() {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("accessibilityWarning"));
    // The selector names this one frame because QLabel is itself a QFrame: a plain QFrame rule
    // would draw the border and background around every label inside too.
    frame->setStyleSheet(
        QStringLiteral("QFrame#accessibilityWarning { background-color: %1; border: 1px solid %2;"
                       " border-radius: 8px; }")
            .arg(colors::css(colors::withOpacity(colors::orange, 0.12)),
                 colors::css(colors::withOpacity(colors::orange, 0.4))));
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    auto* icon = new QLabel;
    icon->setPixmap(symbol("exclamationmark.triangle.fill", colors::orange).pixmap(26, 26));
    layout->addWidget(icon, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(
        label(QStringLiteral("Cursor clamping is OFF \u2014 this session does not allow Accessibility."),
              TextStyle::headline));
    texts->addWidget(
        label(QStringLiteral("The border + status above is a UI preview only. Without an installed "
                             "event tap the cursor can leave the rect at any time. Halterby needs an "
                             "X11 session (XInput 2.3 and XFixes 5), GNOME Shell with its extension, "
                             "KDE Plasma 6 with its KWin plugin, or sway; \u201CHow to "
                             "enable\u2026\u201D tells what this session lacks."),
              TextStyle::callout, QFont::Normal, true));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto* open = new QPushButton(QStringLiteral("How to enable\u2026"));
    open->setObjectName(QStringLiteral("howToEnableAccessibility"));
    makeProminent(open, colors::accent());
    connect(open, &QPushButton::clicked, this, [this] {
        showPermissionHelp(context_.appState.permissions, PermissionKind::accessibility, this);
    });
    // Whether prompting is possible is asked once, while the view is built; the button does not
    // appear later if the answer changes.
    auto* prompt = new QPushButton(QStringLiteral("Prompt me"));
    prompt->setObjectName(QStringLiteral("promptAccessibility"));
    // Where the session grants by what it is there is nobody to ask; the help says what to do.
    if (!context_.appState.permissions.canPromptForAccessibility()) prompt->hide();
    connect(prompt, &QPushButton::clicked, this,
            [this] { context_.appState.permissions.promptForAccessibility(); });
    auto* recheck = new QPushButton(QStringLiteral("Re-check now"));
    recheck->setObjectName(QStringLiteral("recheckNow"));
    connect(recheck, &QPushButton::clicked, this, [this] { context_.appState.permissions.refresh(); });
    buttons->addWidget(open);
    buttons->addWidget(prompt);
    buttons->addWidget(recheck);
    buttons->addStretch();
    texts->addLayout(buttons);
    layout->addLayout(texts, 1);
    return frame;
}

// Each button's id in the group is the numeric value of its mode. The click handler casts the id
// back to a mode and the constructor's target callback looks the button up by the same number, so
// both directions rely on this.
QWidget* HomeView::modeSelector() {
    auto* selector = new QWidget;
    selector->setObjectName(QStringLiteral("modeSelector"));
    selector->setAccessibleName(QStringLiteral("Mode"));
    auto* layout = new QHBoxLayout(selector);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    modes_ = new QButtonGroup(selector);
    modes_->setExclusive(true);
    for (const ConfinementMode mode : allConfinementModes) {
        auto* segment = new QToolButton;
        markAsChoice(segment);  // before anything asks a screen reader's view of it
        segment->setCheckable(true);
        // Data and size are passed together, so the conversion does not depend on a terminating
        // zero.
        segment->setText(
            QString::fromUtf8(displayTitle(mode).data(), static_cast<qsizetype>(displayTitle(mode).size())));
        segment->setIcon(symbol(iconName(mode)));
        segment->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The object name is built from the stored form of the mode, not the title on display, so
        // rewording a title leaves the name alone.
        segment->setObjectName(QStringLiteral("mode.") +
                               QString::fromLatin1(storedString(mode).data(),
                                                   static_cast<qsizetype>(storedString(mode).size())));
        modes_->addButton(segment, static_cast<int>(mode));
        layout->addWidget(segment);
    }
    connect(modes_, &QButtonGroup::idClicked, this, [this](int id) {
        const auto mode = static_cast<ConfinementMode>(id);
        // Clicking the segment that is already checked emits idClicked as well; the comparison
        // keeps that click from choosing the same mode again.
        if (mode != context_.appState.currentTarget().mode) chooseMode(context_.appState, mode);
    });
    return selector;
}

QWidget* HomeView::insetRow() {
    auto* rowWidget = new QWidget;
    auto* layout = new QHBoxLayout(rowWidget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Inset")));
    inset_ = new QSlider(Qt::Horizontal);
    inset_->setObjectName(QStringLiteral("insetSlider"));
    inset_->setAccessibleName(QStringLiteral("Inset"));
    // The range is set before valueChanged is connected further down, so setting up the slider
    // cannot write an inset to the state.
    inset_->setRange(0, 50);
    inset_->setSingleStep(1);
    inset_->setPageStep(5);
    layout->addWidget(inset_, 1);
    insetValue_ = new QLabel;
    insetValue_->setObjectName(QStringLiteral("insetValue"));
    insetValue_->setFixedWidth(60);
    insetValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont digits = insetValue_->font();
    digits.setStyleHint(QFont::TypeWriter);  // digits of equal width, so the row does not jitter
    digits.setFamily(QStringLiteral("monospace"));
    insetValue_->setFont(digits);
    layout->addWidget(insetValue_);
    // A slider tracks by default, so a drag passes on each value it reports on the way, not only
    // the last. The label is not touched here; the settings callback writes it.
    connect(inset_, &QSlider::valueChanged, this,
            [this](int value) { context_.appState.setEdgeInset(value); });
    return rowWidget;
}

// Confining decides first, then armed, so there are three pictures: confining gives the closed
// lock, armed but not confining the open one, neither the struck-out one. The button goes by armed
// alone: while armed but not yet confining it already offers "Release".
void HomeView::refreshHeader() {
    AppState& state = context_.appState;
    const bool confining = state.engine.isConfining;
    const bool armed = state.isArmed;
    disc_->show(confining ? "lock.fill" : armed ? "lock.open" : "lock.slash", confining);
    status_->setText(QString::fromStdString(state.engagementStatus.get()));
    lockButton_->setText(armed ? QStringLiteral("Release") : QStringLiteral("Lock cursor"));
    lockButton_->setShortcut(QKeySequence(Qt::Key_Return));  // a new text resets it
    // Applied on every refresh because the colour depends on the armed state, not just on how the
    // button was built.
    makeProminent(lockButton_, armed ? colors::red : colors::accent(), ControlSize::large);
}

}  // namespace halterby::ui
