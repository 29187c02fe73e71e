#pragma once

// Turns SIGTERM, SIGINT and SIGHUP into a call on the Qt event loop, where the orderly shutdown
// can run; a signal handler itself may do almost nothing safely.

#include <functional>
#include <memory>

#include <QObject>

class QSocketNotifier;

namespace halterby::app {

class UnixSignalHandler : public QObject {
    Q_OBJECT
public:
    /// Installs the handlers; `onSignal` runs on the event loop with the signal number.
    /// Throws std::system_error when the handlers cannot be installed.
    explicit UnixSignalHandler(std::function<void(int)> onSignal, QObject* parent = nullptr);
    ~UnixSignalHandler() override;

private:
    void readSignals();

    std::function<void(int)> onSignal_;
    int fds_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace halterby::app
