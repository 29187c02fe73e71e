/*
 * Plays the desktop's tray for a test: it takes a program's icon registration over D-Bus, then
 * drives that icon with calls of its own. The registration handler leaves the icon's bus name in
 * item_, under mutex_, and the click methods wait for it, so they need no set-up call and fail if
 * no icon comes in time. Bus work goes through BusStandIn::run, whose lambda must have finished
 * when run returns, since its results are read straight after.
 */
#pragma once

// A tray host as waybar is one: the StatusNotifierWatcher on the session bus, with a host
// registered, so the program puts its icon there; and the host's side of a click: Activate on
// the icon (a left click) and a menu entry clicked through the icon's exported menu.

#include <systemd/sd-bus.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/common/SdBus.h"
#include "tests/linux/PrivateBus.h"

namespace halterby::swaytest {

class TrayHostStandIn {
public:
    // The object is added before the name is requested, so a program that sees the name appear can
    // register at once. The handlers get `this` as user data, so the object has to stay at one
    // address.
    explicit TrayHostStandIn(BusStandIn& standIn) : standIn_(standIn) {
        standIn_.run([this](sd_bus* bus) {
            sd_bus_add_object_vtable(bus, slot_.put(), "/StatusNotifierWatcher",
                                     "org.kde.StatusNotifierWatcher", vtable(), this);
            sd_bus_request_name(bus, "org.kde.StatusNotifierWatcher", 0);
        });
    }
    ~TrayHostStandIn() {
        // Dropping the slot takes the handlers off the bus before the members they use are
        // destroyed.
        standIn_.run([this](sd_bus*) { slot_.reset(); });
    }
    TrayHostStandIn(const TrayHostStandIn&) = delete;
    TrayHostStandIn& operator=(const TrayHostStandIn&) = delete;

    /// The bus name of the icon registered, once one is (or nullopt after twenty seconds).
    std::optional<std::string> waitForItem() {
        std::unique_lock lock(mutex_);
        // The condition is tested before waiting, so an icon already registered is returned at
        // once. item_ is not cleared, so later calls do not wait either.
        registered_.wait_for(lock, std::chrono::seconds{20}, [&] { return !item_.empty(); });
        if (item_.empty()) return std::nullopt;
        return item_;
    }

    /// A left click on the icon, as a host without a menu of its own sends it.
    bool activate(int x, int y) {
        const auto item = waitForItem();
        if (!item) return false;
        int r = -1;
        standIn_.run([&](sd_bus* bus) {
            sd_bus_error error = SD_BUS_ERROR_NULL;
            // The call blocks until a reply or an error, so r >= 0 means that the icon answered
            // the click.
            r = sd_bus_call_method(bus, item->c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                   "Activate", &error, nullptr, "ii", x, y);
            sd_bus_error_free(&error);
        });
        return r >= 0;
    }

    /// Clicks the entry of the icon's menu with this label, as a host that shows the menu does.
    bool clickMenuEntry(const std::string& label) {
        const auto item = waitForItem();
        if (!item) return false;
        bool clicked = false;
        standIn_.run([&](sd_bus* bus) {
            sd_bus_error error = SD_BUS_ERROR_NULL;
            halterby::sdbus::Message reply;
            std::optional<int> id;
            // Asks for the whole tree: parent 0 is the root, depth -1 sets no limit, and the last
            // 0 is the length of an empty list of property names, which filters nothing out.
            if (sd_bus_call_method(bus, item->c_str(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                                   &error, reply.put(), "iias", 0, -1, 0) >= 0) {
                std::uint32_t revision = 0;
                // The revision has to be read first to bring the cursor to the root entry, where
                // findEntry starts.
                if (sd_bus_message_read(reply.get(), "u", &revision) >= 0) id = findEntry(reply.get(), label);
            }
            sd_bus_error_free(&error);
            if (!id) return;
            error = SD_BUS_ERROR_NULL;
            // A variant is passed as its signature and then its content, so "i", 0 is the event's
            // data and 0u its timestamp.
            clicked = sd_bus_call_method(bus, item->c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event",
                                         &error, nullptr, "isvu", *id, "clicked", "i", 0, 0u) >= 0;
            sd_bus_error_free(&error);
        });
        return clicked;
    }

private:
    static const sd_bus_vtable* vtable();

    // One (ia{sv}av) entry and its children: the id of the entry labelled `label`, if any.
    static std::optional<int> findEntry(sd_bus_message* m, const std::string& label) {
        // Reading goes on after a match, because sd-bus will not leave an array with unread
        // elements. The first match wins, a parent before its children: if root 0 holds 1 "Open"
        // and 2 "Quit", the label "Quit" gives 2.
        std::optional<int> found;
        if (sd_bus_message_enter_container(m, 'r', "ia{sv}av") < 0) return found;
        int id = 0;
        sd_bus_message_read(m, "i", &id);
        if (sd_bus_message_enter_container(m, 'a', "{sv}") >= 0) {
            while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
                const char* key = nullptr;
                sd_bus_message_read(m, "s", &key);
                // Other properties are skipped whole, which leaves the cursor at the end of the
                // pair for the exit below.
                if (key != nullptr && std::string(key) == "label" &&
                    sd_bus_message_enter_container(m, 'v', "s") > 0) {
                    const char* text = nullptr;
                    sd_bus_message_read(m, "s", &text);
                    if (text != nullptr && label == text) found = id;
                    sd_bus_message_exit_container(m);
                } else {
                    sd_bus_message_skip(m, "v");
                }
                sd_bus_message_exit_container(m);
            }
            sd_bus_message_exit_container(m);
        }
        if (sd_bus_message_enter_container(m, 'a', "v") >= 0) {
            while (sd_bus_message_enter_container(m, 'v', "(ia{sv}av)") > 0) {
                // The recursive call comes before the test of found, since it is what moves the
                // cursor past the child.
                if (const auto inner = findEntry(m, label); inner && !found) found = inner;
                sd_bus_message_exit_container(m);
            }
            sd_bus_message_exit_container(m);
        }
        sd_bus_message_exit_container(m);
        return found;
    }

    static int registerItem(sd_bus_message* m, void* self, sd_bus_error*) {
        auto& host = *static_cast<TrayHostStandIn*>(self);
        const char* service = nullptr;
        if (sd_bus_message_read(m, "s", &service) < 0) return -EINVAL;
        {
            // The name is copied, as the strings belong to the message. A second registration
            // replaces the first.
            std::lock_guard lock(host.mutex_);
            // An item may name itself by its object path; its bus name is then the sender's.
            host.item_ = service[0] == '/' ? sd_bus_message_get_sender(m) : service;
        }
        host.registered_.notify_all();
        return sd_bus_reply_method_return(m, "");
    }
    static int registerHost(sd_bus_message* m, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(m, "");
    }
    static int hostRegistered(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                              sd_bus_error*) {
        return sd_bus_message_append(reply, "b", 1);
    }
    static int protocolVersion(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                               sd_bus_error*) {
        return sd_bus_message_append(reply, "i", 0);
    }
    static int items(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self,
                     sd_bus_error*) {
        auto& host = *static_cast<TrayHostStandIn*>(self);
        // The array is passed as a count and then that many strings; it holds one icon at most,
        // the latest.
        std::lock_guard lock(host.mutex_);
        if (host.item_.empty()) return sd_bus_message_append(reply, "as", 0);
        return sd_bus_message_append(reply, "as", 1, host.item_.c_str());
    }

    // Must outlive this object, whose destructor still runs work on it.
    BusStandIn& standIn_;
    halterby::sdbus::Slot slot_;
    // Guards item_, which the bus handlers write and the waiting test reads.
    std::mutex mutex_;
    std::condition_variable registered_;
    std::string item_;
};

inline const sd_bus_vtable* TrayHostStandIn::vtable() {
    // Static because sd-bus keeps a pointer to the table, not a copy. Offset 0 hands the property
    // getters the object itself as user data.
    static const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", &TrayHostStandIn::registerItem,
                      SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("RegisterStatusNotifierHost", "s", "", &TrayHostStandIn::registerHost,
                      SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", &TrayHostStandIn::hostRegistered, 0,
                        SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("ProtocolVersion", "i", &TrayHostStandIn::protocolVersion, 0,
                        SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("RegisteredStatusNotifierItems", "as", &TrayHostStandIn::items, 0, 0),
        SD_BUS_SIGNAL("StatusNotifierItemRegistered", "s", 0),
        SD_BUS_SIGNAL("StatusNotifierItemUnregistered", "s", 0),
        SD_BUS_SIGNAL("StatusNotifierHostRegistered", "", 0),
        SD_BUS_VTABLE_END};
    return table;
}

}  // namespace halterby::swaytest
