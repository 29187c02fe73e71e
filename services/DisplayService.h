#pragma once

// The online displays with their stable UUID text, a readable name and their frame. Nothing is
// cached: a display attached or removed shows up or disappears at the next call.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/DisplayInfo.h"
#include "platform/DisplaySource.h"
#include "platform/ScreenSource.h"

namespace halterby {

class DisplayService {
public:
    DisplayService(DisplaySource& displays, const ScreenSource& screens)
        : displays_(displays), screens_(screens) {}

    /// One record per online display, in the system's order; empty when the query fails.
    [[nodiscard]] std::vector<DisplayInfo> enumerate() const;
    /// The first display whose UUID text equals `uuid` exactly (case-sensitive).
    [[nodiscard]] std::optional<DisplayInfo> resolve(std::string_view uuid) const;
    /// The display's UUID in upper-case 8-4-4-4-12 form, or its decimal id when it has none.
    [[nodiscard]] std::string uuid(std::uint32_t displayId) const;
    /// The name of the screen showing the display, or "Display " and its id when none does.
    [[nodiscard]] std::string displayName(std::uint32_t displayId) const;

    /// Calls `onChange` when the monitors may have changed (see DisplaySource::watchChanges).
    [[nodiscard]] Registration watchChanges(std::function<void()> onChange) const {
        return displays_.watchChanges(std::move(onChange));
    }

    /// The canonical text of a UUID: 32 upper-case hexadecimal digits grouped 8-4-4-4-12.
    [[nodiscard]] static std::string uuidText(const DisplayUuid& uuid);

private:
    DisplaySource& displays_;
    const ScreenSource& screens_;
};

}  // namespace halterby
