/*
 * Provides the ports of a session that offers nothing, logging why the tap is refused, and lends
 * them to fill the gaps in another session's set; they point to members, so the HeadlessSession
 * must outlive whoever uses them.
 */
#include "app/HeadlessSession.h"

#include <utility>

namespace halterby::app {

bool NoEventTap::create(std::uint64_t, Callback) {
    log_.engine.error("Event tap refused: %{public}s", {std::string_view(reason_)});
    return false;
}

// permissions_ takes a copy of refusal rather than a moved value, because tap_ still needs its
// detail afterwards.
HeadlessSession::HeadlessSession(MainQueue& queue, const Log& log, AccessibilityRefusal refusal)
    : permissions_(refusal), tap_(log, refusal.detail), capture_(queue) {}

SessionPorts HeadlessSession::ports() {
    return SessionPorts{.windows = &windows_,
                        .displays = &displays_,
                        .screens = &screens_,
                        .frontmost = &frontmost_,
                        .permissions = &permissions_,
                        .eventTap = &tap_,
                        .hotkeys = &hotkeys_,
                        .keyboard = &keyboard_,
                        .capture = &capture_};
}

SessionPorts HeadlessSession::standInFor(SessionPorts made) {
    const SessionPorts own = ports();
    const auto fill = [](auto*& port, auto* standIn) {
        // A port the other session supplied is kept; only a null one is replaced, so none of the
        // nine filled below stays null.
        if (port == nullptr) port = standIn;
    };
    fill(made.windows, own.windows);
    fill(made.displays, own.displays);
    fill(made.screens, own.screens);
    fill(made.frontmost, own.frontmost);
    fill(made.permissions, own.permissions);
    fill(made.eventTap, own.eventTap);
    fill(made.hotkeys, own.hotkeys);
    fill(made.keyboard, own.keyboard);
    fill(made.capture, own.capture);
    return made;
}

}  // namespace halterby::app
