/*
 * A launch first tries to connect to the socket; if an instance of the same user answers, it
 * writes one line and is done, otherwise it listens there itself. Both ends compare the peer's
 * user id before the request is sent or read. LaunchLock is an flock() on a file, to be held
 * across the asking and the listening.
 */
#include "app/SingleInstance.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>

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

bool peerIsSameUser(qintptr descriptor) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return false;
    }
    return credentials.uid == ::getuid();
}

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

SingleInstance::~SingleInstance() = default;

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
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketPath_.string()));
    if (!socket.waitForConnected(kConnectTimeoutMs)) return false;
    if (!peerIsSameUser(socket.socketDescriptor())) return false;
    socket.write(kOpenMainRequest.data(), static_cast<qint64>(kOpenMainRequest.size()));
    // Waits for the write because the socket is destroyed on return, without relying on an event
    // loop. True means the request was written, not that the window has opened.
    if (!socket.waitForBytesWritten(kConnectTimeoutMs)) return false;
    socket.disconnectFromServer();
    return true;
}

// Call this only after askRunningInstanceToOpenMain() returned false, with the LaunchLock still
// held: the retry removes whatever socket bears the name.
bool SingleInstance::listen() {
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = QString::fromStdString(socketPath_.string());
    if (!server_->listen(name)) {
        // Nobody answered askRunningInstanceToOpenMain(), so a socket left here is stale.
        QLocalServer::removeServer(name);
        if (!server_->listen(name)) {
            error_ = server_->errorString().toStdString();
            server_.reset();
            return false;
        }
    }
    connect(server_.get(), &QLocalServer::newConnection, this, [this] { acceptConnections(); });
    return true;
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // Connected before the user check, so that a refused socket is deleted after its abort()
        // too.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(socket->socketDescriptor())) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Only the one short request exists; anything longer is not ours.
            if (!socket->canReadLine()) {
                // The request is 10 bytes with its newline: up to 10 bytes without a newline may
                // still be completed, an 11th ends the connection.
                if (socket->bytesAvailable() > static_cast<qint64>(kOpenMainRequest.size())) socket->abort();
                return;
            }
            // The line is compared whole, newline included; a different one is ignored, and the
            // connection closes in both cases.
            const QByteArray line = socket->readLine(static_cast<qint64>(kOpenMainRequest.size()) + 1);
            if (line.toStdString() == kOpenMainRequest && onOpenMainRequested) onOpenMainRequested();
            socket->disconnectFromServer();
        });
    }
}

}  // namespace halterby::app
