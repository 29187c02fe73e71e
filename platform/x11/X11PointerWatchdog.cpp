#include "platform/x11/X11PointerWatchdog.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include "platform/x11/X11Connection.h"
#include "platform/x11/XcbXkb.h"

namespace halterby::x11 {

namespace {

constexpr std::string_view kPanicReason = "panic";
constexpr std::string_view kUnansweredReason = "unanswered";

// The modifiers that tell combinations apart; the lock keys (NumLock, CapsLock) are left out,
// as the hotkey grabs leave them out.
constexpr std::uint16_t kComboModifiers =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

}  // namespace

// ---- Halterby's side ------------------------------------------------------------------------

X11PointerWatchdog::X11PointerWatchdog(const std::string& program, const std::string& display,
                                       MainQueue& queue, const Log& log)
    : queue_(queue), process_(program, argument, display, socketDescriptor, log) {}

X11PointerWatchdog::~X11PointerWatchdog() = default;

void X11PointerWatchdog::send(std::string_view line) {
    if (!process_.send(line)) heartbeat_.cancel();
}

namespace {

// The moment a line is sent, on the clock both processes share: the watchdog reads the lines
// only when it wakes, so it must not take the moment it reads one for the moment it was sent.
std::string stamp() {
    return std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count());
}

}  // namespace

void X11PointerWatchdog::barriersUp(std::uint32_t barrier) {
    send("up " + std::to_string(barrier) + " " + stamp() + "\n");
    if (!heartbeat_.isSet() && process_.isRunning()) {
        heartbeat_ = queue_.repeatEvery(heartbeatInterval, [this] { beat(); });
    }
}

void X11PointerWatchdog::beat() {
    // Twice a second all day while locked: the line is made on the stack.
    char line[48] = "beat ";
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    char* end = std::to_chars(line + 5, line + sizeof line - 1, nanoseconds).ptr;
    *end++ = '\n';
    send(std::string_view(line, static_cast<std::size_t>(end - line)));
}

void X11PointerWatchdog::barriersDown() {
    heartbeat_.cancel();
    send("down\n");
}

void X11PointerWatchdog::setPanicKey(std::optional<std::pair<std::uint8_t, std::uint16_t>> key) {
    if (key) {
        send("panic " + std::to_string(key->first) + " " + std::to_string(key->second) + "\n");
    } else {
        send("nopanic\n");
    }
}

std::optional<std::string> X11PointerWatchdog::takeLetGo() {
    if (!process_.isRunning()) return std::nullopt;
    process_.receive(received_);
    std::optional<std::string> why;
    for (std::size_t end = received_.find('\n'); end != std::string::npos; end = received_.find('\n')) {
        const std::string line = received_.substr(0, end);
        received_.erase(0, end + 1);
        if (line == "let-go " + std::string(kPanicReason)) {
            why = "the panic key was pressed while Halterby was not answering";
        } else if (line == "let-go " + std::string(kUnansweredReason)) {
            why = "Halterby did not answer for a second while it held the pointer";
        }
    }
    return why;
}

// ---- when to let go ------------------------------------------------------------------------

void LetGoDeadline::held(Clock::time_point sentAt, Clock::time_point readAt) {
    isHeld_ = true;
    panicAt_.reset();
    lastHeard_ = std::min(sentAt, readAt);
}

void LetGoDeadline::released() {
    isHeld_ = false;
    panicAt_.reset();
}

void LetGoDeadline::heard(Clock::time_point sentAt, Clock::time_point readAt) {
    lastHeard_ = std::max(lastHeard_, std::min(sentAt, readAt));
}

void LetGoDeadline::panicPressed(Clock::time_point at) {
    if (isHeld_ && !panicAt_) panicAt_ = at;
}

std::optional<LetGoDeadline::Clock::time_point> LetGoDeadline::due() const {
    if (!isHeld_) return std::nullopt;
    Clock::time_point due = lastHeard_ + unansweredLimit_;
    if (panicAt_) due = std::min(due, *panicAt_ + panicGrace_);
    return due;
}

std::optional<LetGoDeadline::Reason> LetGoDeadline::overdue(Clock::time_point now) const {
    if (!isHeld_) return std::nullopt;
    if (panicAt_ && now - *panicAt_ >= panicGrace_) return Reason::panic;
    if (now - lastHeard_ >= unansweredLimit_) return Reason::unanswered;
    return std::nullopt;
}

// ---- the watchdog process -------------------------------------------------------------------

namespace {

using Clock = LetGoDeadline::Clock;

struct EventMask {
    xcb_input_event_mask_t head;
    std::uint32_t bits;
};

class Watchdog {
public:
    Watchdog(int socket, xcb_connection_t* connection) : socket_(socket), c_(connection) {}

    /// False when the X server refuses what the watchdog needs.
    bool start() {
        const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(c_, &xcb_input_id);
        const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(c_, &xcb_xkb_id);
        if (xinput == nullptr || xinput->present == 0 || xkb == nullptr || xkb->present == 0) return false;
        xinputOpcode_ = xinput->major_opcode;
        xkbFirstEvent_ = xkb->first_event;
        const XcbReply<xcb_input_xi_query_version_reply_t> version(
            xcb_input_xi_query_version_reply(c_, xcb_input_xi_query_version(c_, 2, 1), nullptr));
        const XcbReply<xcb_xkb_use_extension_reply_t> usesXkb(
            xcb_xkb_use_extension_reply(c_, xcb_xkb_use_extension(c_, 1, 0), nullptr));
        // Raw events reach every client whatever the grabs from XInput 2.1 on, and Halterby's own
        // passive grab of the panic key is active while it is stopped.
        if (!version || version->major_version < 2 ||
            (version->major_version == 2 && version->minor_version < 1) || !usesXkb ||
            usesXkb->supported == 0)
            return false;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const EventMask mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS};
        xcb_input_xi_select_events(c_, root, 1, &mask.head);
        xcb_xkb_select_events_details_t details{};
        details.affectState = XCB_XKB_STATE_PART_MODIFIER_STATE;
        details.stateDetails = XCB_XKB_STATE_PART_MODIFIER_STATE;
        xcb_xkb_select_events_aux(c_, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_EVENT_TYPE_STATE_NOTIFY, 0, 0, 0, 0,
                                  &details);
        const XcbReply<xcb_xkb_get_state_reply_t> state(
            xcb_xkb_get_state_reply(c_, xcb_xkb_get_state(c_, XCB_XKB_ID_USE_CORE_KBD), nullptr));
        if (state) mods_ = state->mods;
        xcb_flush(c_);
        return xcb_connection_has_error(c_) == 0;
    }

    int run() {
        for (;;) {
            // While the pointer is held, Halterby's lines are read only when the watchdog wakes
            // anyway (its deadline, a key): a beat then wakes no one, and the watchdog sleeps
            // for most of a second at a time. Otherwise they are waited for, the first "up" above all.
            const bool waitsForHalterby = barrier_ == 0;
            pollfd fds[2] = {{xcb_get_file_descriptor(c_), POLLIN, 0}, {socket_, POLLIN, 0}};
            if (::poll(fds, waitsForHalterby ? 2 : 1, timeoutMs()) < 0 && errno != EINTR) return 1;
            // Before anything is decided: what Halterby said meanwhile (a beat, "down", a new
            // barrier or panic key) is what the decision must go by.
            if (!readHalterby()) return 0;
            while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
                handle(*event);
                std::free(event);
            }
            if (xcb_connection_has_error(c_) != 0) return 1;
            check();
        }
    }

private:
    /// Takes in all Halterby has said so far, without waiting. False once its end has closed.
    bool readHalterby() {
        char buffer[512];
        for (;;) {
            const ssize_t n = ::recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0) return false;
            if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            pending_.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
                const std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                obey(line);
            }
        }
    }

    void obey(const std::string& line) {
        unsigned long first = 0;
        unsigned long second = 0;
        long long sent = 0;
        if (std::sscanf(line.c_str(), "up %lu %lld", &first, &sent) == 2) {
            barrier_ = static_cast<std::uint32_t>(first);
            deadline_.held(sentAt(sent), Clock::now());
        } else if (line == "down") {
            barrier_ = 0;
            deadline_.released();
        } else if (std::sscanf(line.c_str(), "beat %lld", &sent) == 1) {
            deadline_.heard(sentAt(sent), Clock::now());
        } else if (std::sscanf(line.c_str(), "panic %lu %lu", &first, &second) == 2) {
            panicKey_ = static_cast<std::uint8_t>(first);
            panicModifiers_ = static_cast<std::uint16_t>(second) & kComboModifiers;
        } else if (line == "nopanic") {
            panicKey_ = 0;
        }
    }

    void handle(const xcb_generic_event_t& event) {
        const std::uint8_t type = event.response_type & 0x7f;
        if (type == XCB_GE_GENERIC) {
            const auto& generic = reinterpret_cast<const xcb_ge_generic_event_t&>(event);
            if (generic.extension != xinputOpcode_ || generic.event_type != XCB_INPUT_RAW_KEY_PRESS) return;
            const auto& key = reinterpret_cast<const xcb_input_raw_key_press_event_t&>(event);
            if (panicKey_ != 0 && key.detail == panicKey_ && (mods_ & kComboModifiers) == panicModifiers_) {
                deadline_.panicPressed(Clock::now());
            }
        } else if (type == xkbFirstEvent_ &&
                   reinterpret_cast<const std::uint8_t*>(&event)[1] == XCB_XKB_STATE_NOTIFY) {
            mods_ = reinterpret_cast<const xcb_xkb_state_notify_event_t&>(event).mods;
        }
    }

    static Clock::time_point sentAt(long long nanoseconds) {
        return Clock::time_point(
            std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(nanoseconds)));
    }

    [[nodiscard]] int timeoutMs() const {
        const auto due = deadline_.due();
        if (!due) return -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*due - Clock::now()).count();
        return static_cast<int>(std::clamp<long long>(left + 1, 0, 60'000));
    }

    void check() {
        if (barrier_ == 0) return;
        if (const auto why = deadline_.overdue(Clock::now())) {
            letGo(*why == LetGoDeadline::Reason::panic ? kPanicReason : kUnansweredReason);
        }
    }

    void letGo(std::string_view reason) {
        // Told first, so that Halterby finds the reason waiting when it sees its connection end.
        const std::string line = "let-go " + std::string(reason) + "\n";
        (void)::send(socket_, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        xcb_kill_client(c_, barrier_);
        xcb_flush(c_);
        barrier_ = 0;
        deadline_.released();
    }

    int socket_;
    xcb_connection_t* c_;
    std::uint8_t xinputOpcode_ = 0;
    std::uint8_t xkbFirstEvent_ = 0;
    std::uint8_t mods_ = 0;
    std::uint32_t barrier_ = 0;  // one of the tap's barriers while they stand, else 0
    LetGoDeadline deadline_{X11PointerWatchdog::panicGrace, X11PointerWatchdog::unansweredLimit};
    std::uint8_t panicKey_ = 0;
    std::uint16_t panicModifiers_ = 0;
    std::string pending_;
};

}  // namespace

int runPointerWatchdog(int socket, const std::string& display) {
    // Halterby gone by any means ends the watchdog too.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return 1;
    }
    Watchdog watchdog(socket, connection);
    const int status = watchdog.start() ? watchdog.run() : 1;
    xcb_disconnect(connection);
    return status;
}

}  // namespace halterby::x11
