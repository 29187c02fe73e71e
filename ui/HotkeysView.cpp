/*
 * Shows the hotkeys and the hold-to-release choice, and records new combinations from the
 * keyboard. capturingFor_ says which row is recording and is empty otherwise; while it is set, the
 * application's own hotkeys are suspended and this view filters the events of the whole
 * application. record() starts that state, and apply(), stopRecording() or the destructor ends it,
 * each removing the filter and resuming the hotkeys. What the rows display is worked out in
 * refreshRows(), which also runs when settings or refusals change.
 */
#include "ui/HotkeysView.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "ui/Accessibility.h"
#include "ui/Binding.h"
#include "ui/HotkeyCapture.h"
#include "ui/HotkeyRow.h"
#include "ui/Style.h"

namespace halterby::ui {

namespace {

using Role = HotkeyManager::Role;

QString titleOf(Role role) {
    switch (role) {
        case Role::toggle: return QStringLiteral("Toggle confinement");
        case Role::pickWindow: return QStringLiteral("Pick window\u2026");
        case Role::panic: return QStringLiteral("Panic release");
    }
    // Reached only for a value outside the enumerators. With no default case, a compiler can warn
    // when a new role has no title.
    return {};
}

QString text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Only the "taken" status is explained in words, and there isStillHeard decides whether the user
// needs another combination; other statuses show their number.
QString refusalText(const HotkeyManager::Refusal& refusal) {
    if (refusal.status == hotkeyTakenStatus) {
        return refusal.isStillHeard
                   ? QStringLiteral("Another program uses this combination too; Halterby still hears it.")
                   : QStringLiteral("Another program holds this combination \u2014 record another.");
    }
    return QStringLiteral("This combination could not be registered (error %1).").arg(refusal.status);
}

}  // namespace

// The rows and the combo box are created before the first follow call, because its callback runs
// at once and uses both.
HotkeysView::HotkeysView(UiContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("hotkeys"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(label(QStringLiteral("Global Hotkeys"), TextStyle::title2, QFont::DemiBold));
    layout->addWidget(label(QStringLiteral("These work anywhere on the system. A combination Halterby holds "
                                           "never types into another app; a row says when another program "
                                           "holds its combination instead."),
                            TextStyle::callout, QFont::Normal, true));
    layout->addWidget(section(QString(), hotkeyRows()));
    layout->addWidget(section(QStringLiteral("Hold-to-release modifier"), holdToReleaseRow()));
    layout->addStretch();

    AppState& state = context_.appState;
    follow<Settings>(this, observed(state.settingsStore), [this](const Settings& settings) {
        refreshRows();
        const QSignalBlocker quiet(holdToRelease_);
        // Uses the modifier's numeric value as the index, while the handler in holdToReleaseRow()
        // uses the index as a position in allModifierKeys. Both agree only while that list has the
        // enumerators in order, starting from 0.
        holdToRelease_->setCurrentIndex(static_cast<int>(settings.holdToReleaseModifier));
    });
    follow(this, state.hotkeyManager.refusals, [this](const auto&) { refreshRows(); });
    // A recording holds every hotkey back, the panic one too: it may last only while the user is
    // in Halterby's window, never on into a game the lock then holds.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState now) {
        if (now != Qt::ApplicationActive) stopRecording();
    });
}

HotkeysView::~HotkeysView() {
    // Leaving the tab in the middle of a recording must not leave the hotkeys off.
    if (capturingFor_) {
        // Like stopRecording() but without redrawing rows that are about to go. It has to happen
        // here, since the base class destructor no longer reaches this class's hideEvent().
        qApp->removeEventFilter(this);
        context_.appState.resumeHotkeys();
    }
}

QWidget* HotkeysView::hotkeyRows() {
    auto* rows = new QWidget;
    auto* layout = new QVBoxLayout(rows);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (const Role role : HotkeyManager::allRoles) {
        // A divider goes in front of every row but the first, so three rows get two dividers.
        if (!rows_.empty()) {
            auto* divider = new QFrame;
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Sunken);
            layout->addWidget(divider);
        }
        auto* row = new HotkeyRow(
            titleOf(role), text(roleName(role)), [this, role] { record(role); },
            [this, role] { clear(role); });
        rows_.emplace(role, row);
        layout->addWidget(row);
    }
    return rows;
}

QWidget* HotkeysView::holdToReleaseRow() {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel(QStringLiteral("Modifier to hold to temporarily free the cursor"));
    layout->addWidget(caption);
    layout->addStretch();
    holdToRelease_ = new QComboBox;
    holdToRelease_->setObjectName(QStringLiteral("holdToReleaseModifier"));
    holdToRelease_->setAccessibleName(caption->text());
    markAsNamedComboBox(holdToRelease_);
    caption->setBuddy(holdToRelease_);
    for (const ModifierKey key : allModifierKeys) holdToRelease_->addItem(text(displayTitle(key)));
    // activated comes only from the user's own choice, so the index set by the settings callback
    // does not return here as a new setting.
    connect(holdToRelease_, &QComboBox::activated, this, [this](int index) {
        const ModifierKey key = allModifierKeys.at(static_cast<std::size_t>(index));
        context_.appState.setHoldToReleaseModifier(key);
    });
    layout->addWidget(holdToRelease_);
    return row;
}

// A row shows one message at most: the hint for the row being recorded comes first, then a
// refusal, then nothing. A recording row without a hint still shows its earlier refusal.
void HotkeysView::refreshRows() {
    const auto& refusals = context_.appState.hotkeyManager.refusals.get();
    const KeyboardLayout& layout = context_.appState.hotkeyManager.keyboardLayout();
    for (const auto& [role, row] : rows_) {
        const bool isRecording = capturingFor_ == role;
        row->setButtonText(isRecording
                               ? QStringLiteral("Press combo\u2026")
                               : QString::fromStdString(context_.appState.hotkey(role).description(layout)));
        if (isRecording && !hint_.isEmpty()) {
            row->setMessage(hint_, false);
        } else if (const auto refused = refusals.find(role); refused != refusals.end()) {
            row->setMessage(refusalText(refused->second), true);
        } else {
            row->setMessage(QString(), false);
        }
    }
}

void HotkeysView::record(Role role) {
    if (!capturingFor_) {
        // Halterby's grabs would take the combination before this window saw it.
        context_.appState.suspendHotkeys();
        // Key presses are watched only while recording: any other time they are not ours.
        qApp->installEventFilter(this);
    }
    // Starting another row while one records only moves the recording: record toggle, then panic,
    // and the hotkeys are suspended once, matching the single resume at the end.
    capturingFor_ = role;
    hint_.clear();
    refreshRows();
}

void HotkeysView::stopRecording() {
    // Makes the call harmless when nothing is recording, as on each hide or loss of focus, and
    // keeps resumeHotkeys() from running without a suspend before it.
    if (!capturingFor_) return;
    qApp->removeEventFilter(this);
    capturingFor_.reset();
    hint_.clear();
    context_.appState.resumeHotkeys();
    refreshRows();
}

// The role must come by value: the caller passes *capturingFor_, which is reset below, and a
// reference would then point at a destroyed value.
void HotkeysView::apply(Role role, const Hotkey& hotkey) {
    qApp->removeEventFilter(this);
    capturingFor_.reset();
    hint_.clear();
    // Stored before the hotkeys resume, so the new combination is the one in place when they come
    // back.
    context_.appState.setHotkey(role, hotkey);
    context_.appState.resumeHotkeys();
    refreshRows();
}

void HotkeysView::clear(Role role) {
    // A recording of another row goes on, with the hotkeys still suspended.
    context_.appState.setHotkey(role, Hotkey{});
}

// For Ctrl+K, the press of Ctrl arrives first and keeps waiting; the press of K with Ctrl held is
// recorded and ends the recording. Auto-repeat is skipped, so a key held down is judged once.
void HotkeysView::handleKeyPress(const QKeyEvent& event) {
    if (!capturingFor_ || event.isAutoRepeat()) return;
    // Looks the key up by its scan code, that is by the physical key, so the character it types
    // with Shift held makes no difference. A key without a code gives an absent value, which
    // decideCapture() refuses.
    const auto keyCode =
        context_.appState.hotkeyManager.keyboardLayout().keyCodeForScanCode(event.nativeScanCode());
    const CaptureDecision decision = decideCapture(keyCode, eventFlags(event.modifiers()));
    switch (decision.kind) {
        case CaptureDecision::Kind::record: apply(*capturingFor_, decision.hotkey); break;
        case CaptureDecision::Kind::cancel: stopRecording(); break;
        case CaptureDecision::Kind::refuse:
            // A refusal does not end the recording: the reason appears under the row and the next
            // press is judged afresh.
            hint_ = QString::fromStdString(decision.hint);
            refreshRows();
            break;
        case CaptureDecision::Kind::keepWaiting: break;
    }
}

// Installed on the application, it sees events for every object in it, and returning true keeps
// them from their receivers. Mouse events pass through, so the other record and clear buttons
// still work during a recording.
bool HotkeysView::eventFilter(QObject* watched, QEvent* event) {
    if (!capturingFor_) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Taken here, the combination triggers no shortcut (Ctrl+Q would quit) and comes
            // back as a key press.
            event->accept();
            return true;
        case QEvent::KeyPress: handleKeyPress(*static_cast<QKeyEvent*>(event)); return true;
        // Swallowed like the presses, so a focused button does not react to the release of a key
        // whose press it never got.
        case QEvent::KeyRelease: return true;
        default: return QWidget::eventFilter(watched, event);
    }
}

// Covers leaving the page while the view lives on, where the destructor does not run.
void HotkeysView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    stopRecording();
}

}  // namespace halterby::ui
