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
#include <utility>

#include "platform/MainQueue.h"
#include "platform/common/Log.h"
#include "platform/common/WatchdogProcess.h"
#include "platform/x11/BarrierGuard.h"

namespace halterby::x11 {

class X11PointerWatchdog final : public BarrierGuard {
public:
    /// How long the panic key may go unanswered before the watchdog lets the pointer go.
    static constexpr std::chrono::milliseconds panicGrace{40};
    /// How long the main loop may be silent while the pointer is held.
    static constexpr std::chrono::milliseconds unansweredLimit{1000};
    /// How often the main loop says it is alive while the pointer is held.
    static constexpr Seconds heartbeatInterval{0.2};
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
    void send(const std::string& line);

    MainQueue& queue_;
    WatchdogProcess process_;
    WorkHandle heartbeat_;
    std::string received_;
};

/// The watchdog process itself: serves the Halterby at the other end of `socket` on `display`
/// until that end closes. Gives the process's exit status.
int runPointerWatchdog(int socket, const std::string& display);

}  // namespace halterby::x11
