#pragma once

// Every user choice that outlives the process, as one record with one stored JSON form. The
// editors keep values in range; a stored record is read field by field, so one bad value costs
// that value only, and numbers are brought into their ranges on the way in.

#include <span>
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
/// Every key is written and every key is required; values are read as they are stored.
void to_json(Json& json, const Settings& settings);
void from_json(const Json& json, Settings& settings);

/// The record stored as `bytes`, or why it cannot be read: a whole record or nothing. Never
/// throws for bad input.
[[nodiscard]] JsonResult<Settings> decodeSettings(std::string_view bytes);

/// One top-level key of the stored record, with how it is read, written and compared.
struct SettingsField {
    std::string_view key;
    /// Writes the field under `key`; throws JsonError for a number without JSON form.
    void (*encode)(JsonObjectWriter& out, const Settings& settings);
    /// Reads the field from `in` into `settings`; throws JsonError when it cannot be read (a
    /// hotkey with a key code no keyboard has included). Profiles that cannot be read are left
    /// out and named in `unreadable` instead.
    void (*decode)(const JsonObjectReader& in, Settings& settings, std::vector<JsonError>& unreadable);
    /// Brings the field into its range; true when it had to.
    bool (*clamp)(Settings& settings);
    bool (*same)(const Settings& a, const Settings& b);
    /// Copies the field from `from` into `into`.
    void (*take)(Settings& into, const Settings& from);
};

/// The twenty fields, in their stored order.
[[nodiscard]] std::span<const SettingsField> settingsFields();

/// A stored record read field by field.
struct SettingsReading {
    /// Every field that could be read, in its range; the default for every other one.
    Settings settings;
    /// The key paths whose values could not be read and took their defaults ("edgeInset",
    /// "profiles[1]"), missing keys included.
    std::vector<std::string> unreadable;
    /// The same, each with why, e.g. "edgeInset: expected a number, found string".
    std::vector<std::string> reasons;
    /// The fields that could not be read at all and hold their defaults.
    std::vector<std::string_view> failedFields;
    /// The fields whose values were out of range and were brought within it.
    std::vector<std::string> corrected;
    /// The stored JSON object, for keeping what this version does not know; empty when the
    /// bytes were no JSON object.
    Json document = Json::object();
    /// False when the bytes were no JSON object at all, so nothing could be read.
    bool isRecord = false;

    /// True when everything stored was read as it was.
    [[nodiscard]] bool isWhole() const { return isRecord && unreadable.empty() && corrected.empty(); }
};

/// Reads `bytes` as leniently as it can; never throws for bad input.
[[nodiscard]] SettingsReading readSettings(std::string_view bytes);
/// The compact JSON of the record; fails only when a number is not finite.
[[nodiscard]] JsonResult<std::string> encodeSettings(const Settings& settings);

}  // namespace halterby

template <>
struct std::hash<halterby::ColorRGBA> {
    std::size_t operator()(const halterby::ColorRGBA& color) const;
};
