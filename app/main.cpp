// Halterby's entry point: one instance per session, the real desktop's ports, the interface,
// and the Qt event loop everything runs on.

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include <QApplication>

#include "app/AppDelegate.h"
#include "app/ApplicationShell.h"
#include "app/LinuxDesktop.h"
#include "app/SingleInstance.h"
#include "platform/linux/JournalLogSink.h"
#include "platform/linux/XdgAutostartRegistry.h"
#include "ui/UserInterface.h"

using namespace halterby;

namespace {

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
app::AppDelegate* runningDelegate = nullptr;

void finishWhenEndedFromInsideTheLoop() {
    app::AppDelegate* delegate = std::exchange(runningDelegate, nullptr);
    if (delegate == nullptr) return;  // main() returned as usual
    delegate->applicationWillTerminate();
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    const bool startedAtLogin = hasArgument(argc, argv, desktop::kStartedAtLoginArgument);
    // Without any display the program still runs (its tap reports why it cannot work, a
    // later launch still reaches it); its windows then exist off screen.
    if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY") && !isSet("QT_QPA_PLATFORM")) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Halterby"));
    QApplication::setApplicationVersion(QStringLiteral(HALTERBY_VERSION));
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
    ui::UserInterface face(ui::UiContext{delegate.appState,
                                         ports.appNotifications,
                                         ports.appearance,
                                         desktop.log(),
                                         [&shell] { shell.quitSoon(0); },
                                         {}});
    delegate.onLaunchWiring = [&face, startedAtLogin] { face.launch(startedAtLogin); };
    delegate.onActivate = [&face] { face.openMainWindow(); };
    desktop.onSessionLost = [&shell] { shell.quitSoon(0); };
    if (instance)
        instance->onOpenMainRequested = [&delegate] { delegate.applicationShouldHandleReopen(false); };

    runningDelegate = &delegate;
    std::atexit(finishWhenEndedFromInsideTheLoop);
    desktop.log().main.info("Halterby %{public}s started", {std::string_view(HALTERBY_VERSION)});
    const int status = QApplication::exec();
    runningDelegate = nullptr;
    return status;
}
