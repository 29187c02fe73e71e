/*
 * Builds the ports of a sway session on one shared IPC connection and wires together the parts
 * that hold the pointer. The event tap does the confining, calls the nudge through a callback, and
 * reports its mapping to the watchdog. The nudge, the watchdog and the event subscription may each
 * be missing, and the session then runs on without them.
 */
#include "platform/sway/SwaySession.h"

#include <unistd.h>

#include <utility>

namespace halterby::sway {

std::unique_ptr<SwaySession> SwaySession::open(const std::string& socket, const SessionServices& services,
                                               std::filesystem::path marker) {
    auto connection = SwayConnection::open(socket, services.log.main);
    // The version itself is not used; a reply shows that sway answers before anything is built on
    // the connection.
    if (!connection || !connection->request(MessageType::getVersion)) return nullptr;
    return std::make_unique<SwaySession>(std::move(connection), services, std::move(marker));
}

SwaySession::SwaySession(std::unique_ptr<SwayConnection> connection, const SessionServices& services,
                         std::filesystem::path marker)
    : log_(services.log),
      sway_(std::move(connection)),
      displays_(*sway_),
      windows_(*sway_, displays_, services.queue),
      frontmost_(*sway_, windows_, services.workspace),
      permissions_(*sway_) {
    log_.main.info("Running under sway (%{public}s)", {std::string_view(sway_->socketPath())});
    log_.hotkey.info(
        "sway keeps the keyboard to itself: bind the lock in the sway configuration, e.g. "
        "bindsym Ctrl+Alt+l exec halterbyctl toggle");
    // Set before the remaining setup, so that a connection lost during it is reported too.
    sway_->onConnectionLost = [this] {
        log_.main.error("sway went away; quitting");
        lost();
    };
    nudge_ = SwayPointerNudge::open();
    if (!nudge_) {
        log_.engine.info(
            "sway offers Halterby no virtual pointer; a pointer outside the lock comes in with its next "
            "move");
    }
    // nudge_ is tested at each call, so the tap needs no knowledge of whether a virtual pointer
    // exists.
    tap_ = std::make_unique<SwayEventTap>(*sway_, displays_, log_, std::move(marker), [this] {
        if (nudge_) nudge_->nudge();
    });
    ownWindows_ = std::make_unique<SwayOwnWindows>(*sway_, static_cast<std::int32_t>(::getpid()));
    // Another process, so that it still works when Halterby is stopped or its loop stuck.
    watchdog_ = std::make_unique<SwayPointerWatchdog>(services.watchdogProgram, sway_->socketPath(),
                                                      services.queue, log_);
    // The tap is made before the watchdog and also destroyed before it, because destruction
    // follows the order of the fields, not of these assignments. The reference given here thus
    // stays valid as long as the tap lives.
    if (watchdog_->isRunning()) tap_->guardMapping(*watchdog_);
    // sway 1.7 refuses the whole subscription if it names an event it lacks (it has no
    // output events), so only these two.
    if (!sway_->subscribe({"window", "workspace"})) {
        log_.main.error("sway does not tell of window changes; the window list is read afresh each time");
    }
}

SwaySession::~SwaySession() = default;

// These point into the session and are valid only while it lives. displays_ fills two roles,
// displays and screens.
SessionPorts SwaySession::ports() {
    return SessionPorts{.windows = &windows_,
                        .displays = &displays_,
                        .screens = &displays_,
                        .frontmost = &frontmost_,
                        .permissions = &permissions_,
                        .eventTap = tap_.get(),
                        .keyboard = &keyboard_};
}

std::optional<std::string> SwaySession::overlaysUnavailableReason() {
    return "Under sway Halterby cannot draw over other programs' windows, so the border and the dimming are "
           "not shown in this session. Your choices here are kept for an X11 or GNOME session.";
}

}  // namespace halterby::sway
