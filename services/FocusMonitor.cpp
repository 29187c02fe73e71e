#include "services/FocusMonitor.h"

namespace halterby {

namespace {

// Stores `value` when it differs; tells whether it did.
template <typename T>
bool storeIfDifferent(Observable<T>& field, T value) {
    if (field.get() == value) return false;
    field.set(std::move(value));
    return true;
}

}  // namespace

void FocusMonitor::start() {
    stop();
    // The notification callout is no place to do work; the refresh runs on a later turn.
    const auto trigger = lifetime_.guard([this] { scheduleRefresh(); });
    observers_.push_back(workspace_.addObserver(SystemEvent::applicationActivated, trigger));
    observers_.push_back(workspace_.addObserver(SystemEvent::applicationDeactivated, trigger));
    // The poll already runs on a turn of its own: posting from it would cost the idle program a
    // second pass of the loop at every wake-up.
    timer_ = queue_.repeatEvery(applications_.announcesChanges() ? safetyPollInterval : pollInterval,
                                lifetime_.guard([this] { refresh(); }));
    refresh();
}

void FocusMonitor::stop() {
    observers_.clear();
    timer_.cancel();
}

void FocusMonitor::scheduleRefresh() {
    // Guarded a second time because the monitor may be destroyed after the trigger ran but before
    // its posted work does.
    queue_.post(lifetime_.guard([this] { refresh(); }));
}

void FocusMonitor::refresh() {
    const auto application = applications_.frontmostApplication();
    bool changed = false;
    changed |= storeIfDifferent(frontmostPID, application ? std::optional(application->processIdentifier)
                                                          : std::optional<std::int32_t>());
    changed |= storeIfDifferent(frontmostBundleID,
                                application ? application->bundleIdentifier : std::optional<std::string>());
    const auto window = windowService_.frontmostWindow();
    frontmostWindow_ = window;
    changed |= storeIfDifferent(frontmostWindowID,
                                window ? std::optional(window->id) : std::optional<std::uint32_t>());
    if (changed && onChange) onChange();
}

}  // namespace halterby
