#pragma once

// Whether Halterby holds Accessibility (needed for the event tap) and Screen Recording (only
// for thumbnails). Polls both every 1.5 seconds once started and calls a callback each time
// one turns from missing to granted.

#include <functional>
#include <optional>

#include "model/Observable.h"
#include "platform/LifetimeToken.h"
#include "platform/MainQueue.h"
#include "platform/SystemPermissions.h"

namespace halterby {

class PermissionsService {
public:
    static constexpr Seconds pollInterval{1.5};

    /// Reads both permissions from the system; no callback runs for these first values.
    PermissionsService(SystemPermissions& permissions, MainQueue& queue)
        : accessibilityGranted(permissions.isAccessibilityTrusted()),
          screenRecordingGranted(permissions.isScreenCaptureGranted()),
          permissions_(permissions),
          queue_(queue) {}
    PermissionsService(const PermissionsService&) = delete;
    PermissionsService& operator=(const PermissionsService&) = delete;

    /// Starts (or restarts) the poll and refreshes at once. The poll never stops by itself.
    void startMonitoring();
    /// Asks the desktop to switch on what holds the pointer, where it can be asked, then
    /// refreshes. Screen Recording has nobody to ask on any desktop Halterby runs on.
    void promptForAccessibility();
    /// Whether a prompt can change anything in this session; where it cannot, none is offered.
    [[nodiscard]] bool canPromptForAccessibility() const { return permissions_.canEnablePointerHolding(); }
    /// Why Accessibility is missing right now, for telling the user; nullopt while granted or
    /// where the system does not say.
    [[nodiscard]] std::optional<AccessibilityRefusal> accessibilityRefusal() const {
        return permissions_.accessibilityRefusal();
    }
    /// How this session holds the pointer, for telling the user; nullopt for X11's barriers.
    [[nodiscard]] std::optional<std::string> pointerHoldingDescription() const {
        return permissions_.pointerHoldingDescription();
    }
    /// Why this session gives no window pictures, for telling the user; nullopt for X11.
    [[nodiscard]] std::optional<std::string> screenCaptureDescription() const {
        return permissions_.screenCaptureDescription();
    }
    /// Re-reads both permissions (Accessibility first); each that turned from missing to
    /// granted calls its callback after the new value is stored.
    void refresh();

    Observable<bool> accessibilityGranted;
    Observable<bool> screenRecordingGranted;
    std::function<void()> onAccessibilityGranted;
    std::function<void()> onScreenRecordingGranted;

private:
    SystemPermissions& permissions_;
    MainQueue& queue_;
    WorkHandle timer_;
    LifetimeToken lifetime_;
};

}  // namespace halterby
