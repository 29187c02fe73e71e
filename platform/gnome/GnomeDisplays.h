#pragma once

// The screens and displays from the shell's monitors. The list is kept until the extension
// says the monitors changed, so the many reads of a recompute cost no round trip. Display id =
// the shell's monitor index + 1 (0 means none elsewhere); the UUID comes from the monitor's
// vendor, product and serial where the shell tells them, else from its connector.

#include <optional>
#include <vector>

#include "platform/DisplaySource.h"
#include "platform/Registration.h"
#include "platform/ScreenSource.h"
#include "platform/gnome/GnomeLayout.h"
#include "platform/gnome/GnomeShell.h"

namespace halterby::gnome {

class GnomeDisplays final : public ScreenSource, public DisplaySource {
public:
    explicit GnomeDisplays(GnomeShell& shell);

    /// The monitors, the primary first; empty when the shell cannot be asked.
    [[nodiscard]] const std::vector<GnomeMonitor>& monitors() const;
    /// Where global space's (0, 0) lies in stage coordinates.
    [[nodiscard]] Point origin() const { return stageOrigin(monitors()); }

    [[nodiscard]] std::vector<ScreenInfo> screens() const override;
    [[nodiscard]] std::optional<ScreenInfo> mainScreen() const override;
    [[nodiscard]] DisplayListResult onlineDisplayList(std::span<std::uint32_t> displays) override;
    [[nodiscard]] Rect displayBounds(std::uint32_t display) override;
    [[nodiscard]] std::optional<DisplayUuid> displayUuid(std::uint32_t display) override;

private:
    [[nodiscard]] const GnomeMonitor* find(std::uint32_t display) const;

    GnomeShell& shell_;
    mutable std::optional<std::vector<GnomeMonitor>> monitors_;
    Registration changes_;
};

}  // namespace halterby::gnome
