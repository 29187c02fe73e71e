#pragma once

// What every view of the interface reaches: the one AppState, the program-wide requests, the
// desktop's appearance, the log, the installed applications, and the two things only the
// program can do (open the main window, quit).

#include <functional>

#include "core/AppState.h"
#include "model/Log.h"
#include "platform/AppearanceSource.h"
#include "platform/InstalledApplications.h"

namespace halterby::ui {

struct UiContext {
    AppState& appState;
    AppNotifications& notifications;
    AppearanceSource& appearance;
    const Log& log;
    /// What "Pick app…" offers.
    InstalledApplications& applications;
    /// Ends the program in order (the termination sequence runs).
    std::function<void()> quit;
    /// Presents the one main window; set by whoever owns it.
    std::function<void()> openMainWindow;
};

}  // namespace halterby::ui
