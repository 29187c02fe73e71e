/*
 * Keeps the latest parsed window tree and answers window and front-application queries from it.
 * Events mark the tree stale at once, while place watchers are told later through the main queue;
 * the next query then asks sway again. The front-application part reads through the same window
 * list, compares the front before and after a focus event, and announces the difference.
 */
#include "platform/sway/SwayWindowList.h"

#include <unistd.h>

namespace halterby::sway {

SwayWindowList::SwayWindowList(SwayConnection& connection, SwayDisplays& displays, MainQueue& queue,
                               std::chrono::milliseconds readingLifetime)
    : connection_(connection), displays_(displays), queue_(queue), readingLifetime_(readingLifetime) {
    connection_.addEventHandler(lifetime_.guard([this](std::uint32_t type, const nlohmann::json&) {
        if (type == eventtype::window || type == eventtype::workspace || type == eventtype::output)
            markStale();
    }));
}

void SwayWindowList::markStale() {
    // Set at once, not in the posted task, so a query made before the queue runs already fetches a
    // new tree.
    isStale_ = true;
    // A burst of events (a new window re-tiles the whole workspace) makes one notification.
    if (isNotifyPosted_) return;
    isNotifyPosted_ = true;
    queue_.post(lifetime_.guard([this] {
        // Cleared before notifying, so a change that arrives while watchers run posts another
        // notification.
        isNotifyPosted_ = false;
        placeWatchers_.notify();
    }));
}

const SwayTreeReading* SwayWindowList::reading(bool fresh) {
    const auto now = std::chrono::steady_clock::now();
    // Without events nothing would mark the reading stale, so it is then not reused at any age.
    // The returned pointer refers to `reading_`, whose contents the next fetch replaces; callers
    // should copy what they keep.
    if (!fresh && !isStale_ && connection_.hasEvents() && reading_ && now - readAt_ < readingLifetime_)
        return &*reading_;
    if (connection_.isLost()) return nullptr;
    const auto tree = connection_.request(MessageType::getTree);
    if (!tree) return nullptr;
    SwayTreeReading next = parseTree(*tree, displays_.origin());
    // sway says nothing of a resize or of a floating window dragged by the mouse; a reading
    // that finds a place changed tells the watchers instead.
    if (reading_ && !isStale_) {
        bool moved = false;
        for (const auto& window : next.windows) {
            for (const auto& before : reading_->windows) {
                if (before.id == window.id && before.bounds != window.bounds) moved = true;
            }
        }
        if (moved) markStale();
    }
    reading_ = std::move(next);
    readAt_ = now;
    // Has to follow markStale above, which sets the flag again although the tree just stored is
    // current.
    isStale_ = false;
    return &*reading_;
}

std::optional<std::vector<WindowRecord>> SwayWindowList::listWindows() {
    const SwayTreeReading* r = reading();
    if (r == nullptr) return std::nullopt;
    return r->windows;
}

std::optional<WindowRecord> SwayWindowList::readWindow(std::uint32_t id) {
    const SwayTreeReading* r = reading(true);
    if (r == nullptr) return std::nullopt;
    for (const auto& window : r->windows) {
        if (window.id == id) return window;
    }
    return std::nullopt;
}

std::int32_t SwayWindowList::ownProcessId() {
    return static_cast<std::int32_t>(::getpid());
}

Registration SwayWindowList::watchPlaces(std::function<void()> onChange) {
    return placeWatchers_.add(std::move(onChange));
}

SwayFrontmostApplication::SwayFrontmostApplication(SwayConnection& connection, SwayWindowList& windows,
                                                   NotificationDispatcher& workspace)
    : connection_(connection), windows_(windows), workspace_(workspace) {
    connection_.addEventHandler(lifetime_.guard([this](std::uint32_t type, const nlohmann::json& event) {
        const auto change = stringField(event, "change");
        // An event without a readable `change` compares unequal to all of these and is ignored.
        const bool focusMoved =
            (type == eventtype::window && (change == "focus" || change == "close" || change == "new")) ||
            (type == eventtype::workspace && change == "focus");
        if (focusMoved) onFocusChanged();
    }));
    // Gives the first focus event a front to be compared with; nothing is announced for this
    // initial reading.
    last_ = readFront();
}

FrontWindow SwayFrontmostApplication::readFront() {
    // Forces a fetch, so the result does not depend on whether the window list has already seen
    // the event and marked its reading stale.
    const SwayTreeReading* reading = windows_.reading(true);
    if (reading == nullptr) return {};
    return frontOf(reading->windows, reading->focused);
}

std::optional<RunningApplication> SwayFrontmostApplication::frontmostApplication() {
    // While sway tells of every focus change the last reading is current.
    if (connection_.hasEvents()) return last_.application;
    return readFront().application;
}

void SwayFrontmostApplication::onFocusChanged() {
    const FrontWindow previous = last_;
    last_ = readFront();
    announceFrontChange(previous, last_, workspace_);
}

}  // namespace halterby::sway
