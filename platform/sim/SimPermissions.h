#pragma once

#include "platform/SystemPermissions.h"

namespace halterby::sim {

/// Permissions the test grants and revokes; a prompt or request grants when the test says the
/// user will agree.
class SimPermissions final : public SystemPermissions {
public:
    [[nodiscard]] bool isAccessibilityTrusted() override { return accessibility; }
    void promptForAccessibility() override {
        ++accessibilityPrompts;
        if (userAgrees) accessibility = true;
    }
    [[nodiscard]] bool isScreenCaptureGranted() override { return screenCapture; }
    void requestScreenCaptureAccess() override {
        ++screenCaptureRequests;
        if (userAgrees) screenCapture = true;
    }

    bool accessibility = false;
    bool screenCapture = false;
    bool userAgrees = false;
    int accessibilityPrompts = 0;
    int screenCaptureRequests = 0;
};

}  // namespace halterby::sim
