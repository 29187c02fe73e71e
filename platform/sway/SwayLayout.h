#pragma once

// What sway's get_outputs and get_tree replies say, as Halterby's plain types. Pure functions
// over the parsed JSON, so hostile or broken replies can be tested without a compositor: a
// field of the wrong type counts as missing, and a node that cannot be read is left out.
//
// Global space puts (0, 0) at the top-left corner of the primary output. sway has no primary
// output; the one whose corner is at the layout's origin stands in, else the first active one.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/GeometryTypes.h"
#include "platform/WindowListSource.h"

namespace halterby::sway {

/// One active output, as get_outputs reports it.
struct SwayOutput {
    std::uint32_t id = 0;
    std::string name;  // the connector, e.g. "DP-1"
    std::string make;
    std::string model;
    std::string serial;
    Rect rect;  // layout coordinates, logical pixels
    bool isFocused = false;
    friend bool operator==(const SwayOutput&, const SwayOutput&) = default;
};

/// The active outputs, the primary first, then in sway's order.
[[nodiscard]] std::vector<SwayOutput> parseOutputs(const nlohmann::json& reply);
/// The layout point global space calls (0, 0): the primary's corner; (0, 0) without outputs.
[[nodiscard]] Point globalOrigin(const std::vector<SwayOutput>& outputs);

/// The windows of a get_tree reply, front to back as far as sway tells: the focused window
/// first; then the shown workspace of each output, the output that last had the focus first:
/// fullscreen, then floating (topmost first), then tiled windows (most recently focused first);
/// then the windows of hidden workspaces; the scratchpad last. Bounds are the content area
/// (`window_rect` inside `rect`) in global space.
struct SwayTreeReading {
    std::vector<WindowRecord> windows;
    std::optional<std::uint32_t> focused;  // the focused window, none when a workspace has focus
};
[[nodiscard]] SwayTreeReading parseTree(const nlohmann::json& tree, Point origin);

}  // namespace halterby::sway
