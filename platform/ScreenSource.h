#pragma once

// The monitors as the desktop arranges them, in global space.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/GeometryTypes.h"

namespace halterby {

struct ScreenInfo {
    Rect frame;                   // global space: the primary's top-left corner is (0, 0)
    std::uint32_t displayId = 0;  // "NSScreenNumber"
    std::string localizedName;    // the name the desktop shows for the monitor
    std::string ownName{};        // the monitor's own name where it has one (a RandR monitor's)
    std::string connector{};      // where it is plugged in ("DP-1"), when the desktop tells
    friend bool operator==(const ScreenInfo&, const ScreenInfo&) = default;
};

class ScreenSource {
public:
    virtual ~ScreenSource() = default;
    /// Every screen, the primary first. Read afresh on every call.
    [[nodiscard]] virtual std::vector<ScreenInfo> screens() const = 0;
    /// The screen the desktop considers current, if any.
    [[nodiscard]] virtual std::optional<ScreenInfo> mainScreen() const = 0;
};

}  // namespace halterby
