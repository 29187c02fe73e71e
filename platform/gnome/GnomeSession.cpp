#include "platform/gnome/GnomeSession.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace halterby::gnome {

namespace {

/// Takes `name` on `bus`, or waits in line for it: a Halterby killed a moment ago may still
/// hold it, and the bus hands it over when that one is gone. Why not, when refused.
std::optional<std::string> takeName(sd_bus* bus, const std::string& name) {
    if (bus == nullptr) return "no session bus";
    const int r = sd_bus_request_name(bus, name.c_str(), SD_BUS_NAME_QUEUE);
    if (r >= 0 || r == -EALREADY) return std::nullopt;
    return std::strerror(-r);
}

}  // namespace

std::unique_ptr<GnomeSession> GnomeSession::open(std::unique_ptr<GnomeShell> shell, sd_bus* bus,
                                                 const std::string& busName, const SessionServices& services,
                                                 const std::string& absence) {
    const Log& log = services.log;
    // The hotkeys and the hold-to-release keys are handed to the extension while the program
    // starts, before its bus interface is served; so the name is taken first.
    if (const auto refused = takeName(bus, busName)) {
        log.main.error("Cannot take the D-Bus name %{public}s (%{public}s); GNOME Shell will not take orders",
                       {std::string_view(busName), std::string_view(*refused)});
    }
    if (shell->isLost()) {
        log.main.error("Cannot hold the pointer until Halterby's GNOME Shell extension runs: %{public}s",
                       {std::string_view(absence)});
    } else if (shell->isKWin()) {
        log.main.info("Running under KDE Plasma (%{public}s), through Halterby's KWin plugin",
                      {std::string_view(shell->shellVersion())});
    } else {
        log.main.info("Running under GNOME Shell %{public}s, through Halterby's extension",
                      {std::string_view(shell->shellVersion())});
    }
    return std::make_unique<GnomeSession>(std::move(shell), services, absence);
}

GnomeSession::GnomeSession(std::unique_ptr<GnomeShell> shell, const SessionServices& services,
                           const std::string& absence)
    : log_(services.log),
      shell_(std::move(shell)),
      displays_(*shell_),
      windows_(*shell_, displays_, services.queue),
      frontmost_(*shell_, windows_, services.workspace),
      permissions_(*shell_, absence),
      heartbeat_(*shell_, services.queue),
      tap_(*shell_, displays_, log_),
      hotkeys_(*shell_, log_, [this](std::uint32_t keyCode) {
          return keyboard_.keysymName(static_cast<std::uint16_t>(keyCode));
      }) {
    tap_.onHolding = [this](bool isHolding) { heartbeat_.holding(isHolding); };
    // The extension answers the panic key itself, so that it works while Halterby does not.
    hotkeys_.onBound = [this, panic = services.panicHotkeyId](HotkeyIdentifier identifier,
                                                              std::uint32_t action) {
        if (identifier.id == panic) shell_->setPanicAccelerator(action);
    };
    // Drawn by the extension under GNOME Shell and by Halterby's KWin plugin under Plasma.
    overlays_ = std::make_unique<GnomeOverlayWindows>(*shell_, displays_, services.queue);
    regionPicker_ = std::make_unique<GnomeRegionPicker>(*shell_, displays_);
}

GnomeSession::~GnomeSession() = default;

SessionPorts GnomeSession::ports() {
    return SessionPorts{.windows = &windows_,
                        .displays = &displays_,
                        .screens = &displays_,
                        .frontmost = &frontmost_,
                        .permissions = &permissions_,
                        .eventTap = &tap_,
                        .hotkeys = &hotkeys_,
                        .keyboard = &keyboard_};
}

std::optional<std::string> GnomeSession::overlaysUnavailableReason() {
    return std::nullopt;
}

}  // namespace halterby::gnome
