#pragma once

// sway confines a pointer by mapping its input devices to a region of the layout
// (`input type:pointer map_to_region X Y W H`), which overwrites whatever mapping the user's
// configuration gave them. The IPC can report neither a device's mapping nor the pointer, so
// what to put back is read from the configuration sway loaded (get_config) and the devices it
// has (get_inputs). Pure functions, so the bookkeeping can be tested without a compositor.
//
// Setting a mapping on a device type also writes it into every per-device configuration of
// that type (sway merges a type's settings onto them), so putting things back means: each
// confined type gets its configured mapping (or none, `map_to_output *`), then each device
// the configuration maps on its own gets its own mapping again.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/GeometryTypes.h"

namespace halterby::sway {

/// Where an input configuration sends a pointer's motion.
struct PointerMapping {
    enum class Kind : std::uint8_t { everywhere, output, region };
    Kind kind = Kind::everywhere;
    std::string output;                    // for `output`
    std::array<std::int64_t, 4> region{};  // x, y, width, height for `region`
    friend bool operator==(const PointerMapping&, const PointerMapping&) = default;
};

/// The device types Halterby confines: mice and the like, and touchpads, which sway types
/// apart. Tablets are left alone: a region mapping would scale their surface, not clamp it.
inline constexpr std::array<std::string_view, 2> kConfinedDeviceTypes{"pointer", "touchpad"};

/// The mapping the configuration gives each input identifier ("type:pointer", "*" or a
/// device's identifier) that it maps at all: the last `map_to_output` or `map_to_region` said
/// for it, on one line or inside an `input … { }` block. Variables set with `set` are expanded.
[[nodiscard]] std::map<std::string, PointerMapping> parseConfiguredMappings(std::string_view configText);

/// One input device as get_inputs lists it.
struct InputDevice {
    std::string identifier;
    std::string type;
    friend bool operator==(const InputDevice&, const InputDevice&) = default;
};
[[nodiscard]] std::vector<InputDevice> parseInputs(const nlohmann::json& reply);

/// The commands that confine every pointer and touchpad to `layoutRect` (layout coordinates,
/// rounded to whole pixels); nullopt when the rectangle is not a finite, non-empty area that
/// sway can take.
[[nodiscard]] std::optional<std::string> confineCommands(const Rect& layoutRect);

/// The commands that put back what the configuration says, and the identifiers or output
/// names it holds that are no safe part of a command (left out, for the caller to log).
struct RestorePlan {
    std::string commands;
    std::vector<std::string> refused;
};
[[nodiscard]] RestorePlan restoreCommands(const std::map<std::string, PointerMapping>& configured,
                                          const std::vector<InputDevice>& devices);

/// True when `word` can stand in a sway command unquoted and mean only itself: letters,
/// digits and _ - . : / + * only.
[[nodiscard]] bool isPlainWord(std::string_view word);

}  // namespace halterby::sway
