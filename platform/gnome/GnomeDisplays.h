#pragma once

// The screens and displays from the shell's monitors. The list is kept until the extension
// says the monitors changed, so the many reads of a recompute cost no round trip. Display id =
// the shell's monitor index + 1 (0 means none elsewhere); the UUID comes from the monitor's
// vendor, product and serial where the shell tells them, else from its connector.

#include <optional>
#include <vector>

#include "platform/Registration.h"
#include "platform/common/MonitorDisplays.h"
#include "platform/gnome/GnomeLayout.h"
#include "platform/gnome/GnomeShell.h"

namespace halterby::gnome {

class GnomeDisplays final : public MonitorDisplays {
public:
    explicit GnomeDisplays(GnomeShell& shell);

    /// The monitors, the primary first; empty when the shell cannot be asked.
    [[nodiscard]] const std::vector<GnomeMonitor>& monitors() const;
    /// Where global space's (0, 0) lies in stage coordinates.
    [[nodiscard]] Point origin() const { return stageOrigin(monitors()); }

    [[nodiscard]] std::optional<DisplayUuid> displayUuid(std::uint32_t display) override;
    [[nodiscard]] Registration watchChanges(std::function<void()> onChange) override {
        return shell_.monitorsChanged.add(std::move(onChange));
    }

private:
    [[nodiscard]] std::vector<ListedMonitor> listedMonitors() const override;
    [[nodiscard]] bool isGone() const override { return shell_.isLost(); }
    [[nodiscard]] const GnomeMonitor* find(std::uint32_t display) const;

    GnomeShell& shell_;
    mutable std::optional<std::vector<GnomeMonitor>> monitors_;
    Registration changes_;
};

}  // namespace halterby::gnome
