#pragma once

// A small process of Halterby's own (this same program started again with one argument) that
// keeps a hung Halterby from holding the pointer. Being another process it goes on when Halterby
// is stopped (SIGSTOP) as when its main thread is busy. The two talk over a socket pair; the
// process finds its end at `childDescriptor`, in a session of its own.

#include <string>
#include <string_view>

#include "platform/common/Log.h"

namespace halterby {

class WatchdogProcess {
public:
    /// Starts `program` with `argument` and `value`. When it cannot start, logs why and is not
    /// running.
    WatchdogProcess(const std::string& program, std::string_view argument, const std::string& value,
                    int childDescriptor, const Log& log);
    WatchdogProcess(const WatchdogProcess&) = delete;
    WatchdogProcess& operator=(const WatchdogProcess&) = delete;
    /// Ends the process (SIGTERM) and waits for it.
    ~WatchdogProcess();

    [[nodiscard]] bool isRunning() const { return socket_ >= 0; }
    /// Sends without waiting. False when the process is gone (or cannot keep up, which a few
    /// lines a second never make it): from then on it is not running, which the log says once.
    bool send(std::string_view bytes);
    /// Appends what the process said since the last call, without waiting.
    void receive(std::string& into);

private:
    const Log& log_;
    int socket_ = -1;
    int pid_ = -1;
};

}  // namespace halterby
