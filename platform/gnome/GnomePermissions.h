#pragma once

// The two permissions under GNOME Shell: the pointer can be held while Halterby's extension
// answers; windows cannot be captured (the shell offers no capture to other programs without
// a screen-cast portal prompt, which a window picker should not raise). GNOME Shell can be asked
// to switch the extension on.

#include "platform/SystemPermissions.h"
#include "platform/gnome/GnomeShell.h"

namespace halterby::gnome {

class GnomePermissions final : public SystemPermissions {
public:
    /// `absence`: why the extension did not answer when the program started, for as long as it
    /// has never answered.
    explicit GnomePermissions(GnomeShell& shell, std::string absence = {})
        : shell_(shell), absence_(std::move(absence)) {}

    [[nodiscard]] bool isAccessibilityTrusted() override { return !shell_.isLost(); }
    [[nodiscard]] std::optional<AccessibilityRefusal> accessibilityRefusal() override {
        if (!shell_.isLost()) return std::nullopt;
        return AccessibilityRefusal{AccessibilityRefusal::Kind::shellExtensionOff,
                                    shell_.isKWin() ? "Halterby's KWin plugin stopped answering"
                                    : shell_.hasAnswered() || absence_.empty()
                                        ? "Halterby's GNOME Shell extension stopped answering"
                                        : absence_};
    }
    /// GNOME Shell can be asked to switch the extension on; KWin has no such request.
    [[nodiscard]] bool canEnablePointerHolding() override { return !shell_.isKWin(); }
    void enablePointerHolding() override {
        if (shell_.isLost()) shell_.enableExtension();
    }
    [[nodiscard]] bool isScreenCaptureGranted() override { return false; }
    [[nodiscard]] std::optional<std::string> pointerHoldingDescription() override {
        if (shell_.isKWin())
            return "KWin, KDE Plasma's compositor, holds the pointer with an input filter of Halterby's KWin "
                   "plugin (" +
                   shell_.shellVersion() + "), which is running.";
        return "GNOME Shell holds the pointer with its own barriers, raised by Halterby's Shell extension "
               "(halterby@halterby.org), which is running.";
    }
    [[nodiscard]] std::optional<std::string> screenCaptureDescription() override {
        if (shell_.isKWin())
            return "KWin shows pictures of other windows only to itself and to screen casts you approve; "
                   "Halterby asks for none, so the window picker shows application names and icons instead.";
        return "GNOME Shell shows pictures of other windows only to itself and to screen casts you approve "
               "each time; Halterby asks for none, so the window picker shows application names and icons "
               "instead. Everything else works.";
    }

private:
    GnomeShell& shell_;
    std::string absence_;
};

}  // namespace halterby::gnome
