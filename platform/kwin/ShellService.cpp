/*
 * Answers the program's calls on the session bus, turning them into work for the pointer hold, the
 * overlays and the region picker, and passes KWin's own changes on as D-Bus signals. Calls that
 * act on those three go through isFromOwner first, while Hello and the Get calls answer anyone.
 * The owner's bus name is the shared state behind this: a watcher keeps it current, and when that
 * owner leaves or is replaced, what it asked for is dropped. The panic key and a missed heartbeat
 * end only the hold, through letGo, which also reports the reason.
 */
#include "platform/kwin/ShellService.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include <config-kwin.h>
#include <core/output.h>
#include <input.h>
#include <virtualdesktops.h>
#include <window.h>
#include <workspace.h>

namespace halterby::kwin {

namespace {

constexpr auto kServiceName = "org.halterby.Shell";
constexpr auto kObjectPath = "/org/halterby/Shell";
constexpr auto kProgramName = "org.halterby.Halterby";

// The first match wins, and a window that none of the tests claims is reported as normal.
// On-screen displays count as notifications.
QString kindOf(const KWin::Window* w) {
    if (w->isDesktop()) return QStringLiteral("desktop");
    if (w->isDock()) return QStringLiteral("dock");
    if (w->isDialog()) return QStringLiteral("dialog");
    if (w->isUtility()) return QStringLiteral("utility");
    if (w->isToolbar()) return QStringLiteral("toolbar");
    if (w->isSplash()) return QStringLiteral("splash");
    if (w->isMenu() || w->isDropdownMenu() || w->isPopupMenu()) return QStringLiteral("menu");
    if (w->isTooltip()) return QStringLiteral("tooltip");
    if (w->isNotification() || w->isCriticalNotification() || w->isOnScreenDisplay())
        return QStringLiteral("notification");
    return QStringLiteral("normal");
}

// Windows that are KWin's own or no application's: they never take part in a lock.
bool isListed(const KWin::Window* w) {
    // A window refused here is missing from GetWindows, and while it is active the focus is
    // reported as 0.
    return !w->isDeleted() && !w->isInternal() && !w->isUnmanaged() && !w->isLockScreen() &&
           !w->isInputMethod();
}

// An empty string goes out as JSON null, so a reader sees a missing name and not an empty one.
QJsonValue orNull(const QString& s) {
    return s.isEmpty() ? QJsonValue() : QJsonValue(s);
}

}  // namespace

ShellService::ShellService() {
    hold_.onAccelerator = [this](quint32 action) {
        // The panic key lets go here and now, whether or not the program answers.
        if (action == panicAction_ && hold_.area()) letGo(QStringLiteral("panic"));
        // Sent for the panic key as well, after the hold has ended, so the program hears LetGo
        // before the activation.
        Q_EMIT AcceleratorActivated(action);
    };
    // Each heartbeat during a hold restarts this one-second timer. With beats at 0 and 400 ms and
    // none after, the pointer is let go at 1400 ms.
    silence_.setSingleShot(true);
    silence_.setInterval(1000);
    connect(&silence_, &QTimer::timeout, this, [this] { letGo(QStringLiteral("unanswered")); });

    auto bus = QDBusConnection::sessionBus();
    ownerWatch_ = std::make_unique<QDBusServiceWatcher>(QString::fromLatin1(kProgramName), bus,
                                                        QDBusServiceWatcher::WatchForOwnerChange);
    // Connected before the current owner is asked for, so a program that starts in between is not
    // missed.
    connect(ownerWatch_.get(), &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) { ownerChanged(newOwner); });
    // A program already running when KWin (re)starts: asked without blocking the compositor.
    auto* pending = new QDBusPendingCallWatcher(
        bus.interface()->asyncCall(QStringLiteral("GetNameOwner"), QString::fromLatin1(kProgramName)), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<QString> reply = *call;
        // The watcher may have named an owner before this reply arrives, and then that one stands.
        // When nobody owns the name the reply is an error, and the owner stays empty.
        if (reply.isValid() && owner_.isEmpty()) owner_ = reply.value();
        call->deleteLater();
    });

    // With a zero interval the timer fires once the event loop is reached again, so a burst of
    // changes, such as many windows moving together, makes one WindowsChanged.
    windowsChanged_.setSingleShot(true);
    windowsChanged_.setInterval(0);
    connect(&windowsChanged_, &QTimer::timeout, this, [this] { Q_EMIT WindowsChanged(); });

    auto* ws = KWin::workspace();
    // windowAdded tells only of windows to come, so those already there are connected here.
    for (KWin::Window* w : ws->windows()) watchWindow(w);
    connect(ws, &KWin::Workspace::windowAdded, this, [this](KWin::Window* w) {
        watchWindow(w);
        windowsChanged_.start();
    });
    connect(ws, &KWin::Workspace::windowRemoved, this, [this](KWin::Window* w) {
        // The table is keyed by the window's address. Left in, the entry could give its id to a
        // later window allocated at the same place.
        ids_.remove(w);
        windowsChanged_.start();
    });
    connect(ws, &KWin::Workspace::stackingOrderChanged, this, [this] { windowsChanged_.start(); });
    connect(ws, &KWin::Workspace::windowActivated, this,
            [this](KWin::Window* w) { Q_EMIT FocusChanged(w != nullptr && isListed(w) ? idOf(w) : 0); });
    connect(ws, &KWin::Workspace::outputsChanged, this, [this] {
        overlays_.desktopChanged();
        picker_.desktopChanged();
        Q_EMIT MonitorsChanged();
    });
    connect(ws, &KWin::Workspace::outputOrderChanged, this, [this] { Q_EMIT MonitorsChanged(); });
    // Switching desktops changes what GetWindows reports as onScreen although no window has moved.
    connect(KWin::VirtualDesktopManager::self(), &KWin::VirtualDesktopManager::currentChanged, this,
            [this] { windowsChanged_.start(); });
    connect(KWin::input(), &KWin::InputRedirection::keyboardModifiersChanged, this,
            [this](Qt::KeyboardModifiers now, Qt::KeyboardModifiers) {
                // The hold comes first and needs no owner: the pointer is back inside before the
                // program hears that the keys were let go.
                hold_.modifiersChanged(now);
                if (!owner_.isEmpty()) Q_EMIT ModifiersChanged(toMask(now));
            });

    // The object goes up before the name, so a caller that sees the name appear finds something to
    // call.
    bus.registerObject(QString::fromLatin1(kObjectPath), this,
                       QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals);
    bus.registerService(QString::fromLatin1(kServiceName));
}

ShellService::~ShellService() {
    auto bus = QDBusConnection::sessionBus();
    // The reverse of the constructor's order: the name goes first, so it never stands without its
    // object.
    bus.unregisterService(QString::fromLatin1(kServiceName));
    bus.unregisterObject(QString::fromLatin1(kObjectPath));
}

// From no owner to ":1.5" nothing is dropped, nor when the same name is reported twice. From
// ":1.5" to ":1.9", or to none, everything goes, since a new owner has asked for nothing yet.
void ShellService::ownerChanged(const QString& newOwner) {
    const bool changedHands = !owner_.isEmpty() && owner_ != newOwner;
    owner_ = newOwner;
    if (changedHands || newOwner.isEmpty()) dropEverything();
}

// Works without signals: neither LetGo nor RegionPickerEnded is sent, as the program that would
// want them has gone. The timer is stopped too, or it would later report the end of a hold that is
// already over.
void ShellService::dropEverything() {
    silence_.stop();
    panicAction_ = 0;
    hold_.release();
    hold_.setHoldModifiers(0);
    hold_.clearAccelerators();
    picker_.close();
    overlays_.clear();
}

// A call from inside the process passes. One from the bus must carry the owner's unique connection
// name, and while there is no owner it is refused. On false the error reply has already been sent,
// so callers just return, and their return value goes nowhere.
bool ShellService::isFromOwner() {
    if (!calledFromDBus()) return true;
    if (!owner_.isEmpty() && message().service() == owner_) return true;
    sendErrorReply(QDBusError::AccessDenied,
                   QStringLiteral("Only org.halterby.Halterby's owner may do this"));
    return false;
}

void ShellService::watchWindow(KWin::Window* w) {
    connect(w, &KWin::Window::frameGeometryChanged, this, [this] { windowsChanged_.start(); });
    connect(w, &KWin::Window::captionChanged, this, [this] { windowsChanged_.start(); });
    connect(w, &KWin::Window::minimizedChanged, this, [this] { windowsChanged_.start(); });
}

// A window gets its number the first time it is asked for and keeps it until it is removed. The
// counter only goes up, so a number from a closed window does not come to mean another one.
qulonglong ShellService::idOf(KWin::Window* w) {
    auto it = ids_.find(w);
    if (it == ids_.end()) it = ids_.insert(w, nextId_++);
    return it.value();
}

uint ShellService::Hello(QString& shellVersion) {
    shellVersion = QStringLiteral("KWin ") + KWIN_VERSION_STRING;
    return 1;
}

void ShellService::Confine(int x, int y, int width, int height) {
    if (!isFromOwner()) return;
    // PointerHold clamps between x and x + width - 1. A width of 0 would put the upper bound below
    // the lower one, which std::clamp does not allow; a width of 1 pins the pointer to one column.
    if (width < 1 || height < 1) {
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("The area is empty"));
        return;
    }
    hold_.confine(QRect(x, y, width, height));
}

// The program asked for this itself, so no LetGo follows. The timer has to stop as well, or it
// would send one up to a second later.
void ShellService::Release() {
    if (!isFromOwner()) return;
    silence_.stop();
    hold_.release();
}

// Ends the hold alone: accelerators, hold modifiers, overlays and an open picker stay, and the
// program may confine again.
void ShellService::letGo(const QString& reason) {
    silence_.stop();
    hold_.release();
    Q_EMIT LetGo(reason);
}

// A program that never beats (an older one) is never timed.
void ShellService::Heartbeat() {
    // A beat that arrives when nothing is held starts no timer, so a late one after Release cannot
    // cause a LetGo.
    if (isFromOwner() && hold_.area()) silence_.start();
}

void ShellService::SetPanicAccelerator(uint action) {
    if (isFromOwner()) panicAction_ = action;
}

void ShellService::SetHoldModifiers(uint mask) {
    if (isFromOwner()) hold_.setHoldModifiers(mask);
}

void ShellService::Warp(int x, int y) {
    if (isFromOwner()) hold_.warp(QPointF(x, y));
}

// The return value is x; y and the modifiers follow it in the reply as out arguments.
int ShellService::GetPointer(int& y, uint& modifiers) {
    const QPointF p = hold_.pointer();
    // Rounded down and not towards zero, so that positions left of or above the origin stay on
    // their own pixel: -0.5 gives -1, where a plain cast would give 0.
    y = int(std::floor(p.y()));
    modifiers = hold_.modifiers();
    return int(std::floor(p.x()));
}

QString ShellService::GetWindows() {
    auto* ws = KWin::workspace();
    QJsonArray list;
    const QList<KWin::Window*>& order = ws->stackingOrder();
    // KWin lists the lowest window first; walking backwards puts the topmost first in the answer.
    for (auto it = order.crbegin(); it != order.crend(); ++it) {
        KWin::Window* w = *it;
        if (!isListed(w)) continue;
        const QRect frame = w->frameGeometry().toRect();
        QString appId = w->desktopFileName();
        // "editor.desktop" becomes "editor". A window without a desktop file name falls back to
        // its resource class.
        if (appId.endsWith(QLatin1String(".desktop"))) appId.chop(8);
        if (appId.isEmpty()) appId = w->resourceClass();
        // The id goes out as a double, which holds whole numbers exactly up to 2^53.
        list.append(QJsonObject{
            {QStringLiteral("id"), double(idOf(w))},
            {QStringLiteral("title"), w->caption()},
            {QStringLiteral("appId"), orNull(appId)},
            {QStringLiteral("appName"), orNull(w->resourceClass())},
            {QStringLiteral("pid"), double(std::max<pid_t>(w->pid(), 0))},
            {QStringLiteral("x"), frame.x()},
            {QStringLiteral("y"), frame.y()},
            {QStringLiteral("width"), frame.width()},
            {QStringLiteral("height"), frame.height()},
            {QStringLiteral("kind"), kindOf(w)},
            {QStringLiteral("onScreen"), w->isOnCurrentDesktop() && !w->isMinimized() && !w->isHidden()},
            {QStringLiteral("fullscreen"), w->isFullScreen()},
            {QStringLiteral("above"), w->keepAbove()},
            {QStringLiteral("focused"), w->isActive()},
            {QStringLiteral("xwayland"), w->inherits("KWin::X11Window")},
        });
    }
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

qulonglong ShellService::GetFocusedWindow() {
    KWin::Window* w = KWin::workspace()->activeWindow();
    return w != nullptr && isListed(w) ? idOf(w) : 0;
}

QString ShellService::GetMonitors() {
    auto* ws = KWin::workspace();
    const QList<KWin::Output*> outputs = ws->outputs();
    const QList<KWin::Output*> order = ws->outputOrder();
    QJsonArray list;
    for (KWin::Output* o : order) {
        const QRect g = o->geometry();
        // The list follows the output order, but index is the place in KWin's unordered list. With
        // outputs A, B and the order B, A, the first entry is B with index 1 and primary set, then
        // A with index 0.
        list.append(QJsonObject{
            {QStringLiteral("index"), int(outputs.indexOf(o))},
            {QStringLiteral("x"), g.x()},
            {QStringLiteral("y"), g.y()},
            {QStringLiteral("width"), g.width()},
            {QStringLiteral("height"), g.height()},
            {QStringLiteral("scale"), o->scale()},
            {QStringLiteral("primary"), o == order.first()},
            {QStringLiteral("connector"), o->name()},
            {QStringLiteral("vendor"), o->manufacturer()},
            {QStringLiteral("product"), o->model()},
            {QStringLiteral("serial"), o->serialNumber()},
        });
    }
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

void ShellService::SetOverlays(const QString& overlays) {
    if (!isFromOwner()) return;
    QString error;
    const auto request = OverlayRequest::parse(overlays, error);
    // The request is read in full before anything is touched, so a faulty one leaves the present
    // overlays as they are.
    if (!request) {
        sendErrorReply(QDBusError::InvalidArgs, error);
        return;
    }
    // Drawn and hit-tested by the time the reply goes: a shield is up when the program hears so.
    overlays_.show(*request);
    // Overlays just shown may have come up above an open picker. This puts it back on top and does
    // nothing when none is open.
    picker_.raise();
}

uint ShellService::OpenRegionPicker() {
    if (!isFromOwner()) return 0;
    // Taken before opening, so that the callback can carry it and the program can tell which
    // picker ended. A failed opening uses up a number too. A picker still open is closed without
    // its RegionPickerEnded, even when the new one is then refused.
    const uint number = ++pickerNumber_;
    const bool opened = picker_.open([this, number](const std::optional<RegionPicker::Drag>& drag) {
        // Without a drag the coordinates are zeros, and the flag beside them tells this from a
        // real drag at the origin.
        const QPointF start = drag ? drag->start : QPointF();
        const QPointF end = drag ? drag->end : QPointF();
        Q_EMIT RegionPickerEnded(number, drag.has_value(), start.x(), start.y(), end.x(), end.y());
    });
    if (!opened) {
        sendErrorReply(
            QDBusError::Failed,
            QStringLiteral("KWin cannot hand the pointer and the keyboard to the region picker now"));
        return 0;
    }
    return number;
}

void ShellService::CloseRegionPicker() {
    // Closing this way sends no RegionPickerEnded.
    if (isFromOwner()) picker_.close();
}

// Takes modifier names in angle brackets, then a hexadecimal X key code. "<Control><Super>0x26"
// gives key code 38 and the mask 4 + 64 + 2^26. An unknown name refuses the whole text, since
// leaving it out would make the combination fire with fewer keys held than asked.
std::optional<PointerHold::Accelerator> ShellService::parseAccelerator(const QString& text, quint32 action) {
    static const QRegularExpression form(QStringLiteral("^((?:<[A-Za-z]+>)*)0x([0-9A-Fa-f]+)$"));
    const auto match = form.match(text);
    if (!match.hasMatch()) return std::nullopt;
    quint32 modifiers = 0;
    static const QRegularExpression name(QStringLiteral("<([A-Za-z]+)>"));
    for (auto it = name.globalMatch(match.captured(1)); it.hasNext();) {
        const QString m = it.next().captured(1).toLower();
        if (m == QLatin1String("shift"))
            modifiers |= mask::shift;
        else if (m == QLatin1String("control") || m == QLatin1String("ctrl") || m == QLatin1String("primary"))
            modifiers |= mask::control;
        else if (m == QLatin1String("alt") || m == QLatin1String("mod1"))
            modifiers |= mask::alt;
        else if (m == QLatin1String("super") || m == QLatin1String("mod4"))
            modifiers |= mask::super | mask::mod4;
        else
            return std::nullopt;
    }
    bool ok = false;
    const quint32 keyCode = match.captured(2).toUInt(&ok, 16);
    // The pattern sets no limit on the digits, so a number beyond 32 bits fails here, as does
    // zero.
    if (!ok || keyCode == 0) return std::nullopt;
    return PointerHold::Accelerator{action, keyCode, modifiers};
}

uint ShellService::addAccelerator(const QString& text) {
    if (!isFromOwner()) return 0;
    // The next number is only used up when the text can be read. Zero is the answer for a refusal,
    // and the number of a removed accelerator is not given out again.
    const auto accelerator = parseAccelerator(text, nextAction_);
    if (!accelerator) return 0;
    ++nextAction_;
    hold_.addAccelerator(*accelerator);
    return accelerator->action;
}

uint ShellService::GrabAccelerator(const QString& accelerator) {
    return addAccelerator(accelerator);
}

// KWin's own bindings come after this plugin in the input chain, so a combination they hold is
// heard here first, like any other.
uint ShellService::WatchAccelerator(const QString&) {
    return 0;
}

// False for a caller that is not the owner as well as for a number that is not registered.
bool ShellService::UngrabAccelerator(uint action) {
    return isFromOwner() && hold_.removeAccelerator(action);
}

}  // namespace halterby::kwin
