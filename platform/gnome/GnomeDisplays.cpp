/*
 * Turns the shell's monitor list into display ids, labels and UUIDs. monitors() fetches and parses
 * the list on first need and keeps it in monitors_; the monitorsChanged handler empties that, so
 * the next read asks again. The other lookups go through monitors().
 */
#include "platform/gnome/GnomeDisplays.h"

#include "platform/common/Edid.h"

namespace halterby::gnome {

namespace {

std::uint32_t displayIdOf(const GnomeMonitor& monitor) {
    return monitor.index + 1;
}

}  // namespace

GnomeDisplays::GnomeDisplays(GnomeShell& shell)
    : shell_(shell), changes_(shell.monitorsChanged.add([this] { monitors_.reset(); })) {}

const std::vector<GnomeMonitor>& GnomeDisplays::monitors() const {
    // Static because a reference is returned. Failures are not stored in monitors_, so the next
    // call asks the shell again.
    static const std::vector<GnomeMonitor> kNone;
    if (shell_.isLost()) return kNone;
    if (!monitors_) {
        const auto text = shell_.monitors();
        if (!text) return kNone;
        auto parsed = parseMonitors(*text);
        if (!parsed) return kNone;
        monitors_ = std::move(*parsed);
    }
    return *monitors_;
}

std::vector<ListedMonitor> GnomeDisplays::listedMonitors() const {
    std::vector<ListedMonitor> listed;
    for (const auto& monitor : monitors()) {
        // Vendor and product come first, then the connector; with neither, index 0 is labelled
        // "Monitor 1".
        std::string label =
            monitor.vendor.empty() ? monitor.connector : monitor.vendor + " " + monitor.product;
        if (label.empty()) label = "Monitor " + std::to_string(monitor.index + 1);
        listed.push_back({displayIdOf(monitor), monitor.rect, std::move(label), monitor.connector});
    }
    return listed;
}

// The pointer reaches into the kept list, so it must not be held past a monitor change, which
// destroys that list.
const GnomeMonitor* GnomeDisplays::find(std::uint32_t display) const {
    for (const auto& monitor : monitors()) {
        if (displayIdOf(monitor) == display) return &monitor;
    }
    return nullptr;
}

std::optional<DisplayUuid> GnomeDisplays::displayUuid(std::uint32_t display) {
    const GnomeMonitor* monitor = find(display);
    if (monitor == nullptr) return std::nullopt;
    EdidIdentity identity;
    identity.manufacturer = monitor->vendor;
    identity.monitorName = monitor->product;
    // Without a serial two monitors of one model stay apart by their connectors; without any
    // name at all, by their place in the shell's list.
    identity.serialText = !monitor->serial.empty()      ? monitor->serial
                          : !monitor->connector.empty() ? monitor->connector
                                                        : "monitor-" + std::to_string(monitor->index);
    return displayUuidFromEdid(identity);
}

}  // namespace halterby::gnome
