// Halterby's entry point: one instance per session, the real desktop's ports, the interface,
// and the Qt event loop everything runs on.

#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

#include <QApplication>
#include <QStringList>
#include <QTimer>

#include "app/AppDelegate.h"
#include "app/ApplicationShell.h"
#include "app/DBusControl.h"
#include "app/LinuxDesktop.h"
#include "app/OverlayDriver.h"
#include "app/SessionChoice.h"
#include "app/SingleInstance.h"
#include "platform/linux/JournalLogSink.h"
#include "platform/linux/StatusNotifierWatch.h"
#include "platform/linux/XdgAutostartRegistry.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11EmbeddedTrayIcon.h"
#include "ui/UserInterface.h"

using namespace halterby;

namespace {

constexpr const char* kUsage =
    "Usage: halterby [--help | --version | --autostart]\n"
    "Keeps the mouse pointer inside a window, a region or a monitor. Starts in the background;\n"
    "a second start asks the running Halterby to open its main window. halterbyctl controls it\n"
    "from the command line. --autostart is what the login entry passes: with a tray icon shown,\n"
    "Halterby then starts in the tray without presenting its window.\n";

/// Answers --help and --version before anything needs a display; nullopt when the program is
/// to run.
std::optional<int> answerInformation(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--version") {
            std::printf("halterby %s\n", HALTERBY_VERSION);
            return 0;
        }
        if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    return std::nullopt;
}

/// Refuses what neither Qt (which has taken its own arguments out by now) nor Halterby knows.
std::optional<int> refuseUnknown(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QString::fromLatin1(desktop::kStartedAtLoginArgument)) continue;
        std::fprintf(stderr, "halterby: unknown argument '%s'\nTry 'halterby --help'.\n",
                     argument.toLocal8Bit().constData());
        return 2;
    }
    return std::nullopt;
}

bool hasArgument(int argc, char** argv, std::string_view wanted) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == wanted) return true;
    }
    return false;
}

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Qt's X11 platform ends the process with exit(1) as soon as its display connection breaks,
// which is how a session ends at logout, from inside the event loop and before Halterby hears
// of it. An exit handler can reach only what a plain pointer holds, so this one pointer lives
// here for as long as main() runs: the handler then does what a session's end is owed (the
// pointer released, pending settings written) and reports the end as the orderly one it is.
// It runs after Qt's late-made statics are gone, so it must not reach the interface.
app::AppDelegate* runningDelegate = nullptr;

void finishWhenEndedFromInsideTheLoop() {
    app::AppDelegate* delegate = std::exchange(runningDelegate, nullptr);
    if (delegate == nullptr) return;  // main() returned as usual
    delegate->applicationWillTerminateWithTheSession();
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    // The pointer's watchdog frees the pointer by having the X server close the tap's connection;
    // libxcb's writes raise SIGPIPE on a closed socket, so the next request on that connection
    // would end the program before it could read why and open a new one. Ignored, a closed
    // connection comes back as an error from xcb, which the connections handle.
    std::signal(SIGPIPE, SIG_IGN);
    // This same program started again as the pointer's watchdog, before anything else.
    if (const auto helped = app::runSessionHelper(argc, argv)) return *helped;
    if (const auto answered = answerInformation(argc, argv)) return *answered;
    const bool startedAtLogin = hasArgument(argc, argv, desktop::kStartedAtLoginArgument);
    // Without any display the program still runs (its tap reports why it cannot work, a
    // later launch still reaches it); its windows then exist off screen.
    if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY") && !isSet("QT_QPA_PLATFORM")) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Halterby"));
    QApplication::setApplicationVersion(QStringLiteral(HALTERBY_VERSION));
    // The desktop entry's name: GNOME and KDE find the windows' icon and name by it (on
    // Wayland it is the windows' app id). Under X the entry's StartupWMClass does the same.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.halterby.Halterby"));
    if (const auto refused = refuseUnknown(QApplication::arguments())) return *refused;
    // Closing the main window leaves Halterby running, with its hotkeys and tray icon.
    QApplication::setQuitOnLastWindowClosed(false);

    desktop::JournalLogSink sink;
    const Log startupLog(sink);

    // A second launch hands the request to the running instance and leaves.
    std::unique_ptr<app::SingleInstance> instance;
    if (const auto socketPath = app::SingleInstance::defaultSocketPath()) {
        const app::LaunchLock launching(socketPath->parent_path() / "launch.lock");
        instance = std::make_unique<app::SingleInstance>(*socketPath);
        if (instance->askRunningInstanceToOpenMain()) {
            startupLog.main.info("Halterby is already running; asked it to open its main window");
            return 0;
        }
        if (!instance->listen()) {
            startupLog.main.error("Cannot answer later launches: %{public}s",
                                  {std::string_view(instance->error())});
        }
    } else {
        startupLog.main.error("No private runtime directory; later launches will start another instance");
    }

    app::LinuxDesktop desktop(sink);
    const AppPorts ports = desktop.ports();
    app::AppDelegate delegate(ports);
    app::ApplicationShell shell(delegate, desktop.log());
    // Should the tray host the icon started with go, a system tray of the X11 kind can still
    // hold it.
    desktop::StatusNotifierWatch trayHosts(desktop.sessionBus());
    std::unique_ptr<x11::X11EmbeddedTrayIcon> standInIcon;
    if (QGuiApplication::platformName() == QStringLiteral("xcb"))
        standInIcon = x11::X11EmbeddedTrayIcon::open(x11::DisplayEnvironment::fromProcess().display,
                                                     desktop.log().main);
    ui::UserInterface face(ui::UiContext{.appState = delegate.appState,
                                         .notifications = ports.appNotifications,
                                         .appearance = ports.appearance,
                                         .log = desktop.log(),
                                         .applications = desktop.installedApplications(),
                                         .quit = [&shell] { shell.quitSoon(0); },
                                         .screens = desktop.screens(),
                                         .regionPickerDesktop = desktop.regionPickerDesktop(),
                                         .applicationIcons = &desktop.applicationIcons(),
                                         .overlaysUnavailable = desktop.overlaysUnavailableReason(),
                                         .shellRegionPicker = desktop.shellRegionPicker(),
                                         .statusNotifierHosts = &trayHosts,
                                         .embeddedTrayIcon = standInIcon.get()});
    delegate.onActivate = [&face] { face.openMainWindow(); };
    // On the loop's next turn, so that a menu that asked has closed and let go of the keyboard.
    delegate.onOpenWindowPicker = [&face] {
        QTimer::singleShot(0, &face, [&face] { face.openWindowPicker(); });
    };
    delegate.onStartRegionPicker = [&face] {
        QTimer::singleShot(0, &face, [&face] { face.startRegionPicker(); });
    };
    desktop.onSessionLost = [&shell] { shell.quitSoon(0); };
    std::unique_ptr<app::OverlayDriver> overlays;
    if (OverlayWindows* windows = desktop.overlayWindows()) {
        overlays = std::make_unique<app::OverlayDriver>(delegate.appState, *windows, desktop.overlayScreens(),
                                                        desktop.queue());
    }
    if (instance)
        instance->onOpenMainRequested = [&delegate] { delegate.applicationShouldHandleReopen(false); };

    // The bus interface answers only once the program has started, so no command finds it
    // half-made; declared after the delegate, whose state it reads, it goes first.
    std::unique_ptr<app::DBusControl> control;
    delegate.onLaunchWiring = [&] {
        if (overlays) overlays->start();
        face.launch(startedAtLogin);
        if (desktop::DBusConnection* bus = desktop.sessionBus())
            control = app::DBusControl::publish(*bus, delegate, desktop.ports().queue, desktop.log());
        // Starting leaves freed memory scattered through the heap (settings parsed, pictures
        // decoded and handed on, the first listings); given back once, it stays given back,
        // as the program mostly waits from here on.
        QTimer::singleShot(0, [] { ::malloc_trim(0); });
    };

    runningDelegate = &delegate;
    std::atexit(finishWhenEndedFromInsideTheLoop);
    desktop.log().main.info("Halterby %{public}s started", {std::string_view(HALTERBY_VERSION)});
    const int status = QApplication::exec();
    runningDelegate = nullptr;
    return status;
}
