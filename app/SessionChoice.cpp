/*
 * Picks the desktop backend for this run and opens it. chooseSession() gathers plain facts and two
 * callbacks into a SessionProbe, decideSession() turns them into a choice, and chooseSession()
 * then opens the matching session. A callback that gets an answer leaves what it opened in a local
 * of chooseSession(), so the chosen backend goes on with the very connection that answered. What
 * ends without a backend becomes a headless session carrying the reason. runSessionHelper() stands
 * apart and serves a process started only as a pointer watchdog.
 */
#include "app/SessionChoice.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "app/ControlNames.h"
#include "app/HeadlessSession.h"
#include "app/ShellExtensionLocation.h"
#include "app/SingleInstance.h"
#include "platform/gnome/GnomeSession.h"
#include "platform/linux/DBusConnection.h"
#include "platform/sway/SwaySession.h"
#include "platform/x11/X11Session.h"

namespace halterby::app {

// The order is the rule here: an X11 session is settled without calling either callback, and a
// sway that answers keeps the shell from being asked. A callback left empty counts as no answer,
// as does a missing sway socket. For example, a Wayland session with a socket that does not answer
// still goes on to the shell question.
SessionChoice decideSession(const SessionProbe& probe) {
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

// Takes exactly one watchdog name and one value, so argc is 3 with the program's own name. The
// value is handed on unread, and any other command line gives nullopt.
std::optional<int> runSessionHelper(int argc, char** argv) {
    if (argc != 3) return std::nullopt;
    const std::string_view argument = argv[1];
    if (argument == x11::X11PointerWatchdog::argument)
        return x11::runPointerWatchdog(x11::X11PointerWatchdog::socketDescriptor, argv[2]);
    if (argument == sway::SwayPointerWatchdog::argument)
        return sway::runSwayPointerWatchdog(sway::SwayPointerWatchdog::socketDescriptor, argv[2]);
    return std::nullopt;
}

std::unique_ptr<DesktopSession> chooseSession(const SessionServices& services,
                                              desktop::DBusConnection* sessionBus) {
    const Log& log = services.log;
    const auto environment = x11::DisplayEnvironment::fromProcess();
    // Both are filled by the callbacks below, which capture them by reference, so they have to be
    // declared here and outlive the decideSession() call.
    std::unique_ptr<sway::SwaySession> swaySession;
    std::unique_ptr<gnome::GnomeShell> shell;
    SessionProbe probe;
    probe.isWaylandSession = environment.isWaylandSession;
    probe.isGnome = isGnomeDesktop(std::getenv("XDG_CURRENT_DESKTOP"));
    probe.isPlasma = isKdeDesktop(std::getenv("XDG_CURRENT_DESKTOP"));
    probe.isShellExtensionInstalled = isShellExtensionInstalled();
    probe.swaySocket = sway::SwayConnection::socketFromEnvironment();
    probe.swayAnswers = [&](const std::string& socket) {
        // Where a confinement in progress is noted, so that the next run puts the user's pointer
        // mapping back after one killed meanwhile.
        std::filesystem::path marker;
        // Without a private directory for the instance socket the marker stays an empty path, and
        // sway is still tried.
        if (const auto instance = SingleInstance::defaultSocketPath())
            marker = instance->parent_path() / "sway-confined";
        swaySession = sway::SwaySession::open(socket, services, std::move(marker));
        return swaySession != nullptr;
    };
    probe.shellExtensionAnswers = [&] {
        std::string why;
        shell = gnome::GnomeShell::follow(sessionBus ? sessionBus->bus() : nullptr, log.main, why);
        // A shell that is there but lost is no answer, yet it stays in `shell`: when the session
        // names GNOME, the backend is opened with it and waits for the extension.
        if (!shell || shell->isLost())
            log.main.info("Halterby's GNOME Shell extension does not answer: %{public}s",
                          {std::string_view(why)});
        return shell && !shell->isLost();
    };
    SessionChoice choice = decideSession(probe);
    // Without a session bus there is no extension to wait for.
    if (choice.kind == SessionChoice::Kind::gnome && !shell)
        choice.kind = SessionChoice::Kind::unsupportedWayland;
    // The step above changes only the kind, so a GNOME session turned down for want of a shell
    // still carries shellExtensionOff and the advice on the extension.
    AccessibilityRefusal refusal{choice.refusal, choice.reason};
    switch (choice.kind) {
        case SessionChoice::Kind::x11:
            // A null session falls through to the headless one at the end.
            if (auto session = x11::X11Session::open(environment, services, refusal)) return session;
            break;
        // Not null here, since this kind is chosen only after swayAnswers returned true.
        case SessionChoice::Kind::sway: return swaySession;
        case SessionChoice::Kind::gnome:
            return gnome::GnomeSession::open(std::move(shell), sessionBus->bus(), control::busName, services,
                                             choice.reason);
        case SessionChoice::Kind::unsupportedWayland:
            log.main.error("Cannot hold the pointer: %{public}s", {std::string_view(choice.reason)});
            break;
    }
    return std::make_unique<HeadlessSession>(services.queue, log, std::move(refusal));
}

}  // namespace halterby::app
