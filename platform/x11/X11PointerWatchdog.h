#pragma once

// Keeps a hung Halterby from holding the pointer. While the tap's barriers stand, a small
// process of its own (this same program started again, see runPointerWatchdog) watches two
// things on a connection of its own: the panic key, in raw key events, which reach it whatever
// the grabs; and a heartbeat the main loop sends. When the panic key brings no release within
// panicGrace, or the heartbeat stops for unansweredLimit, it ends the tap's connection (a
// KillClient on one of the barriers), which takes the barriers with it. Being another process,
// it works as well when Halterby is stopped (SIGSTOP) as when its main thread is busy; the core
// stays single-threaded. When the tap finds its connection gone, it asks takeLetGo() why.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/MainQueue.h"
#include "platform/common/Log.h"
#include "platform/common/WatchdogProcess.h"
#include "platform/x11/BarrierGuard.h"

namespace halterby::x11 {

/// When the watchdog lets the pointer go, from what it heard of Halterby and when. Halterby's
/// lines carry the moment they were sent, because the watchdog reads them only when it wakes
/// for its own deadline or a key: a silence is measured from the last line sent, never from
/// its reading. Apart from the process so that the rules can be followed on any clock.
class LetGoDeadline {
public:
    using Clock = std::chrono::steady_clock;
    enum class Reason { panic, unanswered };

    LetGoDeadline(std::chrono::milliseconds panicGrace, std::chrono::milliseconds unansweredLimit)
        : panicGrace_(panicGrace), unansweredLimit_(unansweredLimit) {}

    /// The pointer is held from a line sent at `sentAt`, read at `readAt`.
    void held(Clock::time_point sentAt, Clock::time_point readAt);
    /// The pointer is free: nothing is due.
    void released();
    /// Halterby said at `sentAt` that it is alive; the line was read at `readAt`. A moment later
    /// than its reading (a clock gone wrong) counts as the reading.
    void heard(Clock::time_point sentAt, Clock::time_point readAt);
    /// The panic key went down at `at` while the pointer was held.
    void panicPressed(Clock::time_point at);

    [[nodiscard]] bool isHeld() const { return isHeld_; }
    /// When the watchdog must look next; nothing while the pointer is free.
    [[nodiscard]] std::optional<Clock::time_point> due() const;
    /// Why the pointer must be let go at `now`, if it must.
    [[nodiscard]] std::optional<Reason> overdue(Clock::time_point now) const;

private:
    std::chrono::milliseconds panicGrace_;
    std::chrono::milliseconds unansweredLimit_;
    bool isHeld_ = false;
    Clock::time_point lastHeard_;
    std::optional<Clock::time_point> panicAt_;
};

class X11PointerWatchdog final : public BarrierGuard {
public:
    /// How long the panic key may go unanswered before the watchdog lets the pointer go.
    static constexpr std::chrono::milliseconds panicGrace{40};
    /// How long the main loop may be silent while the pointer is held.
    static constexpr std::chrono::milliseconds unansweredLimit{1000};
    /// How often the main loop says it is alive while the pointer is held: half the limit, so
    /// that a loop that stops is let go between 0.5 s and 1 s after its last beat. It is the
    /// focus poll's interval, so that the loop wakes once for both (see QtMainQueue).
    static constexpr Seconds heartbeatInterval{0.5};
    /// The argument that makes `program` run as the watchdog (runPointerWatchdog).
    static constexpr const char* argument = "--pointer-watchdog";
    /// Where the watchdog process finds its end of the socket.
    static constexpr int socketDescriptor = 3;

    /// Starts `program` with `argument` on `display`. When it cannot start, logs why and guards
    /// nothing.
    X11PointerWatchdog(const std::string& program, const std::string& display, MainQueue& queue,
                       const Log& log);
    X11PointerWatchdog(const X11PointerWatchdog&) = delete;
    X11PointerWatchdog& operator=(const X11PointerWatchdog&) = delete;
    /// Ends the watchdog process.
    ~X11PointerWatchdog() override;

    void barriersUp(std::uint32_t barrier) override;
    void barriersDown() override;
    [[nodiscard]] std::optional<std::string> takeLetGo() override;

    /// The panic hotkey as the server sees it: X key code and modifier mask (lock keys left
    /// out); nothing while no panic key is registered.
    void setPanicKey(std::optional<std::pair<std::uint8_t, std::uint16_t>> key);

    /// True while the watchdog process runs.
    [[nodiscard]] bool isRunning() const { return process_.isRunning(); }

private:
    void send(std::string_view line);
    /// Tells the watchdog the loop is alive, as "beat <stamp>", with no allocation.
    void beat();

    MainQueue& queue_;
    WatchdogProcess process_;
    WorkHandle heartbeat_;
    std::string received_;
};

/// The watchdog process itself: serves the Halterby at the other end of `socket` on `display`
/// until that end closes. Gives the process's exit status.
int runPointerWatchdog(int socket, const std::string& display);

}  // namespace halterby::x11
