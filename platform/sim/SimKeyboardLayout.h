#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/KeyboardLayout.h"

namespace halterby::sim {

/// A keyboard layout given as a table from macOS virtual key code to the text the key types.
/// Keys missing from the table, and those mapped to an empty text (dead keys), type nothing.
class SimKeyboardLayout final : public KeyboardLayout {
public:
    SimKeyboardLayout() = default;
    explicit SimKeyboardLayout(std::map<std::uint16_t, std::string> table) : keys(std::move(table)) {}

    /// The US layout's letters, digits and punctuation, plus the texts Return, Tab, Space,
    /// Delete and Escape type.
    [[nodiscard]] static SimKeyboardLayout usQwerty();

    [[nodiscard]] std::optional<std::string> translate(std::uint16_t keyCode) const override {
        ++translations;
        const auto found = keys.find(keyCode);
        if (found == keys.end() || found->second.empty()) return std::nullopt;
        return found->second;
    }

    /// Like X, the simulated desktop names a key in its key events by its virtual key code
    /// shifted by 8; codes beyond the 128 virtual key codes name nothing.
    static constexpr std::uint32_t scanCodeOffset = 8;
    [[nodiscard]] std::optional<std::uint32_t> keyCodeForScanCode(
        std::uint32_t nativeScanCode) const override {
        if (nativeScanCode < scanCodeOffset || nativeScanCode >= scanCodeOffset + 128) return std::nullopt;
        return nativeScanCode - scanCodeOffset;
    }

    std::map<std::uint16_t, std::string> keys;
    mutable int translations = 0;  // how often the layout was asked
};

}  // namespace halterby::sim
