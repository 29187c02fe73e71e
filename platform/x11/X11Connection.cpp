/*
 * Opens an xcb connection and turns what its socket delivers into handler calls on the Qt thread.
 * Socket activity, the dispatcher about to block and the hold-off timer all lead into drainEvents,
 * which alternates between queued events and awaited replies, then flushes whatever the handlers
 * asked for. A broken connection is noticed by checkHealth, which sets the shared lost_ flag once;
 * draining, flushing and waiting for replies turn into no-ops from then on.
 */
#include "platform/x11/X11Connection.h"

#include <cstdlib>
#include <string>
#include <utility>

#include <xcb/randr.h>
#include <xcb/xcbext.h>

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>
#include <QTimer>

namespace halterby::x11 {

namespace {

std::string envOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// A flood of input must not starve the rest of the loop: a drain takes at most this many
// runs of events; what is left is taken at the next wake-up.
constexpr int kMaxRunsPerDrain = 64;

}  // namespace

// Either clue is enough: WAYLAND_DISPLAY=wayland-0 gives true even when XDG_SESSION_TYPE says x11.
// The display is filled in regardless, so both fields can be set at once.
DisplayEnvironment DisplayEnvironment::fromProcess() {
    DisplayEnvironment env;
    env.display = envOrEmpty("DISPLAY");
    env.isWaylandSession =
        !envOrEmpty("WAYLAND_DISPLAY").empty() || envOrEmpty("XDG_SESSION_TYPE") == "wayland";
    return env;
}

void FreeDeleter::operator()(void* p) const {
    std::free(p);  // NOLINT: xcb allocates with malloc
}

std::unique_ptr<X11Connection> X11Connection::open(const std::string& display, const LogChannel& log) {
    if (display.empty()) {
        log.error("No X display to connect to (DISPLAY is not set)");
        return nullptr;
    }
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(display.c_str(), &screenNumber);
    // xcb_connect reports failure through an object in an error state, not a null pointer, so even
    // a failed connection has to be disconnected.
    if (const int error = xcb_connection_has_error(connection); error != 0) {
        log.error("Cannot connect to X display %{public}s (xcb error %d)",
                  {std::string_view(display), std::int64_t{error}});
        xcb_disconnect(connection);
        return nullptr;
    }
    const xcb_screen_t* screen = nullptr;
    // The wanted number counts down as the roots go by: for ":0.1" it starts at 1, the first root
    // lowers it to 0 and the second matches. The screen found lies in the connection's setup data,
    // so it is valid only until xcb_disconnect.
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem > 0; xcb_screen_next(&it)) {
        if (screenNumber-- == 0) {
            screen = it.data;
            break;
        }
    }
    if (screen == nullptr) {
        log.error("X display %{public}s has no such screen", {std::string_view(display)});
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<X11Connection>(new X11Connection(connection, screen, display, log));
}

X11Connection::X11Connection(xcb_connection_t* connection, const xcb_screen_t* screen, std::string display,
                             const LogChannel& log)
    : connection_(connection), screen_(screen), display_(std::move(display)), log_(log) {
    notifier_ = std::make_unique<QSocketNotifier>(static_cast<qintptr>(xcb_get_file_descriptor(connection_)),
                                                  QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, &context_, [this] { drainEvents(true); });
    // The dispatcher belongs to the current thread and is null when that thread has none yet; the
    // drain before sleeping is then never hooked up.
    if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &context_, [this] { drain(); });
    }
}

X11Connection::~X11Connection() {
    // The timer and the notifier go before the disconnect, because the notifier watches the
    // descriptor that xcb_disconnect closes.
    holdOffTimer_.reset();
    notifier_.reset();
    xcb_disconnect(connection_);
}

void X11Connection::addHandler(EventHandler onEvent, BatchHandler onBatchDone) {
    // Growing the vector may move its elements, which would break the loops in drainEvents if a
    // handler registered another one.
    handlers_.push_back({std::move(onEvent), std::move(onBatchDone)});
}

void X11Connection::drain() {
    drainEvents(false);
}

void X11Connection::readNow() {
    drainEvents(true);
}

void X11Connection::drainEvents(bool readSocket) {
    // A handler that waits for a reply makes xcb read ahead; those events are taken by the
    // same loop, so a nested drain would only reorder them.
    if (lost_ || draining_) return;
    draining_ = true;
    // The socket is read at most once per drain: the notifier reports whatever remains, and
    // a second read would mostly be a wasted system call per wake-up.
    bool read = readSocket;
    // Three queued events and no awaited reply take two runs: the first delivers all three and
    // calls the batch handlers once, the second finds nothing and ends the loop.
    for (int run = 0; run < kMaxRunsPerDrain; ++run) {
        bool any = false;
        while (xcb_generic_event_t* raw =
                   read ? xcb_poll_for_event(connection_) : xcb_poll_for_queued_event(connection_)) {
            read = false;
            const XcbReply<xcb_generic_event_t> event(raw);
            any = true;
            // Type 0 marks an error delivered in the event queue. It skips the event handlers but
            // still counts as part of the run, so the batch handlers are called after it.
            if (event->response_type == 0) {
                const auto& error = *reinterpret_cast<const xcb_generic_error_t*>(event.get());
                if (!onRequestError || !onRequestError(error)) logError(error, "request");
                continue;
            }
            countMonitorChange(*event);
            for (const auto& h : handlers_) {
                if (h.onEvent) h.onEvent(*event);
            }
        }
        // Needed when the very first poll came back empty: the loop body, which also clears the
        // flag, never ran.
        read = false;
        if (any) {
            for (const auto& h : handlers_) {
                if (h.onBatchDone) h.onBatchDone();
            }
        }
        // Looking for a reply may read the socket: events read with it are taken next run.
        if (!takeReplies() && !any) break;
    }
    draining_ = false;
    // Polling a broken connection merely yields no events, so the health check inside this flush
    // is what notices the loss on an otherwise idle drain.
    flush();
}

void X11Connection::holdOff(std::chrono::milliseconds pause) {
    if (lost_ || !notifier_) return;
    if (!holdOffTimer_) {
        holdOffTimer_ = std::make_unique<QTimer>();
        holdOffTimer_->setSingleShot(true);
        holdOffTimer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(holdOffTimer_.get(), &QTimer::timeout, &context_, [this] {
            // checkHealth has switched the notifier off for good by then; enabling it again would
            // wake the loop endlessly.
            if (lost_) return;
            notifier_->setEnabled(true);
            drainEvents(true);
        });
    }
    // A running pause is not extended: a 20 ms call made 5 ms into another 20 ms pause still ends
    // at 20 ms, so repeated calls cannot keep putting off the read.
    if (holdOffTimer_->isActive()) return;
    notifier_->setEnabled(false);
    holdOffTimer_->start(pause);
}

void X11Connection::whenReplied(unsigned int sequence, ReplyHandler onReply) {
    if (lost_) return;
    // takeReplies looks only at the front, so calls must follow the order of sending: with 12
    // queued ahead of 10, the reply to 10 would be held until 12 is answered.
    awaited_.push_back({sequence, std::move(onReply)});
}

bool X11Connection::takeReplies() {
    bool any = false;
    while (!awaited_.empty() && !lost_) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        // Replies come in the order of their requests: the first not there yet holds the rest.
        if (xcb_poll_for_reply(connection_, awaited_.front().sequence, &reply, &error) == 0) break;
        // On a broken connection the poll also returns nonzero, with both pointers null. Checking
        // here keeps a handler from being called with neither a reply nor an error.
        checkHealth();
        if (lost_) break;
        // Taken off first: the handler may await another reply.
        const ReplyHandler onReply = std::move(awaited_.front().onReply);
        awaited_.pop_front();
        any = true;
        onReply(XcbReply<void>(reply), XcbReply<xcb_generic_error_t>(error));
    }
    // Destroys the remaining handlers uncalled, along with whatever they captured.
    if (lost_) awaited_.clear();
    return any;
}

void X11Connection::flush() {
    if (lost_) return;
    xcb_flush(connection_);
    checkHealth();
}

void X11Connection::checkHealth() {
    if (lost_) return;
    const int error = xcb_connection_has_error(connection_);
    if (error == 0) return;
    // Set before the callback runs, so a callback that drains or flushes returns at once and the
    // loss is not reported twice.
    lost_ = true;
    // Stop watching a dead socket, which would otherwise report itself readable forever.
    if (notifier_) notifier_->setEnabled(false);
    log_.error("Lost the connection to X display %{public}s (xcb error %d)",
               {std::string_view(display_), std::int64_t{error}});
    if (onConnectionLost) onConnectionLost();
}

bool X11Connection::check(xcb_void_cookie_t cookie, std::string_view what) {
    const XcbReply<xcb_generic_error_t> error(xcb_request_check(connection_, cookie));
    checkHealth();
    if (error) {
        logError(*error, what);
        return false;
    }
    // xcb_request_check gives null on success and also when the connection broke, so no error
    // alone does not prove that the request went through.
    return !lost_;
}

void X11Connection::logError(const xcb_generic_error_t& error, std::string_view what) const {
    log_.error("X error %d on %{public}s (major %d, minor %d, resource %d)",
               {std::int64_t{error.error_code}, what, std::int64_t{error.major_code},
                std::int64_t{error.minor_code}, std::int64_t{error.resource_id}});
}

std::optional<std::uint8_t> X11Connection::firstEvent(xcb_extension_t& extension) const {
    // The data is cached and owned by xcb, so it must not be wrapped in XcbReply, which would free
    // it.
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(connection_, &extension);
    if (data == nullptr || data->present == 0) return std::nullopt;
    return data->first_event;
}

std::optional<std::uint8_t> X11Connection::majorOpcode(xcb_extension_t& extension) const {
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(connection_, &extension);
    if (data == nullptr || data->present == 0) return std::nullopt;
    return data->major_opcode;
}

bool X11Connection::selectRootEvents(std::uint32_t mask, std::string_view what) {
    if (lost_) return false;
    const XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, root()), nullptr));
    if (!attributes) return false;
    // Setting the event mask replaces the old one. If StructureNotify is already selected and
    // PropertyChange is asked for, both bits have to be sent or the first is lost.
    const std::uint32_t combined = attributes->your_event_mask | mask;
    if (!check(xcb_change_window_attributes_checked(connection_, root(), XCB_CW_EVENT_MASK, &combined), what))
        return false;
    // Recorded only once the server accepted it, since monitorChanges() relies on this mask to
    // decide whether its count is complete.
    rootMask_ = combined;
    return true;
}

// The presence of RandR has to be settled beforehand: xcb puts the whole connection into an error
// state when a request of an absent extension is sent, and checkHealth would take that for a loss.
bool X11Connection::selectMonitorChanges() {
    if (!check(xcb_randr_select_input_checked(connection_, root(),
                                              XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE |
                                                  XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                                  XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE),
               "selecting monitor changes")) {
        return false;
    }
    randrFirstEvent_ = firstEvent(xcb_randr_id);
    return true;
}

std::optional<std::uint64_t> X11Connection::monitorChanges() const {
    if (!randrFirstEvent_ || (rootMask_ & XCB_EVENT_MASK_STRUCTURE_NOTIFY) == 0) return std::nullopt;
    return monitorChanges_;
}

void X11Connection::countMonitorChange(const xcb_generic_event_t& event) {
    if (!randrFirstEvent_) return;
    // The top bit marks events sent by another client with SendEvent: 0x96 becomes 0x16, which is
    // 22, ConfigureNotify.
    const std::uint8_t type = event.response_type & 0x7F;
    // Monitors set by hand (xrandr --setmonitor) are told only as the root's own change.
    const bool rootChanged = type == XCB_CONFIGURE_NOTIFY &&
                             reinterpret_cast<const xcb_configure_notify_event_t&>(event).window == root();
    // RandR's event numbers start at a base the server assigns: with a base of 89, a screen change
    // is 89 and CRTC or output changes are 90. One reconfiguration may add several counts, so only
    // whether the number moved is meaningful.
    if (rootChanged || type == *randrFirstEvent_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
        type == *randrFirstEvent_ + XCB_RANDR_NOTIFY) {
        ++monitorChanges_;
    }
}

xcb_atom_t X11Connection::atom(std::string_view name, bool onlyIfExists) {
    // Waits one round trip for each call. The length goes along with the name, so the view needs
    // no terminating null. With onlyIfExists, an unknown name and a failed request both end as
    // XCB_ATOM_NONE.
    const auto cookie = xcb_intern_atom(connection_, onlyIfExists ? 1 : 0,
                                        static_cast<std::uint16_t>(name.size()), name.data());
    const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

}  // namespace halterby::x11
