#pragma once

// Keeps a hung Halterby from holding the pointer under sway, where the hold is sway's own input
// mapping and stays however long Halterby does not answer. While the mapping holds, a small
// process of its own (this same program started again, see runSwayPointerWatchdog) hears a
// heartbeat from the main loop; when it stops for unansweredLimit, the watchdog puts the user's
// mapping back itself over sway's socket. Being another process it works as well when Halterby
// is stopped (SIGSTOP) as when its main thread is busy.

#include <chrono>
#include <functional>
#include <string>

#include "platform/MainQueue.h"
#include "platform/common/Log.h"
#include "platform/common/WatchdogProcess.h"

namespace halterby::sway {

class SwayPointerWatchdog {
public:
    static constexpr std::chrono::milliseconds unansweredLimit{1000};
    static constexpr Seconds heartbeatInterval{0.2};
    /// The argument that makes `program` run as the watchdog.
    static constexpr const char* argument = "--sway-pointer-watchdog";
    /// Where the watchdog process finds its end of the socket.
    static constexpr int socketDescriptor = 3;

    /// Starts `program` with `argument` for the sway listening at `swaySocket`. When it cannot
    /// start, logs why and guards nothing.
    SwayPointerWatchdog(const std::string& program, const std::string& swaySocket, MainQueue& queue,
                        const Log& log);
    SwayPointerWatchdog(const SwayPointerWatchdog&) = delete;
    SwayPointerWatchdog& operator=(const SwayPointerWatchdog&) = delete;
    ~SwayPointerWatchdog();

    /// sway holds the pointer for us; `restore` is the command that puts the user's mapping back.
    void holding(const std::string& restore);
    /// sway holds it no longer.
    void released();
    /// Runs on the first turn of the main loop after the watchdog put the mapping back.
    std::function<void()> onLetGo;

    [[nodiscard]] bool isRunning() const { return process_.isRunning(); }

private:
    void send(const std::string& bytes);
    void beat();

    MainQueue& queue_;
    WatchdogProcess process_;
    WorkHandle heartbeat_;
    std::string received_;
};

/// The watchdog process itself: serves the Halterby at the other end of `socket` until that end
/// closes. Gives the process's exit status.
int runSwayPointerWatchdog(int socket, const std::string& swaySocket);

}  // namespace halterby::sway
