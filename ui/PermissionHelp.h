#pragma once

// What to tell a user who asks how to get a permission: on X11 there is no settings pane, so
// the explanation says what this session lacks and what to change.

#include <optional>
#include <string>

#include "platform/SystemPermissions.h"

namespace halterby::ui {

enum class PermissionKind { accessibility, screenRecording };

struct PermissionHelp {
    std::string title;     // the dialog's title, the permission's name
    std::string headline;  // one line: what is (not) there
    std::string body;      // what it means and what to do
};

/// For Accessibility: what the tap's refusal means and how to get past it; when granted, how
/// the session holds the pointer (`holding`, X11's barriers when absent).
[[nodiscard]] PermissionHelp accessibilityHelp(bool granted,
                                               const std::optional<AccessibilityRefusal>& refusal,
                                               const std::optional<std::string>& holding = std::nullopt);
/// What Accessibility is for, as the Permissions tab and onboarding say it: required, and how
/// this session holds the pointer (`holding`, X11's barriers when absent).
[[nodiscard]] std::string accessibilityPurpose(const std::optional<std::string>& holding);
/// What a prompt came to: granted, or still not, with the session's reason when it gives one.
[[nodiscard]] std::string promptOutcome(bool granted, const std::optional<std::string>& reason);

/// For Screen Recording: whether window pictures can be captured, and what that needs.
/// `refusal`: the session's own reason, where it is not the X server's Composite extension.
[[nodiscard]] PermissionHelp screenRecordingHelp(bool granted,
                                                 const std::optional<std::string>& refusal = std::nullopt);

}  // namespace halterby::ui
