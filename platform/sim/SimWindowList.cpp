/*
 * Answers window queries from the records a test has written. Both queries are logged before
 * availability is checked, so a refused one counts too, and a move is stored before the watchers
 * hear of it, so one that reads back sees the new bounds.
 */
#include "platform/sim/SimWindowList.h"

#include <algorithm>

namespace halterby::sim {

WindowRecord SimWindowList::record(const Window& window) {
    return {window.number, window.title, window.applicationName, window.pid,         window.applicationId,
            window.bounds, window.kind,  window.isFullscreen,    window.isKeptAbove, window.isOnScreen};
}

std::optional<std::vector<WindowRecord>> SimWindowList::listWindows() {
    queries.push_back(Query::listing);
    if (!listAvailable) return std::nullopt;
    // The copy is made before the hook runs, so what afterListing changes shows in a later
    // readWindow but not in this answer.
    auto listed = windows;
    if (afterListing) afterListing();
    return listed;
}

std::optional<WindowRecord> SimWindowList::readWindow(std::uint32_t id) {
    queries.push_back(Query::oneWindow);
    if (!listAvailable) return std::nullopt;
    const auto found =
        std::find_if(windows.begin(), windows.end(), [id](const WindowRecord& r) { return r.id == id; });
    if (found == windows.end()) return std::nullopt;
    return *found;
}

void SimWindowList::place(std::uint32_t id, Rect bounds) {
    const auto found =
        std::find_if(windows.begin(), windows.end(), [id](const WindowRecord& r) { return r.id == id; });
    if (found != windows.end()) found->bounds = bounds;
    placeWatchers.notify();
}

}  // namespace halterby::sim
