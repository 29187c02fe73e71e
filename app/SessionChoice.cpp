#include "app/SessionChoice.h"

namespace halterby::app {

SessionChoice chooseSession(const SessionProbe& probe) {
    if (!probe.isWaylandSession) return {SessionChoice::Kind::x11, {}};
    if (probe.swaySocket && probe.swayAnswers && probe.swayAnswers(*probe.swaySocket))
        return {SessionChoice::Kind::sway, {}};
    // The extension is asked wherever it may run (a nested or renamed GNOME session need not
    // say GNOME); only the advice on its absence depends on the session naming GNOME.
    if (probe.shellExtensionAnswers && probe.shellExtensionAnswers()) return {SessionChoice::Kind::gnome, {}};
    if (probe.isGnome) {
        const std::string reason =
            probe.isShellExtensionInstalled
                ? "Halterby's GNOME Shell extension is installed but not running; switch it on with "
                  "\"gnome-extensions enable halterby@halterby.org\" (log out and in first if GNOME Shell "
                  "does not list it yet)"
                : "Halterby's GNOME Shell extension is not installed; install Halterby with its extension "
                  "(make install), log out and in, then switch it on with \"gnome-extensions enable "
                  "halterby@halterby.org\"";
        // The GNOME backend all the same: it takes the extension the moment it is switched on.
        return {SessionChoice::Kind::gnome, reason, AccessibilityRefusal::Kind::shellExtensionOff};
    }
    // Plasma answers on the same bus name through Halterby's KWin plugin, asked above.
    if (probe.isPlasma) {
        return {SessionChoice::Kind::unsupportedWayland,
                "Halterby's KWin plugin is not running in this Plasma session; install the halterby-kwin "
                "package built for this KWin (Plasma 6), then log out and in; under Plasma 5 log in to a "
                "Plasma (X11) session"};
    }
    return {SessionChoice::Kind::unsupportedWayland, std::string(kUnsupportedWaylandReason)};
}

}  // namespace halterby::app
