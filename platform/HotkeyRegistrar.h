#pragma once

// System-wide key combinations: registering one makes its presses come to us and keeps them
// from the application in front. A combination another program holds can still be watched:
// its presses then come to us and reach that program too.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace halterby {

/// What a registration is known by: the number its presses come with.
struct HotkeyIdentifier {
    std::uint32_t id = 0;
    friend bool operator==(const HotkeyIdentifier&, const HotkeyIdentifier&) = default;
};

/// One press as the system reports it. `status` is non-zero when the identifier could not be
/// read from the press; `identifier` is then meaningless.
struct HotkeyPress {
    std::int32_t status = 0;
    HotkeyIdentifier identifier;
};

using HotkeyRef = std::uint64_t;

/// The status of a registration refused because the combination is held already, by another
/// program or by an earlier registration of ours.
inline constexpr std::int32_t hotkeyTakenStatus = -9878;

/// Whom a registered combination's presses go to when it is not ours alone.
enum class HotkeyReach : std::uint8_t {
    /// Ours alone or not at all: a combination held elsewhere is refused, and while another
    /// program holds the whole keyboard its presses go to that program only.
    exclusive,
    /// Also heard when another program holds the combination or the whole keyboard; the press
    /// then reaches that program as well.
    evenWhenTaken,
};

/// The outcome of one registration: status 0 and a reference on success. A registration asked
/// for with `HotkeyReach::evenWhenTaken` may come back with `hotkeyTakenStatus` and a
/// reference: the combination is not ours alone, but its presses come all the same, and the
/// reference unregisters it like any other.
struct HotkeyRegistration {
    std::int32_t status = 0;
    std::optional<HotkeyRef> ref;
    /// Why the combination is not ours alone, in the desktop's own terms ("X error BadAccess:
    /// another client grabbed it"); empty where the backend has nothing to add to the status.
    std::string reason{};
};

class HotkeyRegistrar {
public:
    /// Answers a press: true when it was taken (its role runs), false when it is nobody's.
    using PressHandler = std::function<bool(const HotkeyPress&)>;
    virtual ~HotkeyRegistrar() = default;

    /// Installs the one handler for presses of registered combinations; gives a status, 0 on success.
    virtual std::int32_t installPressHandler(PressHandler handler) = 0;
    /// Registers a key (macOS virtual key code) with hotkey modifier bits.
    virtual HotkeyRegistration registerHotkey(std::uint32_t keyCode, std::uint32_t modifiers,
                                              HotkeyIdentifier identifier, HotkeyReach reach) = 0;
    virtual void unregisterHotkey(HotkeyRef ref) = 0;
};

}  // namespace halterby
