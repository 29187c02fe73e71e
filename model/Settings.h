#pragma once

// Every user choice that outlives the process, as one record with one stored JSON form. Values
// are stored and used as they are: editors keep them in range, the record does not.

#include <string>
#include <string_view>
#include <vector>

#include "model/ConfinementTarget.h"
#include "model/Hotkey.h"
#include "model/Json.h"
#include "model/Profile.h"

namespace halterby {

/// A colour in sRGB, each component from 0 to 1.
struct ColorRGBA {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    friend bool operator==(const ColorRGBA&, const ColorRGBA&) = default;
};

struct Settings {
    Hotkey toggleHotkey{keycode::l, carbon::controlKey | carbon::optionKey};
    Hotkey pickWindowHotkey{keycode::p, carbon::controlKey | carbon::optionKey};
    Hotkey panicHotkey{keycode::escape, carbon::controlKey | carbon::optionKey | carbon::shiftKey};
    ModifierKey holdToReleaseModifier = ModifierKey::command;
    ConfinementTarget lastTarget = ConfinementTarget::none();
    double edgeInset = 0;  // points the clamp keeps the cursor inside the edges
    bool dimOverlayEnabled = false;
    double dimOverlayOpacity = 0.55;
    bool borderOverlayEnabled = false;
    ColorRGBA borderColor{0.35, 0.78, 1.0, 0.9};
    double borderWidth = 2.0;
    bool soundOnLock = false;
    bool soundOnUnlock = false;
    bool notifyOnLock = false;
    bool notifyOnUnlock = false;
    bool startAtLogin = false;
    bool autoStartConfinementOnLaunch = false;
    bool pauseWhenScreenSaverActive = true;
    std::vector<Profile> profiles;  // in the user's order, which decides between two for one application
    bool hasCompletedOnboarding = false;

    /// The record of a fresh installation (the initial values above): Ctrl+Alt+L, Ctrl+Alt+P and
    /// Ctrl+Alt+Shift+Esc, Command to release, the active window as target, overlays and feedback
    /// off, pause while the screen saver runs.
    [[nodiscard]] static Settings defaults() { return {}; }

    friend bool operator==(const Settings&, const Settings&) = default;
};

void to_json(Json& json, const ColorRGBA& color);
void from_json(const Json& json, ColorRGBA& color);
/// Every key is written and every key is required.
void to_json(Json& json, const Settings& settings);
void from_json(const Json& json, Settings& settings);

/// The record stored as `bytes`, or why it cannot be read: a whole record or nothing. Never
/// throws for bad input.
[[nodiscard]] JsonResult<Settings> decodeSettings(std::string_view bytes);
/// The compact JSON of the record; fails only when a number is not finite.
[[nodiscard]] JsonResult<std::string> encodeSettings(const Settings& settings);

}  // namespace halterby

template <>
struct std::hash<halterby::ColorRGBA> {
    std::size_t operator()(const halterby::ColorRGBA& color) const;
};
