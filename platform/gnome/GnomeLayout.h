#pragma once

// Reading the extension's JSON answers into the ports' records. The shell speaks in stage
// coordinates, whose (0, 0) is the top-left of the bounding box of all monitors; Halterby's
// global space puts the primary monitor's top-left at (0, 0), so every rectangle is moved by
// the primary's stage position (the origin). Anything malformed is dropped, never guessed at.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/GeometryTypes.h"
#include "platform/WindowListSource.h"

namespace halterby::gnome {

struct GnomeMonitor {
    std::uint32_t index = 0;
    Rect rect;  // stage coordinates
    double scale = 1;
    bool isPrimary = false;
    std::string connector;
    std::string vendor;
    std::string product;
    std::string serial;
    friend bool operator==(const GnomeMonitor&, const GnomeMonitor&) = default;
};

/// The monitors, primary first; nullopt when the text is not a list of monitors.
[[nodiscard]] std::optional<std::vector<GnomeMonitor>> parseMonitors(std::string_view json);
/// Where global space's (0, 0) lies in stage coordinates: the primary monitor's top-left.
[[nodiscard]] Point stageOrigin(const std::vector<GnomeMonitor>& monitors);

struct GnomeWindows {
    std::vector<WindowRecord> windows;  // front to back, global space
    std::optional<std::uint32_t> focused;
    /// Per listed window, whether it runs under Xwayland (same order as `windows`).
    std::vector<bool> isXwayland;
};

/// The windows, front to back, in global space; nullopt when the text is not a list. Entries
/// lacking an id are skipped.
[[nodiscard]] std::optional<GnomeWindows> parseWindows(std::string_view json, Point origin);

}  // namespace halterby::gnome
