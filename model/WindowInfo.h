#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/GeometryTypes.h"

namespace halterby {

/// One window as listed. Compared over all fields; identified by `id`.
struct WindowInfo {
    std::uint32_t id = 0;
    std::string appName;
    std::string title;  // empty when the window has none
    Rect bounds;        // global space
    std::int32_t pid = 0;
    std::optional<std::string> bundleIdentifier;
    std::int64_t layer = 0;  // never negative in a listed record
    bool isOnScreen = false;

    friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
};

}  // namespace halterby
