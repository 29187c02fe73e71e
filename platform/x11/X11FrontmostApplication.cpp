#include "platform/x11/X11FrontmostApplication.h"

#include <algorithm>
#include <utility>

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11WindowList.h"

#include <QTimer>

namespace halterby::x11 {

X11FrontmostApplication::X11FrontmostApplication(X11Connection& connection, X11WindowList& windows,
                                                 NotificationDispatcher& workspace)
    : connection_(connection), windows_(windows), workspace_(workspace) {
    activeWindowAtom_ = connection_.atom("_NET_ACTIVE_WINDOW");
    identityAtoms_ = {XCB_ATOM_WM_CLASS, connection_.atom("STEAM_GAME"),
                      connection_.atom("_GTK_APPLICATION_ID"), connection_.atom("_KDE_NET_WM_DESKTOP_FILE"),
                      connection_.atom("_NET_WM_PID")};
    const xcb_window_t root = connection_.root();
    isWatching_ =
        activeWindowAtom_ != XCB_ATOM_NONE &&
        connection_.selectRootEvents(XCB_EVENT_MASK_PROPERTY_CHANGE, "selecting root property changes");

    // The connection keeps its handlers after this object is gone.
    connection_.addHandler(lifetime_.guard([this, root](const xcb_generic_event_t& event) {
        if ((event.response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return;
        const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        if (notify.window == root && notify.atom == activeWindowAtom_) isChanged_ = true;
        // The window list selects the clients' property changes on this same connection.
        if (last_.window && notify.window == *last_.window &&
            std::find(identityAtoms_.begin(), identityAtoms_.end(), notify.atom) != identityAtoms_.end()) {
            isChanged_ = true;
        }
    }),
                           // Several changes in one run of events make one reading.
                           lifetime_.guard([this] {
                               if (!isChanged_) return;
                               isChanged_ = false;
                               onActiveWindowChanged();
                           }));
    last_.window = windows_.readActiveWindow();
    isApplicationPending_ = last_.window.has_value();
    settle_ = std::make_unique<QTimer>();
    settle_->setSingleShot(true);
    settle_->setInterval(settleTime);
    // The timer dies with this object, and with it the connection.
    QObject::connect(settle_.get(), &QTimer::timeout, settle_.get(), [this] { take(readFront()); });
}

X11FrontmostApplication::~X11FrontmostApplication() = default;

X11FrontmostApplication::Front X11FrontmostApplication::readFront() {
    Front front;
    front.window = windows_.activeWindow();
    if (front.window) {
        front.application = windows_.applicationOf(*front.window);
        if (front.application) front.pid = front.application->processIdentifier;
    }
    return front;
}

void X11FrontmostApplication::readPendingApplication() {
    if (!std::exchange(isApplicationPending_, false) || !last_.window) return;
    last_.application = windows_.applicationOf(*last_.window);
    if (last_.application) last_.pid = last_.application->processIdentifier;
}

std::optional<RunningApplication> X11FrontmostApplication::frontmostApplication() {
    // While the root's property changes are followed, the last reading is current: asking the
    // server again on every poll would cost two round trips for nothing.
    if (isWatching_ && !connection_.isLost()) {
        readPendingApplication();
        return last_.application;
    }
    const auto window = windows_.activeWindow();
    if (!window) return std::nullopt;
    return windows_.applicationOf(*window);
}

void X11FrontmostApplication::onActiveWindowChanged() {
    const Front now = readFront();
    if (!now.window && last_.window) {
        // Perhaps only between two windows: told once it stays so.
        if (!settle_->isActive()) settle_->start();
        return;
    }
    settle_->stop();
    take(now);
}

void X11FrontmostApplication::take(const Front& now) {
    readPendingApplication();
    const Front previous = last_;
    last_ = now;
    if (last_.window == previous.window) {
        // The same window, now of another application: the focus follower must hear of it.
        if (last_.window && last_.application != previous.application) {
            workspace_.post(SystemEvent::applicationActivated);
        }
        return;
    }
    const bool isOtherApplication = last_.pid != previous.pid || !last_.pid;
    if (previous.window && isOtherApplication) workspace_.post(SystemEvent::applicationDeactivated);
    if (last_.window) workspace_.post(SystemEvent::applicationActivated);
}

}  // namespace halterby::x11
