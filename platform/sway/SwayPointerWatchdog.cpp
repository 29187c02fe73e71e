/*
 * Both ends of a dead man's switch over a socket. Halterby's side sends "up N" with N bytes of
 * restore commands, then "beat" on a timer, and "down" on release. The watchdog process keeps the
 * commands and, when the beats stop for unansweredLimit, runs them in sway over a connection of
 * its own and answers "let-go". Halterby reads that answer in beat(), so it learns of it only once
 * its main loop turns again.
 */
#include "platform/sway/SwayPointerWatchdog.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/sway/SwayIpc.h"

namespace halterby::sway {

// ---- Halterby's side ------------------------------------------------------------------------

SwayPointerWatchdog::SwayPointerWatchdog(const std::string& program, const std::string& swaySocket,
                                         MainQueue& queue, const Log& log)
    : queue_(queue), process_(program, argument, swaySocket, socketDescriptor, log) {}

SwayPointerWatchdog::~SwayPointerWatchdog() = default;

void SwayPointerWatchdog::send(const std::string& bytes) {
    // A failed send ends the heartbeat; holding() sets it again only while the process runs.
    if (!process_.send(bytes)) heartbeat_.cancel();
}

void SwayPointerWatchdog::holding(const std::string& restore) {
    // The byte count lets the commands contain newlines of their own. A repeated call replaces the
    // stored commands and leaves a running heartbeat as it is.
    send("up " + std::to_string(restore.size()) + "\n" + restore);
    if (!heartbeat_.isSet() && process_.isRunning())
        heartbeat_ = queue_.repeatEvery(heartbeatInterval, [this] { beat(); });
}

void SwayPointerWatchdog::released() {
    heartbeat_.cancel();
    send("down\n");
}

void SwayPointerWatchdog::beat() {
    // The first beat after a silence is where a let-go the watchdog did is found.
    process_.receive(received_);
    // received_ gathers bytes across beats, so an answer that arrives in pieces is still found.
    if (received_.find("let-go\n") != std::string::npos) {
        received_.clear();
        heartbeat_.cancel();
        if (onLetGo) onLetGo();
        return;
    }
    send("beat\n");
}

// ---- the watchdog process -------------------------------------------------------------------

namespace {

using Clock = std::chrono::steady_clock;

/// Runs `command` in the sway at `path`; true when sway took it.
bool runInSway(const std::string& path, const std::string& command) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating zero: with Linux's 108-byte sun_path, 107 characters
    // still fit.
    if (path.size() >= sizeof address.sun_path) {
        ::close(fd);
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    bool done = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    const std::string message = encodeIpcMessage(MessageType::runCommand, command);
    done = done &&
           ::send(fd, message.data(), message.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(message.size());
    // The reply tells sway carried it out; it comes at once.
    pollfd p{fd, POLLIN, 0};
    // The two seconds bound the wait for a sway that does not reply.
    done = done && ::poll(&p, 1, 2000) > 0;
    ::close(fd);
    return done;
}

}  // namespace

int runSwayPointerWatchdog(int socket, const std::string& swaySocket) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::string pending;
    std::optional<std::string> restore;  // while sway holds the pointer
    Clock::time_point lastBeat;
    for (;;) {
        // With nothing held there is no deadline, and -1 lets poll sleep until bytes come.
        int timeout = -1;
        if (restore) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  lastBeat + SwayPointerWatchdog::unansweredLimit - Clock::now())
                                  .count();
            // The cast drops fractions, so 1 ms is added to avoid waking just before the deadline:
            // 350.5 ms after a beat, left is 649 and the timeout 650. An overdue deadline gives 0,
            // since a negative timeout would wait forever.
            timeout = static_cast<int>(std::max<long long>(left + 1, 0));
        }
        pollfd p{socket, POLLIN, 0};
        if (::poll(&p, 1, timeout) < 0 && errno != EINTR) return 1;
        if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char buffer[4096];
            const ssize_t n = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
            // Zero bytes mean Halterby's end is closed, which ends this process.
            if (n == 0) return 0;
            if (n > 0) pending.append(buffer, static_cast<std::size_t>(n));
        }
        for (;;) {
            const std::size_t end = pending.find('\n');
            if (end == std::string::npos) break;
            const std::string line = pending.substr(0, end);
            unsigned long size = 0;
            if (std::sscanf(line.c_str(), "up %lu", &size) == 1) {
                // The header stays in pending and is parsed again after the next read. "up 5" and
                // a newline followed by "abc" is 8 bytes where 10 are needed, so it waits.
                if (pending.size() < end + 1 + size) break;  // the commands are still coming
                restore = pending.substr(end + 1, size);
                lastBeat = Clock::now();
                pending.erase(0, end + 1 + size);
                continue;
            }
            pending.erase(0, end + 1);
            if (line == "down") {
                restore.reset();
            } else if (line == "beat") {
                lastBeat = Clock::now();
            }
        }
        // Checked after the input, so a beat read in this turn still counts. Resetting restore
        // makes the commands run once; later beats do not arm it again, only another "up" does.
        if (restore && Clock::now() - lastBeat >= SwayPointerWatchdog::unansweredLimit) {
            runInSway(swaySocket, *restore);
            restore.reset();
            (void)::send(socket, "let-go\n", 7, MSG_DONTWAIT | MSG_NOSIGNAL);
        }
    }
}

}  // namespace halterby::sway
