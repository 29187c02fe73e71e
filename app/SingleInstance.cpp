#include "app/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <QSocketNotifier>

namespace halterby::app {

namespace {

constexpr std::string_view kOpenMainRequest = "open-main\n";
constexpr int kConnectTimeoutMs = 500;

/// A directory only this user can enter, made if missing; false when it exists with other
/// owners or permissions (someone else could then plant a socket in it).
bool ensurePrivateDirectory(const std::filesystem::path& dir) {
    ::mkdir(dir.c_str(), 0700);
    struct stat st {};
    // lstat() looks at a symbolic link itself, so a link under this name fails the directory test.
    // The result of mkdir() is not needed, since this check decides either way; mode 0750, for
    // example, leaves 050 after the mask and is refused.
    if (::lstat(dir.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

bool peerIsSameUser(int descriptor) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return credentials.uid == ::getuid();
}

/// The socket's address; false when the path does not fit one.
bool addressOf(const std::filesystem::path& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

/// Waits until `descriptor` is ready for `events` or the time is up.
bool waitFor(int descriptor, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{descriptor, events, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready > 0) return (p.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0 || (p.revents & events) != 0;
        if (ready < 0 && errno != EINTR) return false;
    }
}

/// A socket that closes itself.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    [[nodiscard]] int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

LaunchLock::LaunchLock(const std::filesystem::path& file)
    : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
    if (fd_ < 0) return;
    int result = 0;
    // Blocks until the other launch closes its descriptor; a signal arriving meanwhile only starts
    // the wait again.
    while ((result = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (result != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

LaunchLock::~LaunchLock() {
    if (fd_ >= 0) ::close(fd_);  // closing lets the lock go
}

SingleInstance::SingleInstance(std::filesystem::path socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() {
    for (auto& [descriptor, peer] : peers_) {
        peer.notifier.reset();
        ::close(descriptor);
    }
    if (listening_ >= 0) {
        listener_.reset();
        ::close(listening_);
        // Ours alone: a later start finds no stale socket to step over.
        ::unlink(socketPath_.c_str());
    }
}

std::optional<std::filesystem::path> SingleInstance::defaultSocketPath() {
    std::filesystem::path base;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
        base = std::filesystem::path(runtime) / "halterby";
    } else {
        base = std::filesystem::path("/tmp") / ("halterby-" + std::to_string(::getuid()));
    }
    if (!ensurePrivateDirectory(base)) return std::nullopt;
    return base / "instance";
}

bool SingleInstance::askRunningInstanceToOpenMain() {
    sockaddr_un address{};
    if (!addressOf(socketPath_, address)) return false;
    const Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.get() < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // A listener whose queue is full answers later; nobody listening (a stale socket, no
        // socket at all) answers at once.
        if (errno != EAGAIN && errno != EINPROGRESS) return false;
        if (!waitFor(socket.get(), POLLOUT, deadline)) return false;
        int failure = 0;
        socklen_t length = sizeof failure;
        if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &failure, &length) != 0 || failure != 0)
            return false;
    }
    if (!peerIsSameUser(socket.get())) return false;
    std::string_view left = kOpenMainRequest;
    while (!left.empty()) {
        const ssize_t sent = ::send(socket.get(), left.data(), left.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            left.remove_prefix(static_cast<std::size_t>(sent));
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && errno == EAGAIN) {
            if (!waitFor(socket.get(), POLLOUT, deadline)) return false;
        } else {
            return false;
        }
    }
    return true;
}

bool SingleInstance::listen() {
    sockaddr_un address{};
    if (!addressOf(socketPath_, address)) {
        error_ = "the socket path is too long: " + socketPath_.string();
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error_ = std::strerror(errno);
        return false;
    }
    const auto bindTo = [&] {
        return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    };
    // Only this user may connect; the directory is private already.
    const mode_t mask = ::umask(077);
    int bound = bindTo();
    if (bound != 0 && errno == EADDRINUSE) {
        // Nobody answered askRunningInstanceToOpenMain(), so a socket left here is stale.
        ::unlink(socketPath_.c_str());
        bound = bindTo();
    }
    ::umask(mask);
    if (bound != 0 || ::listen(fd, 8) != 0) {
        error_ = std::strerror(errno);
        ::close(fd);
        return false;
    }
    listening_ = fd;
    listener_ = std::make_unique<QSocketNotifier>(static_cast<qintptr>(fd), QSocketNotifier::Read);
    connect(listener_.get(), &QSocketNotifier::activated, this, [this] { acceptConnections(); });
    return true;
}

void SingleInstance::acceptConnections() {
    for (;;) {
        const int descriptor = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (descriptor < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // none left (EAGAIN), or nothing more to take now
        }
        if (!peerIsSameUser(descriptor)) {
            ::close(descriptor);
            continue;
        }
        Peer& peer = peers_[descriptor];
        peer.notifier =
            std::make_unique<QSocketNotifier>(static_cast<qintptr>(descriptor), QSocketNotifier::Read);
        connect(peer.notifier.get(), &QSocketNotifier::activated, this,
                [this, descriptor] { readPeer(descriptor); });
    }
}

void SingleInstance::readPeer(int descriptor) {
    const auto found = peers_.find(descriptor);
    if (found == peers_.end()) return;
    std::string& received = found->second.received;
    char buffer[64];
    for (;;) {
        const ssize_t n = ::recv(descriptor, buffer, sizeof buffer, 0);
        if (n > 0) {
            received.append(buffer, static_cast<std::size_t>(n));
            // Only the one short request exists, ended by a line break; anything longer is
            // not ours.
            if (received.find('\n') != std::string::npos || received.size() > kOpenMainRequest.size()) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;  // the rest of the line is still on its way
        break;                                 // the peer is done
    }
    const bool isRequest = received == kOpenMainRequest;
    dropPeer(descriptor);
    if (isRequest && onOpenMainRequested) onOpenMainRequested();
}

void SingleInstance::dropPeer(int descriptor) {
    const auto found = peers_.find(descriptor);
    if (found == peers_.end()) return;
    found->second.notifier.reset();
    peers_.erase(found);
    ::close(descriptor);
}

}  // namespace halterby::app
