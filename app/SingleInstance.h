#pragma once

// One Halterby per user session. The first instance listens on a socket in the user's private
// runtime directory; a later launch asks it to open its main window and then exits. Plain
// Unix-domain sockets watched on the Qt event loop: a network library loaded for this alone
// would cost every start its loading and memory.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include <QObject>

class QSocketNotifier;

namespace halterby::app {

/// Held while a launch asks for a running instance and starts listening itself, so two
/// launches at the same moment cannot both become the running one. Waits for the other launch;
/// without a lock file it holds nothing and the launch goes ahead.
class LaunchLock {
public:
    explicit LaunchLock(const std::filesystem::path& file);
    LaunchLock(const LaunchLock&) = delete;
    LaunchLock& operator=(const LaunchLock&) = delete;
    ~LaunchLock();

    [[nodiscard]] bool isHeld() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

class SingleInstance : public QObject {
    Q_OBJECT
public:
    /// `socketPath` is where instances meet; see defaultSocketPath().
    explicit SingleInstance(std::filesystem::path socketPath, QObject* parent = nullptr);
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    /// Stops listening and removes the socket it made.
    ~SingleInstance() override;

    /// $XDG_RUNTIME_DIR/halterby/instance, else a private directory under /tmp made for this
    /// user; nullopt when no directory safe to use exists.
    [[nodiscard]] static std::optional<std::filesystem::path> defaultSocketPath();

    /// True when another instance is running and took the request to open its main window.
    bool askRunningInstanceToOpenMain();
    /// Starts answering later launches; false (with `error()` set) when it cannot listen.
    bool listen();
    [[nodiscard]] const std::string& error() const { return error_; }

    /// Called on the event loop when a later launch of the same user asks for the main window.
    std::function<void()> onOpenMainRequested;

private:
    /// A later launch's connection, read until it has said its one line.
    struct Peer {
        std::unique_ptr<QSocketNotifier> notifier;
        std::string received;
    };

    void acceptConnections();
    void readPeer(int descriptor);
    void dropPeer(int descriptor);

    std::filesystem::path socketPath_;
    int listening_ = -1;
    std::unique_ptr<QSocketNotifier> listener_;
    std::unordered_map<int, Peer> peers_;
    std::string error_;
};

}  // namespace halterby::app
