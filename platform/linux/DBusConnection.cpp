/*
 * Connects to a bus, claims names and dispatches arriving messages through sd-bus, turning its
 * negative errno results into null, -1, false or an error text.
 */
#include "platform/linux/DBusConnection.h"

#include <systemd/sd-bus.h>

#include <cstring>

namespace halterby::desktop {

std::unique_ptr<DBusConnection> DBusConnection::open(Bus which, const std::string& address) {
    sdbus::Bus bus;
    int r = 0;
    if (address.empty()) {
        r = which == Bus::session ? sd_bus_open_user(bus.put()) : sd_bus_open_system(bus.put());
    } else {
        r = sd_bus_new(bus.put());
        if (r >= 0) r = sd_bus_set_address(bus.get(), address.c_str());
        // Makes sd-bus introduce itself with Hello and get a unique name, as a message bus
        // demands; it must be set before the start.
        if (r >= 0) r = sd_bus_set_bus_client(bus.get(), 1);
        if (r >= 0) r = sd_bus_start(bus.get());
    }
    if (r < 0) return nullptr;
    return std::unique_ptr<DBusConnection>(new DBusConnection(std::move(bus)));
}

int DBusConnection::fileDescriptor() const {
    const int fd = sd_bus_get_fd(bus_.get());
    return fd < 0 ? -1 : fd;
}

DBusConnection::NameRequest DBusConnection::requestName(const std::string& name, std::string& error) {
    const int r = sd_bus_request_name(bus_.get(), name.c_str(), SD_BUS_NAME_QUEUE);
    // -EALREADY means this connection holds the name already, so asking twice still gives owned.
    if (r > 0 || r == -EALREADY) return NameRequest::owned;
    if (r == 0) return NameRequest::queued;
    error = std::strerror(-r);
    return NameRequest::refused;
}

bool DBusConnection::processPending() {
    for (;;) {
        const int r = sd_bus_process(bus_.get(), nullptr);
        if (r < 0) return false;
        // Stops only at 0, when nothing is left to do: messages sd-bus has already read into
        // memory would not make the socket readable again.
        if (r == 0) return true;
    }
}

bool DBusConnection::waitAndProcess(std::chrono::milliseconds timeout) {
    const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
    if (sd_bus_wait(bus_.get(), static_cast<std::uint64_t>(usec)) < 0) return false;
    return processPending();
}

}  // namespace halterby::desktop
