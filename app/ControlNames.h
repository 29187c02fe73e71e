#pragma once

// The names of Halterby's D-Bus interface, shared by the program that serves it and by
// halterbyctl. data/org.halterby.Halterby1.xml describes the interface itself.

namespace halterby::control {

inline constexpr const char* busName = "org.halterby.Halterby";
inline constexpr const char* objectPath = "/org/halterby/Halterby";
inline constexpr const char* interfaceName = "org.halterby.Halterby1";

/// The errors a method answers with when it refuses; each message says why.
namespace error {
inline constexpr const char* unknownWindow = "org.halterby.Halterby1.Error.UnknownWindow";
inline constexpr const char* regionTooSmall = "org.halterby.Halterby1.Error.RegionTooSmall";
inline constexpr const char* regionOffScreen = "org.halterby.Halterby1.Error.RegionOffScreen";
inline constexpr const char* unknownDisplay = "org.halterby.Halterby1.Error.UnknownDisplay";
inline constexpr const char* ambiguousDisplay = "org.halterby.Halterby1.Error.AmbiguousDisplay";
inline constexpr const char* unknownProfile = "org.halterby.Halterby1.Error.UnknownProfile";
inline constexpr const char* cannotHoldPointer = "org.halterby.Halterby1.Error.CannotHoldPointer";
}  // namespace error

}  // namespace halterby::control
