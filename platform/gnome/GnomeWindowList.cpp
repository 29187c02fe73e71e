/*
 * Answers questions about open windows and the front application from one cached reading of the
 * shell. A window or monitor change drops that reading and posts a single notice to the queue,
 * while a focus change only drops it. The next query fetches the shell's text, parses it against
 * the displays' origin and keeps the result. The front application comes from the same reading,
 * and its last value is kept so that a focus change can be announced as a step from old to new.
 */
#include "platform/gnome/GnomeWindowList.h"

#include <unistd.h>

namespace halterby::gnome {

GnomeWindowList::GnomeWindowList(GnomeShell& shell, GnomeDisplays& displays, MainQueue& queue)
    : shell_(shell), displays_(displays), queue_(queue) {
    windowsChanged_ = shell_.windowsChanged.add([this] { markStale(); });
    focusChanged_ = shell_.focusChanged.add([this](std::uint64_t) { reading_.reset(); });
    monitorsChanged_ = shell_.monitorsChanged.add([this] { markStale(); });
}

void GnomeWindowList::markStale() {
    reading_.reset();
    // A window dragged by the mouse moves every frame; one notification per loop turn.
    if (isNotifyPosted_) return;
    isNotifyPosted_ = true;
    queue_.post(lifetime_.guard([this] {
        // Cleared before the watchers run, so a change that arrives during notify() posts a fresh
        // notice.
        isNotifyPosted_ = false;
        placeWatchers_.notify();
    }));
}

// The pointer leads into reading_ and holds only until the next change drops it. A failure caches
// nothing, so the following call asks the shell again.
const GnomeWindows* GnomeWindowList::reading() {
    if (reading_) return &*reading_;
    if (shell_.isLost()) return nullptr;
    const auto text = shell_.windows();
    if (!text) return nullptr;
    auto parsed = parseWindows(*text, displays_.origin());
    if (!parsed) return nullptr;
    reading_ = std::move(*parsed);
    return &*reading_;
}

std::optional<std::vector<WindowRecord>> GnomeWindowList::listWindows() {
    const GnomeWindows* r = reading();
    if (r == nullptr) return std::nullopt;
    return r->windows;
}

std::optional<WindowRecord> GnomeWindowList::readWindow(std::uint32_t id) {
    const GnomeWindows* r = reading();
    if (r == nullptr) return std::nullopt;
    for (const auto& window : r->windows) {
        if (window.id == id) return window;
    }
    return std::nullopt;
}

std::int32_t GnomeWindowList::ownProcessId() {
    return static_cast<std::int32_t>(::getpid());
}

Registration GnomeWindowList::watchPlaces(std::function<void()> onChange) {
    return placeWatchers_.add(std::move(onChange));
}

GnomeFrontmostApplication::GnomeFrontmostApplication(GnomeShell& shell, GnomeWindowList& windows,
                                                     NotificationDispatcher& workspace)
    : windows_(windows), workspace_(workspace) {
    // The list registered its own focus observer earlier, in its constructor; readFront() depends
    // on that one having dropped the old reading.
    focusChanged_ = shell.focusChanged.add([this](std::uint64_t) { onFocusChanged(); });
    last_ = readFront();
}

FrontWindow GnomeFrontmostApplication::readFront() {
    const GnomeWindows* reading = windows_.reading();
    if (reading == nullptr) return {};
    return frontOf(reading->windows, reading->focused);
}

std::optional<RunningApplication> GnomeFrontmostApplication::frontmostApplication() {
    return readFront().application;
}

void GnomeFrontmostApplication::onFocusChanged() {
    const FrontWindow previous = last_;
    last_ = readFront();
    announceFrontChange(previous, last_, workspace_);
}

}  // namespace halterby::gnome
