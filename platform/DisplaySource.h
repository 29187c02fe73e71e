#pragma once

// The online displays as the graphics system numbers them, with their frames and UUIDs.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "platform/GeometryTypes.h"
#include "platform/Registration.h"

namespace halterby {

/// A display's UUID as its sixteen bytes, in order.
using DisplayUuid = std::array<std::uint8_t, 16>;

/// What one display-list query gave: `error` is 0 on success.
struct DisplayListResult {
    std::int32_t error = 0;
    std::uint32_t count = 0;
};

class DisplaySource {
public:
    virtual ~DisplaySource() = default;

    /// With an empty span: counts the online displays. Otherwise writes up to `displays.size()`
    /// display ids into it and gives how many it wrote. The set may change between two calls.
    [[nodiscard]] virtual DisplayListResult onlineDisplayList(std::span<std::uint32_t> displays) = 0;
    /// The display's frame in global space.
    [[nodiscard]] virtual Rect displayBounds(std::uint32_t display) = 0;
    /// The display's UUID; nullopt when the system has none for it.
    [[nodiscard]] virtual std::optional<DisplayUuid> displayUuid(std::uint32_t display) = 0;
    /// Calls `onChange` when monitors may have come, gone, moved, been resized or another one
    /// made primary; a change may come as several calls. An empty registration where the
    /// system tells nothing: the displays are then only known when asked for.
    [[nodiscard]] virtual Registration watchChanges(std::function<void()> onChange) {
        (void)onChange;
        return {};
    }
};

}  // namespace halterby
