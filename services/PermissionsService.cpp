#include "services/PermissionsService.h"

namespace halterby {

namespace {

// Stores the new value (announcing only a real change) and reports a grant after the store.
void storeWithGrantCallback(Observable<bool>& flag, bool granted, const std::function<void()>& onGranted) {
    // Read before set() overwrites it, since the callback depends on the old value.
    const bool wasGranted = flag.get();
    flag.set(granted);
    if (!wasGranted && granted && onGranted) onGranted();
}

}  // namespace

void PermissionsService::startMonitoring() {
    // The poll runs on a turn of its own; posting from it would cost another pass of the loop.
    timer_ = queue_.repeatEvery(pollInterval, lifetime_.guard([this] { refresh(); }));
    refresh();
}

void PermissionsService::promptForAccessibility() {
    permissions_.enablePointerHolding();
    refresh();
}

void PermissionsService::refresh() {
    // The Accessibility callback finishes before Screen Recording is read, so it may still see the
    // older Screen Recording flag.
    storeWithGrantCallback(accessibilityGranted, permissions_.isAccessibilityTrusted(),
                           onAccessibilityGranted);
    storeWithGrantCallback(screenRecordingGranted, permissions_.isScreenCaptureGranted(),
                           onScreenRecordingGranted);
}

}  // namespace halterby
