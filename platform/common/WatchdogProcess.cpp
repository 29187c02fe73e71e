/*
 * Starts a helper process joined to this one by a socket pair and keeps the near end. socket_ is
 * the sign of life: it stays -1 when the start fails and returns to -1 when a send fails, and each
 * method checks it first. Sending and receiving do not block; the destructor does, until the
 * process has ended.
 */
#include "platform/common/WatchdogProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace halterby {

WatchdogProcess::WatchdogProcess(const std::string& program, std::string_view argument,
                                 const std::string& value, int childDescriptor, const Log& log)
    : log_(log) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        log_.engine.error("No pointer watchdog: socketpair: %{public}s",
                          {std::string_view(std::strerror(errno))});
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate stays open across exec, while SOCK_CLOEXEC closes both original descriptors in
    // the child.
    posix_spawn_file_actions_adddup2(&actions, ends[1], childDescriptor);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own: a stop sent to Halterby's terminal group must not stop it too.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::vector<std::string> argv{program, std::string(argument), value};
    // These pointers reach into the strings of argv, which must stay unchanged until the spawn;
    // the list has to end with a null.
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(ends[1]);
    // posix_spawn returns its error number instead of setting errno.
    if (spawned != 0) {
        ::close(ends[0]);
        log_.engine.error("No pointer watchdog: cannot start %{public}s: %{public}s",
                          {std::string_view(program), std::string_view(std::strerror(spawned))});
        return;
    }
    socket_ = ends[0];
    pid_ = pid;
}

WatchdogProcess::~WatchdogProcess() {
    if (socket_ < 0) return;
    ::close(socket_);
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

bool WatchdogProcess::send(std::string_view bytes) {
    if (socket_ < 0) return false;
    // MSG_NOSIGNAL turns a closed peer into an error return; SIGPIPE would otherwise end this
    // process by default.
    const ssize_t sent = ::send(socket_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    // A partial send counts as failure too, since the peer would be left with a cut message.
    if (sent == static_cast<ssize_t>(bytes.size())) return true;
    log_.engine.error("The pointer watchdog is gone; a hung Halterby would keep the pointer");
    ::close(socket_);
    socket_ = -1;
    ::waitpid(pid_, nullptr, WNOHANG);
    return false;
}

void WatchdogProcess::receive(std::string& into) {
    char buffer[256];
    ssize_t n = 0;
    // Ends both when nothing is waiting and when the peer has closed; socket_ stays as it is, so
    // only send notices the loss.
    while (socket_ >= 0 && (n = ::recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
        into.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace halterby
