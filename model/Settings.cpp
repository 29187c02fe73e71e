/*
 * Converts the settings record and its colour to and from JSON, and offers the whole-record
 * conversions that SettingsStore uses to load and save. Each key is spelled once for writing and
 * once for reading; changing it on one side only would make a newly saved record unreadable.
 * Numbers pass through without being clamped.
 */
#include "model/Settings.h"

#include "model/Hashing.h"

namespace halterby {

void to_json(Json& json, const ColorRGBA& color) {
    JsonObjectWriter out;
    out.number("red", color.red);
    out.number("green", color.green);
    out.number("blue", color.blue);
    out.number("alpha", color.alpha);
    json = out.take();
}

void from_json(const Json& json, ColorRGBA& color) {
    const JsonObjectReader in(json);
    color.red = in.number("red");
    color.green = in.number("green");
    color.blue = in.number("blue");
    color.alpha = in.number("alpha");
}

// A field missing from both this function and from_json would silently return to its initial value
// at the next start.
void to_json(Json& json, const Settings& settings) {
    JsonObjectWriter out;
    out.value("toggleHotkey", settings.toggleHotkey);
    out.value("pickWindowHotkey", settings.pickWindowHotkey);
    out.value("panicHotkey", settings.panicHotkey);
    out.value("holdToReleaseModifier", settings.holdToReleaseModifier);
    out.value("lastTarget", settings.lastTarget);
    out.number("edgeInset", settings.edgeInset);
    out.flag("dimOverlayEnabled", settings.dimOverlayEnabled);
    out.number("dimOverlayOpacity", settings.dimOverlayOpacity);
    out.flag("borderOverlayEnabled", settings.borderOverlayEnabled);
    out.value("borderColor", settings.borderColor);
    out.number("borderWidth", settings.borderWidth);
    out.flag("soundOnLock", settings.soundOnLock);
    out.flag("soundOnUnlock", settings.soundOnUnlock);
    out.flag("notifyOnLock", settings.notifyOnLock);
    out.flag("notifyOnUnlock", settings.notifyOnUnlock);
    out.flag("startAtLogin", settings.startAtLogin);
    out.flag("autoStartConfinementOnLaunch", settings.autoStartConfinementOnLaunch);
    out.flag("pauseWhenScreenSaverActive", settings.pauseWhenScreenSaverActive);
    // The list order must survive storage, because ProfileStore takes the first match.
    out.array("profiles", settings.profiles);
    out.flag("hasCompletedOnboarding", settings.hasCompletedOnboarding);
    json = out.take();
}

// Fields are assigned as they are read, so a throw leaves a mixture: a bad "edgeInset" comes after
// the hotkeys, modifier and last target have been replaced. Use decodeSettings where a partly read
// record would do harm.
void from_json(const Json& json, Settings& settings) {
    const JsonObjectReader in(json);
    settings.toggleHotkey = in.value<Hotkey>("toggleHotkey");
    settings.pickWindowHotkey = in.value<Hotkey>("pickWindowHotkey");
    settings.panicHotkey = in.value<Hotkey>("panicHotkey");
    settings.holdToReleaseModifier = in.value<ModifierKey>("holdToReleaseModifier");
    settings.lastTarget = in.value<ConfinementTarget>("lastTarget");
    settings.edgeInset = in.number("edgeInset");
    settings.dimOverlayEnabled = in.flag("dimOverlayEnabled");
    settings.dimOverlayOpacity = in.number("dimOverlayOpacity");
    settings.borderOverlayEnabled = in.flag("borderOverlayEnabled");
    settings.borderColor = in.value<ColorRGBA>("borderColor");
    settings.borderWidth = in.number("borderWidth");
    settings.soundOnLock = in.flag("soundOnLock");
    settings.soundOnUnlock = in.flag("soundOnUnlock");
    settings.notifyOnLock = in.flag("notifyOnLock");
    settings.notifyOnUnlock = in.flag("notifyOnUnlock");
    settings.startAtLogin = in.flag("startAtLogin");
    settings.autoStartConfinementOnLaunch = in.flag("autoStartConfinementOnLaunch");
    settings.pauseWhenScreenSaverActive = in.flag("pauseWhenScreenSaverActive");
    // One unreadable profile, such as one whose id is not a UUID, makes the whole record fail.
    settings.profiles = in.array<Profile>("profiles");
    settings.hasCompletedOnboarding = in.flag("hasCompletedOnboarding");
}

JsonResult<Settings> decodeSettings(std::string_view bytes) {
    return decodeJson<Settings>(bytes);
}

// JSON has no form for infinity or NaN, so an infinite edgeInset yields an error, and
// SettingsStore then leaves the stored record alone.
JsonResult<std::string> encodeSettings(const Settings& settings) {
    return encodeJson(settings);
}

}  // namespace halterby

// Covers the same components as the defaulted equality. Since 0.0 and -0.0 compare equal, this
// relies on hashInto treating them alike.
std::size_t std::hash<halterby::ColorRGBA>::operator()(const halterby::ColorRGBA& color) const {
    std::size_t seed = 0;
    for (const double component : {color.red, color.green, color.blue, color.alpha}) {
        halterby::hashInto(seed, component);
    }
    return seed;
}
