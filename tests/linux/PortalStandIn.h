/*
 * Serves one appearance setting over a private bus and lets a test change it while clients are
 * connected. The version picked at construction decides which method table is registered, and both
 * read methods end in one shared routine that differs only in how deeply the value is nested.
 * Requests are answered on the BusStandIn's thread, while changes start on the test's thread and
 * are announced through a job. The BusStandIn must outlive this object.
 */
#pragma once

// A minimal desktop portal offering org.freedesktop.portal.Settings with one setting,
// org.freedesktop.appearance color-scheme. A first-version portal has Read but no ReadOne.

#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdint>
#include <string_view>

#include "platform/common/SdBus.h"
#include "tests/linux/PrivateBus.h"

class PortalStandIn {
public:
    enum class Version { withReadOne, readOnly };

    PortalStandIn(BusStandIn& standIn, Version version, std::uint32_t colorScheme)
        : standIn_(standIn), colorScheme_(colorScheme) {
        standIn_.run([this, version](sd_bus* bus) {
            sd_bus_add_object_vtable(bus, slot_.put(), kPath, kInterface,
                                     version == Version::withReadOne ? fullTable() : readOnlyTable(), this);
            sd_bus_request_name(bus, "org.freedesktop.portal.Desktop", 0);
        });
    }
    ~PortalStandIn() {
        // Unregisters on the bus thread, so no request is being answered from this object when its
        // members go away.
        standIn_.run([this](sd_bus*) { slot_.reset(); });
    }

    /// Changes a setting and announces it, as the portal does.
    void change(const char* space, const char* key, std::uint32_t value) {
        // Stored before the signal goes out, so a client that reads again on hearing it gets the
        // new value. Any other setting is announced but not kept, and reading it still gives
        // NotFound.
        if (std::string_view(space) == kNamespace && std::string_view(key) == kKey) colorScheme_ = value;
        standIn_.run([&](sd_bus* bus) {
            sd_bus_emit_signal(bus, kPath, kInterface, "SettingChanged", "ssv", space, key, "u", value);
        });
    }

private:
    static constexpr const char* kPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* kInterface = "org.freedesktop.portal.Settings";
    static constexpr std::string_view kNamespace = "org.freedesktop.appearance";
    static constexpr std::string_view kKey = "color-scheme";

    // Answers with the value wrapped in `wrapping` variants.
    static int answer(sd_bus_message* m, void* self, int wrapping) {
        const char* space = nullptr;
        const char* key = nullptr;
        if (sd_bus_message_read(m, "ss", &space, &key) < 0) return -EINVAL;
        if (std::string_view(space) != kNamespace || std::string_view(key) != kKey) {
            return sd_bus_reply_method_errorf(m, "org.freedesktop.portal.Error.NotFound",
                                              "Requested setting not found");
        }
        halterby::sdbus::Message reply;
        int r = sd_bus_message_new_method_return(m, reply.put());
        // Opens the variants from the outside in. With wrapping 2 the first pass opens a variant
        // holding "v" and the second one holding "u"; with wrapping 1 only the latter is opened.
        // The closing loop must run equally often.
        for (int i = wrapping; i > 0 && r >= 0; --i) {
            r = sd_bus_message_open_container(reply.get(), 'v', i == 1 ? "u" : "v");
        }
        const std::uint32_t value = static_cast<PortalStandIn*>(self)->colorScheme_;
        if (r >= 0) r = sd_bus_message_append(reply.get(), "u", value);
        for (int i = wrapping; i > 0 && r >= 0; --i) r = sd_bus_message_close_container(reply.get());
        if (r >= 0) r = sd_bus_send(nullptr, reply.get(), nullptr);
        return r;
    }
    static int readOne(sd_bus_message* m, void* self, sd_bus_error*) { return answer(m, self, 1); }
    static int read(sd_bus_message* m, void* self, sd_bus_error*) { return answer(m, self, 2); }

    static const sd_bus_vtable* fullTable() {
        static const sd_bus_vtable table[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("ReadOne", "ss", "v", &PortalStandIn::readOne, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("Read", "ss", "v", &PortalStandIn::read, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_SIGNAL("SettingChanged", "ssv", 0), SD_BUS_VTABLE_END};
        return table;
    }
    // Without a ReadOne entry, sd-bus itself answers such a call with an unknown-method error,
    // which is how a client can tell that it must use Read.
    static const sd_bus_vtable* readOnlyTable() {
        static const sd_bus_vtable table[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Read", "ss", "v", &PortalStandIn::read, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_SIGNAL("SettingChanged", "ssv", 0), SD_BUS_VTABLE_END};
        return table;
    }

    BusStandIn& standIn_;
    halterby::sdbus::Slot slot_;
    // Atomic because change() writes it on the caller's thread while answer() reads it on the bus
    // thread.
    std::atomic<std::uint32_t> colorScheme_;
};
