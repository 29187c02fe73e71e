// Halterby's entry point: one instance per session, the real desktop's ports, and the Qt event
// loop everything runs on.

#include <QCoreApplication>

#include "app/AppDelegate.h"
#include "app/ApplicationShell.h"
#include "app/LinuxDesktop.h"
#include "app/OverlayDriver.h"
#include "app/SingleInstance.h"
#include "platform/linux/JournalLogSink.h"

using namespace halterby;

int main(int argc, char** argv) {
    QCoreApplication qtApp(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Halterby"));
    QCoreApplication::setApplicationVersion(QStringLiteral(HALTERBY_VERSION));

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
    app::AppDelegate delegate(desktop.ports());
    app::ApplicationShell shell(delegate, desktop.log());
    desktop.onSessionLost = [&shell] { shell.quitSoon(0); };
    std::unique_ptr<app::OverlayDriver> overlays;
    if (OverlayWindows* windows = desktop.overlayWindows()) {
        overlays = std::make_unique<app::OverlayDriver>(delegate.appState, *windows, desktop.screens(),
                                                        desktop.queue());
        delegate.onLaunchWiring = [&overlays] { overlays->start(); };
    }
    if (instance)
        instance->onOpenMainRequested = [&delegate] { delegate.applicationShouldHandleReopen(false); };

    desktop.log().main.info("Halterby %{public}s started", {std::string_view(HALTERBY_VERSION)});
    return QCoreApplication::exec();
}
