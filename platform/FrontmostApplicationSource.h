#pragma once

// The application the desktop considers in front.

#include <cstdint>
#include <optional>
#include <string>

namespace halterby {

struct RunningApplication {
    std::int32_t processIdentifier = 0;
    std::optional<std::string> bundleIdentifier;  // absent when the application has none
    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

class FrontmostApplicationSource {
public:
    virtual ~FrontmostApplicationSource() = default;
    /// The frontmost application, read afresh; nullopt when there is none.
    [[nodiscard]] virtual std::optional<RunningApplication> frontmostApplication() = 0;
    /// True while every change of the active window is announced in the workspace notification
    /// centre as it happens (the window manager tells it), so that polling for it is only a
    /// safety net.
    [[nodiscard]] virtual bool announcesChanges() const { return false; }
};

}  // namespace halterby
