#pragma once

#include <optional>
#include <string>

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
    [[nodiscard]] std::optional<AccessibilityRefusal> accessibilityRefusal() override {
        return accessibility ? std::nullopt : refusal;
    }
    [[nodiscard]] bool isScreenCaptureGranted() override { return screenCapture; }
    void requestScreenCaptureAccess() override {
        ++screenCaptureRequests;
        if (userAgrees) screenCapture = true;
    }

    [[nodiscard]] bool canPromptForAccessibility() override { return canPrompt; }
    [[nodiscard]] bool canRequestScreenCaptureAccess() override { return canPrompt; }

    [[nodiscard]] std::optional<std::string> accessibilitySettingsUrl() override { return accessibilityUrl; }
    [[nodiscard]] std::optional<std::string> screenRecordingSettingsUrl() override {
        return screenRecordingUrl;
    }

    bool accessibility = false;
    bool screenCapture = false;
    bool userAgrees = false;
    bool canPrompt = true;
    int accessibilityPrompts = 0;
    int screenCaptureRequests = 0;
    std::optional<AccessibilityRefusal> refusal;
    std::optional<std::string> accessibilityUrl;
    std::optional<std::string> screenRecordingUrl;
};

}  // namespace halterby::sim
