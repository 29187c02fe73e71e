// Halterby's entry point: one instance per session, the real desktop's ports, and the Qt event
// loop everything runs on.

#include <cstdio>

#include <QCoreApplication>
#include <QStringList>

#include "app/AppDelegate.h"
#include "app/ApplicationShell.h"
#include "app/DBusControl.h"
#include "app/LinuxDesktop.h"
#include "app/OverlayDriver.h"
#include "app/SingleInstance.h"
#include "platform/linux/JournalLogSink.h"

using namespace halterby;

namespace {

constexpr const char* kUsage =
    "Usage: halterby [--help | --version]\n"
    "Keeps the mouse pointer inside a window, a region or a monitor. Starts in the background;\n"
    "a second start asks the running Halterby to open its main window. halterbyctl controls it\n"
    "from the command line.\n";

/// Answers --help and --version; nullopt when the program is to run.
std::optional<int> answerCommandLine(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QStringLiteral("--version")) {
            std::printf("halterby %s\n", HALTERBY_VERSION);
            return 0;
        }
        if (argument == QStringLiteral("--help") || argument == QStringLiteral("-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        std::fprintf(stderr, "halterby: unknown argument '%s'\nTry 'halterby --help'.\n",
                     argument.toLocal8Bit().constData());
        return 2;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication qtApp(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Halterby"));
    QCoreApplication::setApplicationVersion(QStringLiteral(HALTERBY_VERSION));
    if (const auto answered = answerCommandLine(QCoreApplication::arguments())) return *answered;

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

    // The bus interface answers only once the program has started, so no command finds it
    // half-made; declared after the delegate, whose state it reads, it goes first.
    std::unique_ptr<app::DBusControl> control;
    delegate.onLaunchWiring = [&] {
        if (desktop::DBusConnection* bus = desktop.sessionBus())
            control = app::DBusControl::publish(*bus, delegate, desktop.ports().queue, desktop.log());
    };

    desktop.log().main.info("Halterby %{public}s started", {std::string_view(HALTERBY_VERSION)});
    return QCoreApplication::exec();
}
