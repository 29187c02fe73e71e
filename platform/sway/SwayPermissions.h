#pragma once

// The two permissions under sway: the pointer can be held while sway answers on its socket;
// windows cannot be captured (sway offers no capture to an IPC client).

#include "platform/SystemPermissions.h"
#include "platform/sway/SwayConnection.h"

namespace halterby::sway {

class SwayPermissions final : public SystemPermissions {
public:
    explicit SwayPermissions(SwayConnection& connection) : connection_(connection) {}

    [[nodiscard]] bool isAccessibilityTrusted() override { return !connection_.isLost(); }
    [[nodiscard]] std::optional<AccessibilityRefusal> accessibilityRefusal() override {
        // Tests the same isLost() as isAccessibilityTrusted, so a refusal is given exactly when
        // that method returns false; the socket path tells the user which sway went silent.
        if (!connection_.isLost()) return std::nullopt;
        return AccessibilityRefusal{AccessibilityRefusal::Kind::noDisplay,
                                    "sway stopped answering at " + connection_.socketPath()};
    }
    [[nodiscard]] bool isScreenCaptureGranted() override { return false; }
    [[nodiscard]] std::optional<std::string> pointerHoldingDescription() override {
        return "sway holds the pointer itself: Halterby maps every pointer to the lock's rectangle over "
               "sway's IPC socket, and puts your own mapping back on release.";
    }
    [[nodiscard]] std::optional<std::string> screenCaptureDescription() override {
        return "sway shows pictures of other windows only through a screen cast you approve; Halterby asks "
               "for none, so the window picker shows application names and icons instead. Everything else "
               "works.";
    }

private:
    // Borrowed, not owned: the connection has to outlive this object.
    SwayConnection& connection_;
};

}  // namespace halterby::sway
