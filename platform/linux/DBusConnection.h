#pragma once

// One connection to a D-Bus message bus (sd-bus), used on the main thread only. Calls made
// through it wait at most a short timeout; signals are handled when the event loop, seeing
// `fileDescriptor()` readable, calls `processPending()`.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/common/SdBus.h"

namespace halterby::desktop {

class DBusConnection {
public:
    enum class Bus { session, system };

    /// Connects to the bus at `address` (a D-Bus address such as "unix:path=/run/…"), or, when
    /// it is empty, to the user's session bus or the system bus. Null when that fails.
    [[nodiscard]] static std::unique_ptr<DBusConnection> open(Bus bus, const std::string& address = {});

    /// Sends what is still queued (a last notification) before closing.
    ~DBusConnection() = default;
    DBusConnection(const DBusConnection&) = delete;
    DBusConnection& operator=(const DBusConnection&) = delete;

    [[nodiscard]] sd_bus* bus() const { return bus_.get(); }
    /// The socket to watch for reading; -1 when the connection is broken.
    [[nodiscard]] int fileDescriptor() const;
    enum class NameRequest { owned, queued, refused };
    /// Takes the well-known `name` on the bus, or waits in line for it while another connection
    /// holds it: a Halterby that has just been killed can hold it for a moment after a restart,
    /// and the bus hands the name over when that connection closes. `error` says why on refusal.
    [[nodiscard]] NameRequest requestName(const std::string& name, std::string& error);
    /// Handles every message that has arrived. False once the connection is broken.
    bool processPending();
    /// Waits up to `timeout` for traffic, then handles what arrived. For simple loops and tests.
    bool waitAndProcess(std::chrono::milliseconds timeout);

private:
    explicit DBusConnection(sdbus::Bus bus) : bus_(std::move(bus)) {}
    sdbus::Bus bus_;
};

}  // namespace halterby::desktop
