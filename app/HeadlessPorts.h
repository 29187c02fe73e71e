#pragma once

// What the program uses where the session offers nothing: no X display (or a Wayland session),
// so no windows, displays, hotkeys or thumbnails. Each answers "nothing" the way the services
// expect, so the program still starts, says why it cannot confine, and stops cleanly.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/DisplaySource.h"
#include "platform/FrontmostApplicationSource.h"
#include "platform/HotkeyRegistrar.h"
#include "platform/KeyboardLayout.h"
#include "platform/MainQueue.h"
#include "platform/ScreenSource.h"
#include "platform/SystemPermissions.h"
#include "platform/WindowCapture.h"
#include "platform/WindowListSource.h"

namespace halterby::app {

class NoWindowList final : public WindowListSource {
public:
    std::optional<std::vector<WindowRecord>> listWindows() override { return std::nullopt; }
    std::optional<WindowRecord> readWindow(std::uint32_t) override { return std::nullopt; }
    std::int32_t ownProcessId() override;
};

class NoFrontmostApplication final : public FrontmostApplicationSource {
public:
    std::optional<RunningApplication> frontmostApplication() override { return std::nullopt; }
};

class NoDisplays final : public DisplaySource {
public:
    /// Any non-zero error: the list cannot be read.
    DisplayListResult onlineDisplayList(std::span<std::uint32_t>) override { return {1001, 0}; }
    Rect displayBounds(std::uint32_t) override { return {}; }
    std::optional<DisplayUuid> displayUuid(std::uint32_t) override { return std::nullopt; }
};

class NoScreens final : public ScreenSource {
public:
    std::vector<ScreenInfo> screens() const override { return {}; }
    std::optional<ScreenInfo> mainScreen() const override { return std::nullopt; }
};

/// Hotkeys need an X server to grab keys on.
class NoHotkeys final : public HotkeyRegistrar {
public:
    /// The status a registration gets: no display to grab keys on.
    static constexpr std::int32_t noDisplayStatus = -1;
    std::int32_t installPressHandler(PressHandler) override { return 0; }
    HotkeyRegistration registerHotkey(std::uint32_t, std::uint32_t, HotkeyIdentifier, HotkeyReach) override {
        return {noDisplayStatus, std::nullopt};
    }
    void unregisterHotkey(HotkeyRef) override {}
};

class NoKeyboardLayout final : public KeyboardLayout {
public:
    std::optional<std::string> translate(std::uint16_t) const override { return std::nullopt; }
    std::optional<std::uint32_t> keyCodeForScanCode(std::uint32_t) const override { return std::nullopt; }
};

/// A session where the pointer cannot be held, for a stated reason.
class RefusingPermissions final : public SystemPermissions {
public:
    explicit RefusingPermissions(AccessibilityRefusal refusal) : refusal_(std::move(refusal)) {}
    bool isAccessibilityTrusted() override { return false; }
    std::optional<AccessibilityRefusal> accessibilityRefusal() override { return refusal_; }
    bool isScreenCaptureGranted() override { return false; }

private:
    AccessibilityRefusal refusal_;
};

/// Nothing to capture; answers on a later turn of the main queue, as a real capture would.
class NoWindowCapture final : public WindowCapture {
public:
    explicit NoWindowCapture(MainQueue& queue) : queue_(queue) {}
    void shareableWindows(ContentCompletion completion) override;
    void captureWindow(std::uint32_t, int, int, ImageCompletion completion) override;

private:
    MainQueue& queue_;
};

}  // namespace halterby::app
