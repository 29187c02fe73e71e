/*
 * Plays the desktop's notification server on a private bus, so a test can send real D-Bus calls
 * and then look at what arrived. sd-bus calls the handlers on the BusStandIn's thread, where each
 * Notify is unpacked into a NotifyCall and appended to a list. The test thread reads that list and
 * the query counter through the public methods; one mutex guards both, and a condition variable
 * wakes a waiting test. The BusStandIn must outlive this object, because construction and
 * destruction both run jobs on it.
 */
#pragma once

// A minimal org.freedesktop.Notifications server: it records every Notify call and answers
// GetCapabilities with the capabilities it is given.

#include <systemd/sd-bus.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/common/SdBus.h"
#include "tests/linux/PrivateBus.h"

struct NotifyCall {
    std::string appName;
    std::uint32_t replacesId = 0;
    std::string appIcon;
    std::string summary;
    std::string body;
    // Counts strings, not buttons: the protocol sends an identifier and a label per action, so the
    // single action "default", "Open" gives 2.
    std::size_t actionCount = 0;
    std::size_t hintCount = 0;
    std::map<std::string, std::string> stringHints;
    std::int32_t expireTimeout = 0;
};

class NotificationServerStandIn {
public:
    NotificationServerStandIn(BusStandIn& standIn, std::vector<std::string> capabilities)
        : standIn_(standIn), capabilities_(std::move(capabilities)) {
        // The object is registered before the name is requested, so whoever sees the name taken
        // also finds the object. run() blocks, so both steps have been carried out when the
        // constructor returns.
        standIn_.run([this](sd_bus* bus) {
            sd_bus_add_object_vtable(bus, slot_.put(), "/org/freedesktop/Notifications",
                                     "org.freedesktop.Notifications", vtable(), this);
            sd_bus_request_name(bus, "org.freedesktop.Notifications", 0);
        });
    }
    ~NotificationServerStandIn() {
        // Dropping the slot on the bus thread means no handler can be halfway through using this
        // object while it is destroyed.
        standIn_.run([this](sd_bus*) { slot_.reset(); });
    }

    /// The calls received so far, once at least `count` have arrived (or after five seconds).
    std::vector<NotifyCall> waitForCalls(std::size_t count) {
        std::unique_lock lock(mutex_);
        // On timeout the result is shorter than `count`, so callers must check its size before
        // indexing.
        arrived_.wait_for(lock, std::chrono::seconds{5}, [&] { return calls_.size() >= count; });
        return calls_;
    }
    [[nodiscard]] int capabilityQueries() {
        std::lock_guard lock(mutex_);
        return capabilityQueries_;
    }

private:
    static const sd_bus_vtable* vtable();

    static int notify(sd_bus_message* m, void* self, sd_bus_error*) {
        auto& server = *static_cast<NotificationServerStandIn*>(self);
        NotifyCall call;
        const char* app = nullptr;
        const char* icon = nullptr;
        const char* summary = nullptr;
        const char* body = nullptr;
        if (sd_bus_message_read(m, "susss", &app, &call.replacesId, &icon, &summary, &body) < 0)
            return -EINVAL;
        call.appName = app;
        call.appIcon = icon;
        call.summary = summary;
        call.body = body;
        char** actions = nullptr;
        // The array and its strings now belong to this function, hence a free for each string and
        // one for the array.
        if (sd_bus_message_read_strv(m, &actions) < 0) return -EINVAL;
        for (char** a = actions; a != nullptr && *a != nullptr; ++a) {
            ++call.actionCount;
            free(*a);
        }
        free(actions);
        if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return -EINVAL;
        while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            ++call.hintCount;
            const char* key = nullptr;
            const char* contents = nullptr;
            if (sd_bus_message_read(m, "s", &key) < 0) return -EINVAL;
            // Looks at the type inside the variant without consuming it. A string hint and a byte
            // hint together give hintCount 2 but one entry in stringHints.
            if (sd_bus_message_peek_type(m, nullptr, &contents) < 0) return -EINVAL;
            if (std::string(contents) == "s") {
                const char* value = nullptr;
                if (sd_bus_message_read(m, "v", "s", &value) < 0) return -EINVAL;
                call.stringHints[key] = value;
            } else if (sd_bus_message_skip(m, "v") < 0) {
                return -EINVAL;
            }
            sd_bus_message_exit_container(m);
        }
        sd_bus_message_exit_container(m);
        if (sd_bus_message_read(m, "i", &call.expireTimeout) < 0) return -EINVAL;
        std::uint32_t id = 0;
        {
            std::lock_guard lock(server.mutex_);
            server.calls_.push_back(std::move(call));
            // Taken after the push, so ids start at 1; the protocol reserves 0 for "replaces
            // nothing".
            id = static_cast<std::uint32_t>(server.calls_.size());
        }
        server.arrived_.notify_all();
        return sd_bus_reply_method_return(m, "u", id);
    }

    static int getCapabilities(sd_bus_message* m, void* self, sd_bus_error*) {
        auto& server = *static_cast<NotificationServerStandIn*>(self);
        {
            std::lock_guard lock(server.mutex_);
            ++server.capabilityQueries_;
        }
        halterby::sdbus::Message reply;
        int r = sd_bus_message_new_method_return(m, reply.put());
        if (r >= 0) r = sd_bus_message_open_container(reply.get(), 'a', "s");
        for (const auto& c : server.capabilities_) {
            // Once a step fails, r stays negative and the remaining steps are skipped; sd-bus
            // turns the negative return into an error reply.
            if (r >= 0) r = sd_bus_message_append(reply.get(), "s", c.c_str());
        }
        if (r >= 0) r = sd_bus_message_close_container(reply.get());
        if (r >= 0) r = sd_bus_send(nullptr, reply.get(), nullptr);
        return r;
    }

    BusStandIn& standIn_;
    std::vector<std::string> capabilities_;
    halterby::sdbus::Slot slot_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<NotifyCall> calls_;
    int capabilityQueries_ = 0;
};

inline const sd_bus_vtable* NotificationServerStandIn::vtable() {
    // Static because sd-bus keeps the pointer for as long as the slot lives.
    static const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", &NotificationServerStandIn::notify,
                      SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("GetCapabilities", "", "as", &NotificationServerStandIn::getCapabilities,
                      SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END};
    return table;
}
