#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace halterby {

/// A 128-bit universally unique identifier.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    /// A new random (version 4) identifier.
    [[nodiscard]] static Uuid random();
    /// Reads the 36-character form 8-4-4-4-12 of hexadecimal digits in either case; absent for
    /// anything else.
    [[nodiscard]] static std::optional<Uuid> parse(std::string_view text);
    /// The 36-character form in upper case, e.g. "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
    [[nodiscard]] std::string string() const;

    friend bool operator==(const Uuid&, const Uuid&) = default;
};

}  // namespace halterby

template <>
struct std::hash<halterby::Uuid> {
    std::size_t operator()(const halterby::Uuid& uuid) const {
        std::size_t seed = 0;
        for (const std::uint8_t byte : uuid.bytes) seed = seed * 131 + byte;
        return seed;
    }
};
