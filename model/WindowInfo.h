#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "model/Hashing.h"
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
    std::int64_t layer = 0;  // 0 normal, 3 kept above, 100 full screen
    bool isOnScreen = false;

    friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
};

}  // namespace halterby

template <>
struct std::hash<halterby::WindowInfo> {
    std::size_t operator()(const halterby::WindowInfo& window) const {
        std::size_t seed = 0;
        halterby::hashInto(seed, window.id);
        halterby::hashInto(seed, window.appName);
        halterby::hashInto(seed, window.title);
        for (const double edge :
             {window.bounds.x, window.bounds.y, window.bounds.width, window.bounds.height}) {
            halterby::hashInto(seed, edge);
        }
        halterby::hashInto(seed, window.pid);
        halterby::hashInto(seed, window.bundleIdentifier);
        halterby::hashInto(seed, window.layer);
        halterby::hashInto(seed, window.isOnScreen);
        return seed;
    }
};
