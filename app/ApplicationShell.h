#pragma once

// Ties the delegate to the process: starts it once the event loop runs, and turns SIGTERM,
// SIGINT, SIGHUP, a lost X session or a quit request into one orderly termination followed by
// leaving the event loop.

#include <memory>

#include <QObject>

#include "app/AppDelegate.h"
#include "app/UnixSignalHandler.h"

namespace halterby::app {

class ApplicationShell : public QObject {
    Q_OBJECT
public:
    /// Installs the signal handlers and schedules the launch for the loop's first turn.
    ApplicationShell(AppDelegate& delegate, const Log& log, QObject* parent = nullptr);

    /// Runs the termination sequence (once) and asks the event loop to end with `exitCode`.
    void quit(int exitCode = 0);
    /// The same on the loop's next turn, for callers inside something the termination tears
    /// down, such as a lost X connection reporting from its own member function.
    void quitSoon(int exitCode = 0);

private:
    AppDelegate& delegate_;
    const Log& log_;
    std::unique_ptr<UnixSignalHandler> signals_;
};

}  // namespace halterby::app
