/*
 * Wraps an sd-bus connection from opening to the final flush. An event loop watches the descriptor
 * and calls processPending(), or a simple loop calls waitAndProcess(), which waits first and then
 * drains the same way.
 */
#include "platform/linux/DBusConnection.h"

#include <systemd/sd-bus.h>

#include <cstring>

namespace halterby::desktop {

std::unique_ptr<DBusConnection> DBusConnection::open(Bus which, const std::string& address) {
    sd_bus* bus = nullptr;
    int r = 0;
    if (address.empty()) {
        r = which == Bus::session ? sd_bus_open_user(&bus) : sd_bus_open_system(&bus);
    } else {
        r = sd_bus_new(&bus);
        if (r >= 0) r = sd_bus_set_address(bus, address.c_str());
        // Marks the peer as a message bus rather than a direct partner, so that starting the
        // connection also registers with the bus and gets a unique name.
        if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
        if (r >= 0) r = sd_bus_start(bus);
    }
    if (r < 0) {
        sd_bus_unref(bus);
        return nullptr;
    }
    return std::unique_ptr<DBusConnection>(new DBusConnection(bus));
}

DBusConnection::~DBusConnection() {
    // Sends what is still queued (a last notification) before closing.
    sd_bus_flush_close_unref(bus_);
}

int DBusConnection::fileDescriptor() const {
    const int fd = sd_bus_get_fd(bus_);
    return fd < 0 ? -1 : fd;
}

DBusConnection::NameRequest DBusConnection::requestName(const std::string& name, std::string& error) {
    const int r = sd_bus_request_name(bus_, name.c_str(), SD_BUS_NAME_QUEUE);
    // A positive result means the name was just acquired, -EALREADY that this connection already
    // had it, and 0 that it waits in the queue.
    if (r > 0 || r == -EALREADY) return NameRequest::owned;
    if (r == 0) return NameRequest::queued;
    error = std::strerror(-r);
    return NameRequest::refused;
}

bool DBusConnection::processPending() {
    for (;;) {
        // One call handles at most one message, so it is repeated until 0 says that nothing is
        // left.
        const int r = sd_bus_process(bus_, nullptr);
        if (r < 0) return false;
        if (r == 0) return true;
    }
}

bool DBusConnection::waitAndProcess(std::chrono::milliseconds timeout) {
    // sd_bus_wait() counts in microseconds: 250 ms becomes 250000.
    const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
    if (sd_bus_wait(bus_, static_cast<std::uint64_t>(usec)) < 0) return false;
    return processPending();
}

}  // namespace halterby::desktop
