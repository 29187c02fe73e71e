#pragma once

// One xcb connection driven by Qt's event loop: its socket is watched with a QSocketNotifier
// and it is drained (and flushed) whenever the loop is about to sleep, because events xcb has
// already read into its own queue never wake the socket again. Events go to the registered
// handlers; X errors are logged; a lost connection is reported once and never crashes.
// Needs a QCoreApplication on the thread that opens it.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <xcb/xcb.h>

#include <QObject>

#include "platform/common/Log.h"

class QSocketNotifier;
class QTimer;

namespace halterby::x11 {

/// Which display a session offers, as its environment tells.
struct DisplayEnvironment {
    std::string display;            // DISPLAY; empty when unset
    bool isWaylandSession = false;  // WAYLAND_DISPLAY set or XDG_SESSION_TYPE=wayland

    /// Read from this process's environment.
    static DisplayEnvironment fromProcess();
};

/// Frees what xcb hands out with malloc.
struct FreeDeleter {
    void operator()(void* p) const;
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

class X11Connection {
public:
    /// Called for every event, in order, during a drain.
    using EventHandler = std::function<void(const xcb_generic_event_t& event)>;
    /// Called after each run of events a drain took from the connection.
    using BatchHandler = std::function<void()>;

    /// Connects to `display`; nullptr (with a log line) when no X server answers there.
    static std::unique_ptr<X11Connection> open(const std::string& display, const LogChannel& log);
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;
    ~X11Connection();

    [[nodiscard]] xcb_connection_t* get() const { return connection_; }
    [[nodiscard]] xcb_window_t root() const { return screen_->root; }
    [[nodiscard]] const xcb_screen_t& screen() const { return *screen_; }
    [[nodiscard]] const std::string& display() const { return display_; }

    /// Registers a handler pair, which stays until the connection goes; not from inside a
    /// handler. Either may be empty.
    void addHandler(EventHandler onEvent, BatchHandler onBatchDone = {});
    /// Called with the error of a request nobody waits for; true when it was expected there and
    /// needs no log line of its own.
    std::function<bool(const xcb_generic_error_t& error)> onRequestError;
    /// Called once when the connection breaks (server gone, protocol error).
    std::function<void()> onConnectionLost;

    /// Hands every event xcb has already read to the handlers, then flushes. Runs by itself
    /// whenever the event loop is about to sleep; the socket itself is read when it is ready.
    void drain();
    /// Reads what the server has sent so far and hands it to the handlers, as the loop would on
    /// its next turn; for an answer that must count every event that came before it.
    void readNow();
    void flush();
    /// Leaves the socket unread until `pause` from now; what comes meanwhile is then taken in
    /// one drain, which spares a wake-up for each event of a flood. Requests still go out.
    void holdOff(std::chrono::milliseconds pause);
    /// True once the connection broke; every request is then a no-op.
    [[nodiscard]] bool isLost() const { return lost_; }

    /// Called with the reply of a request, or its error (one of the two is null), once it came.
    using ReplyHandler = std::function<void(XcbReply<void> reply, XcbReply<xcb_generic_error_t> error)>;
    /// Hands the reply of the request numbered `sequence` (a cookie's, of a request whose
    /// errors come with its reply) to `onReply` when a drain finds it, in the order the requests
    /// were sent, instead of waiting for it: for an answer the loop must not stall on. Never
    /// called once the connection broke.
    void whenReplied(unsigned int sequence, ReplyHandler onReply);

    /// Waits for the outcome of a checked request; logs and gives false on an X error.
    bool check(xcb_void_cookie_t cookie, std::string_view what);
    /// Logs an X error for the named request.
    void logError(const xcb_generic_error_t& error, std::string_view what) const;
    /// The server's number for an extension's first event, when the extension is present.
    [[nodiscard]] std::optional<std::uint8_t> firstEvent(xcb_extension_t& extension) const;
    /// The extension's major opcode (XInput's generic events carry it), when present.
    [[nodiscard]] std::optional<std::uint8_t> majorOpcode(xcb_extension_t& extension) const;
    /// Adds `mask` to the events this connection selects on the root window, keeping what other
    /// users of the connection selected there (the mask is one per connection and window).
    bool selectRootEvents(std::uint32_t mask, std::string_view what);
    /// Asks RandR, which must be present, to tell this connection of screen, CRTC and output
    /// changes; logs and gives false when the server refuses.
    bool selectMonitorChanges();
    /// Counts the changes to the monitors this connection was told of (RandR's and the root
    /// window's own), counted as each is taken from the queue, before any handler sees it; empty
    /// while the connection does not select both, when only a fresh read can be trusted.
    [[nodiscard]] std::optional<std::uint64_t> monitorChanges() const;
    /// Looks up an atom by name; XCB_ATOM_NONE when it cannot be had.
    [[nodiscard]] xcb_atom_t atom(std::string_view name, bool onlyIfExists = false);

private:
    X11Connection(xcb_connection_t* connection, const xcb_screen_t* screen, std::string display,
                  const LogChannel& log);
    void checkHealth();
    void drainEvents(bool readSocket);
    void countMonitorChange(const xcb_generic_event_t& event);
    /// Hands out the replies that came, in order; true when there were any.
    bool takeReplies();

    struct Handlers {
        EventHandler onEvent;
        BatchHandler onBatchDone;
    };

    xcb_connection_t* connection_;
    const xcb_screen_t* screen_;
    std::string display_;
    LogChannel log_;
    std::vector<Handlers> handlers_;
    struct AwaitedReply {
        unsigned int sequence;
        ReplyHandler onReply;
    };
    std::deque<AwaitedReply> awaited_;
    bool lost_ = false;
    bool draining_ = false;
    std::uint32_t rootMask_ = 0;
    std::optional<std::uint8_t> randrFirstEvent_;
    std::uint64_t monitorChanges_ = 0;
    // Receiver of the Qt connections; destroying it disconnects them.
    QObject context_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<QTimer> holdOffTimer_;
};

}  // namespace halterby::x11
