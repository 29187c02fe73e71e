#pragma once

// Global hotkeys on X11: each combination is a passive key grab on the root window, taken
// also with NumLock and CapsLock held so that the lock keys do not disable it. A press of a
// grabbed combination is reported to us instead of the focused client. Key codes are virtual
// key codes, mapped by physical position; modifier bits are the hotkey bits (command = Super,
// option = Alt, control = Control, shift = Shift). Runs on a connection of its own.
//
// A grab does not help when another client grabbed the combination first (desktops that bind
// it themselves) or holds the whole keyboard (a game): the key events are that client's. A
// registration that is to be heard even then is also watched in XInput 2 raw key events,
// which reach every client that selects them whatever the grabs, with the modifiers taken from
// XKB state notifications.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <xcb/xcb.h>

#include "platform/HotkeyRegistrar.h"
#include "platform/MainQueue.h"
#include "platform/common/Log.h"
#include "platform/x11/X11Connection.h"

namespace halterby::x11 {

class X11HotkeyRegistrar final : public HotkeyRegistrar {
public:
    /// Another client holds the combination (the server answered BadAccess).
    static constexpr std::int32_t hotKeyExistsStatus = hotkeyTakenStatus;
    /// The key code names no key of this keyboard.
    static constexpr std::int32_t unknownKeyStatus = -50;
    /// No X server to grab keys on.
    static constexpr std::int32_t noServerStatus = -1;
    /// How long after the last keyboard mapping change the grabs are renewed.
    static constexpr Seconds regrabDelay{0.05};

    /// Opens its own connection to `display`; without one every registration fails with
    /// `noServerStatus`. `queue` debounces the renewal after mapping changes.
    X11HotkeyRegistrar(const std::string& display, MainQueue& queue, const Log& log);
    X11HotkeyRegistrar(const X11HotkeyRegistrar&) = delete;
    X11HotkeyRegistrar& operator=(const X11HotkeyRegistrar&) = delete;
    /// Releases every grab (closing the connection does).
    ~X11HotkeyRegistrar() override;

    std::int32_t installPressHandler(PressHandler handler) override;
    /// Grabs every lock-key variant of the combination, or none: status 0 and a reference, or
    /// `hotKeyExistsStatus` when a variant is taken (also by an earlier registration of ours),
    /// `unknownKeyStatus`, `noServerStatus`, or another X error code. With
    /// `HotkeyReach::evenWhenTaken` the combination is also watched in raw key events, where the
    /// server offers them (XInput 2.1 and XKB), and a combination another client holds gives
    /// `hotKeyExistsStatus` with a reference: watched, not grabbed. One physical press is
    /// reported once, however many ways it arrives.
    HotkeyRegistration registerHotkey(std::uint32_t keyCode, std::uint32_t modifiers,
                                      HotkeyIdentifier identifier, HotkeyReach reach) override;
    /// Releases every variant of the registration and stops watching it; an unknown reference
    /// is ignored.
    void unregisterHotkey(HotkeyRef ref) override;

    /// Runs before a press is handed on. The press came on this connection; what the desktop
    /// did just before it (a window made active) may still wait on another, to be read first.
    std::function<void()> beforePress;
    /// Told of each registration made, with its X key code and modifiers (lock keys left out),
    /// and with nothing when it ends.
    std::function<void(HotkeyIdentifier, std::optional<std::pair<std::uint8_t, std::uint16_t>>)>
        onKeysChanged;

    /// The modifier bit NumLock sets, as the server's modifier map says (0 when it has none).
    [[nodiscard]] std::uint16_t numLockMask() const { return numLockMask_; }
    /// The registrar's own connection; null without a server.
    [[nodiscard]] X11Connection* connection() const { return connection_.get(); }
    /// How often the grabs were renewed after mapping changes.
    [[nodiscard]] int regrabCount() const { return regrabCount_; }
    /// Auto-repeat presses of held combinations, which are not reported.
    [[nodiscard]] int repeatCount() const { return repeatCount_; }

private:
    struct Grab {
        xcb_keycode_t keycode = 0;
        std::uint16_t modifiers = 0;          // without the lock keys
        std::vector<std::uint16_t> variants;  // the modifier sets grabbed right now; none when refused
        HotkeyIdentifier identifier;
        bool isWatched = false;  // also heard in raw key events
    };

    void handleEvent(const xcb_generic_event_t& event);
    void onKeyPress(const xcb_key_press_event_t& event);
    void onRawKey(xcb_keycode_t keycode, xcb_timestamp_t time, bool pressed);
    /// Reports a press of the registration's key, unless this press was reported already or the
    /// key is held down since then.
    void report(const Grab& grab, xcb_keycode_t keycode, xcb_timestamp_t time);
    /// The modifiers that tell combinations apart: the lock keys left out.
    [[nodiscard]] std::uint16_t comboModifiers(std::uint16_t state) const;
    /// Selects raw key events of the master keyboards on the root, or drops them; false when
    /// the server refused.
    bool selectRawKeys(bool on);
    /// Drops raw key events when no registration is watched any longer.
    void stopWatchingIfUnneeded();
    void scheduleRegrab();
    void regrabAll();
    void readNumLockMask();
    [[nodiscard]] std::vector<std::uint16_t> variantsOf(std::uint16_t modifiers) const;
    /// Grabs each set of modifiers with the key, or none of them: 0, or the status of the
    /// first refusal.
    std::int32_t grabAll(xcb_keycode_t keycode, const std::vector<std::uint16_t>& variants);
    void ungrabAll(xcb_keycode_t keycode, const std::vector<std::uint16_t>& variants);

    MainQueue& queue_;
    const Log& log_;
    std::unique_ptr<X11Connection> connection_;
    PressHandler handler_;
    std::map<HotkeyRef, Grab> grabs_;
    HotkeyRef nextRef_ = 1;
    std::uint16_t numLockMask_ = 0;
    std::uint8_t xkbFirstEvent_ = 0;
    std::uint8_t xinputOpcode_ = 0;
    bool canWatchRawKeys_ = false;  // XInput 2.1 raw events and XKB state notifications
    bool isWatchingRawKeys_ = false;
    // The core keyboard's modifiers, as XKB last reported them; raw key events carry none.
    std::uint16_t xkbModifiers_ = 0;
    // Keys whose press was reported and whose release has not come, with the press's time: the
    // raw event and the grabbed key event of one press share their time, and auto-repeat
    // presses of a held combination are not reported again.
    std::map<xcb_keycode_t, xcb_timestamp_t> held_;
    WorkHandle regrabTimer_;
    int regrabCount_ = 0;
    int repeatCount_ = 0;
};

}  // namespace halterby::x11
