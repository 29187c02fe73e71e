#pragma once

// Modifier bits of a tapped event's flags. The engine tests them on every event; the hotkey
// model maps them to hotkey modifiers and names the hold-to-release modifier by them.

#include <cstdint>

namespace halterby::eventflag {
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;
inline constexpr std::uint64_t command = 0x100000;
}  // namespace halterby::eventflag
