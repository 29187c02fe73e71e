#pragma once

#include <optional>

#include "platform/SystemPermissions.h"

namespace halterby::sim {

/// Permissions the test grants and revokes; asking the desktop to hold the pointer grants
/// Accessibility when the test says the user will agree.
class SimPermissions final : public SystemPermissions {
public:
    [[nodiscard]] bool isAccessibilityTrusted() override { return accessibility; }
    [[nodiscard]] std::optional<AccessibilityRefusal> accessibilityRefusal() override {
        return accessibility ? std::nullopt : refusal;
    }
    [[nodiscard]] bool isScreenCaptureGranted() override { return screenCapture; }

    [[nodiscard]] bool canEnablePointerHolding() override { return canPrompt; }
    void enablePointerHolding() override {
        ++accessibilityPrompts;
        if (userAgrees) accessibility = true;
    }

    bool accessibility = false;
    bool screenCapture = false;
    bool userAgrees = false;
    bool canPrompt = true;
    int accessibilityPrompts = 0;
    std::optional<AccessibilityRefusal> refusal;
};

}  // namespace halterby::sim
