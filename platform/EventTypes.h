#pragma once

// Type numbers of tapped events. The engine decides by them; a backend translates its own
// events into them.

#include <cstdint>

namespace halterby {

/// Event type numbers the tap speaks in.
namespace eventtype {
inline constexpr std::uint32_t leftMouseDown = 1;
inline constexpr std::uint32_t leftMouseUp = 2;
inline constexpr std::uint32_t rightMouseDown = 3;
inline constexpr std::uint32_t rightMouseUp = 4;
inline constexpr std::uint32_t mouseMoved = 5;
inline constexpr std::uint32_t leftMouseDragged = 6;
inline constexpr std::uint32_t rightMouseDragged = 7;
inline constexpr std::uint32_t keyDown = 10;
inline constexpr std::uint32_t otherMouseDown = 25;
inline constexpr std::uint32_t otherMouseUp = 26;
inline constexpr std::uint32_t otherMouseDragged = 27;
inline constexpr std::uint32_t tapDisabledByTimeout = 0xFFFFFFFE;
inline constexpr std::uint32_t tapDisabledByUserInput = 0xFFFFFFFF;
/// Not in any mask, like the two above: the hold-to-release keys were let go while confining,
/// and the tap is about to hold the pointer again; the event's location is the pointer. The
/// tap raises its own confinement only after the callback returned.
inline constexpr std::uint32_t holdToReleaseLetGo = 0xFFFFFFFD;
}  // namespace eventtype

}  // namespace halterby
