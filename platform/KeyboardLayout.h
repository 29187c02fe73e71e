#pragma once

// The user's current keyboard layout, asked what a key types.

#include <cstdint>
#include <optional>
#include <string>

namespace halterby {

class KeyboardLayout {
public:
    virtual ~KeyboardLayout() = default;

    /// The text (UTF-8) that the key with this macOS virtual key code types with no modifier
    /// held; absent for a dead key, a key the layout does not know, or when the layout cannot
    /// be read.
    [[nodiscard]] virtual std::optional<std::string> translate(std::uint16_t keyCode) const = 0;
};

}  // namespace halterby
