/*
 * Ties the delegate's launch and termination to the Qt event loop; signals and quit requests both
 * end in quit(), which terminates the delegate before it asks the loop to exit.
 */
#include "app/ApplicationShell.h"

#include <csignal>
#include <cstring>
#include <string>

#include <QCoreApplication>
#include <QTimer>

namespace halterby::app {

ApplicationShell::ApplicationShell(AppDelegate& delegate, const Log& log, QObject* parent)
    : QObject(parent), delegate_(delegate), log_(log) {
    signals_ = std::make_unique<UnixSignalHandler>([this](int number) {
        // sigabbrev_np gives the name without its SIG prefix, or null for a number it does not
        // know, which is then logged as "SIG?".
        const char* name = ::sigabbrev_np(number);
        log_.main.info("Received SIG%{public}s; quitting", {std::string_view(name != nullptr ? name : "?")});
        quit(0);
    });
    // However the loop ends, the settings and the pointer are taken care of first.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            [this] { delegate_.applicationWillTerminate(); });
    QTimer::singleShot(0, this, [this] { delegate_.applicationDidFinishLaunching(); });
}

void ApplicationShell::quit(int exitCode) {
    delegate_.applicationWillTerminate();
    QCoreApplication::exit(exitCode);
}

void ApplicationShell::quitSoon(int exitCode) {
    QTimer::singleShot(0, this, [this, exitCode] { quit(exitCode); });
}

}  // namespace halterby::app
