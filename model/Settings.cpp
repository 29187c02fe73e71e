/*
 * Turns the settings record into JSON and back, with one strict and one lenient way to read it.
 * The table kFields holds, for each stored key, the functions that write, read, clamp, compare and
 * copy the field; to_json and readSettings walk it in order. readSettings starts from the defaults
 * and takes over each field that decodes, noting what failed or was clamped. The strict from_json
 * does not use the table, so a new setting needs both an entry there and a line in from_json.
 */
#include "model/Settings.h"

#include <algorithm>
#include <array>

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

namespace {

// The key codes a keyboard has (the Mac virtual key codes run from 0 to 127); a larger one can
// never be pressed, so a hotkey stored with it would never fire.
constexpr std::uint32_t kMaxKeyCode = 127;

// Refuses a code above 127 instead of clamping it, since a clamped code would name a different
// key. The path leads to the inner value: code 200 in toggleHotkey is reported as
// "toggleHotkey.keyCode", and readSettings keeps the default hotkey.
Hotkey readHotkey(const JsonObjectReader& in, std::string_view key) {
    const auto hotkey = in.value<Hotkey>(key);
    if (hotkey.keyCode > kMaxKeyCode) {
        throw JsonError(std::string(key) + ".keyCode",
                        "no key has the code " + std::to_string(hotkey.keyCode));
    }
    return hotkey;
}

// Returns whether the value moved: in the range 0 to 50, 80 becomes 50 and gives true, while 12 or
// 50 gives false.
bool clampTo(double& value, double low, double high) {
    const double clamped = std::clamp(value, low, high);
    if (clamped == value) return false;
    value = clamped;
    return true;
}

// For fields without a range, so that `clamp` can be called without a null check; false keeps them
// out of `corrected`.
bool noClamp(Settings&) {
    return false;
}

// Ranges as the editors offer them: the inset up to 50 points, the border from 1 to 10 points,
// opacities and colour components from 0 to 1.
bool clampColor(ColorRGBA& color) {
    bool changed = false;
    for (double* component : {&color.red, &color.green, &color.blue, &color.alpha}) {
        // clampTo has to come first in the `||`, or the first correction would keep later
        // components from being clamped. Red 1.2 and blue -1 become 1 and 0 in one pass.
        changed = clampTo(*component, 0, 1) || changed;
    }
    return changed;
}

// Expands to two initialisers, `same` and `take`, so it must stand last in an entry, where
// SettingsField has those members.
#define HALTERBY_SAME(field)                                                 \
    [](const Settings& a, const Settings& b) { return a.field == b.field; }, \
        [](Settings& into, const Settings& from) { into.field = from.field; }
// The lambdas follow the member order of SettingsField and capture nothing, which lets them
// convert to plain function pointers. `#field` makes the member's name the stored key, so after
// renaming a member, values saved under the old key are no longer found.
#define HALTERBY_FLAG(field)                                                                                       \
    SettingsField {                                                                                                \
#field,                                                                                                    \
            [](JsonObjectWriter & out,                                                                             \
               const Settings&                                                                                     \
                   s) { out.flag(#field, s.field); },                                                              \
                                                   [](const JsonObjectReader& in, Settings& s,                     \
                                                      std::vector <                                                \
                                                          JsonError>&) { s.field = in.flag(#field); },             \
                                                                                                    noClamp,       \
                                                                                                    HALTERBY_SAME( \
                                                                                                        field)     \
    }
// The limits are pasted into a lambda without captures, so pass literals or constants, not local
// variables.
#define HALTERBY_NUMBER(field, low, high)                                                       \
    SettingsField {                                                                             \
#field, [](JsonObjectWriter& out, const Settings& s) { out.number(#field, s.field); },        \
            [](const JsonObjectReader& in, Settings& s, std::vector<JsonError>&) {                  \
                s.field = in.number(#field);                                                          \
            },                                                                                        \
            [](Settings& s) { return clampTo(s.field, low, high); }, HALTERBY_SAME(field) \
    }
#define HALTERBY_HOTKEY(field)                                                                                             \
    SettingsField {                                                                                                        \
#field,                                                                                                            \
            [](JsonObjectWriter & out,                                                                                     \
               const Settings&                                                                                             \
                   s) { out.value(#field, s.field); },                                                                     \
                                                    [](const JsonObjectReader& in, Settings& s,                            \
                                                       std::vector <                                                       \
                                                           JsonError>&) { s.field = readHotkey(in, #field); },             \
                                                                                                            noClamp,       \
                                                                                                            HALTERBY_SAME( \
                                                                                                                field)     \
    }

// One bad profile does not cost the list: of three elements with an unreadable second, the first
// and third are kept and the error is noted under profiles[1], its index in the stored array. A
// missing key or a value that is no array throws, and the whole field keeps its default.
void decodeProfiles(const JsonObjectReader& in, Settings& s, std::vector<JsonError>& unreadable) {
    const Json& list = in.required("profiles");
    if (!list.is_array()) throw JsonError("profiles", "expected an array");
    std::vector<Profile> profiles;
    for (std::size_t i = 0; i < list.size(); ++i) {
        try {
            Profile profile;
            from_json(list[i], profile);
            profiles.push_back(std::move(profile));
        } catch (const JsonError& error) {
            unreadable.push_back(error.inside(i).inside("profiles"));
        }
    }
    s.profiles = std::move(profiles);
}

// The size must equal the number of entries: a larger one would leave entries with null function
// pointers, which to_json and readSettings would call.
const std::array<SettingsField, 20> kFields = {{
    HALTERBY_HOTKEY(toggleHotkey),
    HALTERBY_HOTKEY(pickWindowHotkey),
    HALTERBY_HOTKEY(panicHotkey),
    {"holdToReleaseModifier",
     [](JsonObjectWriter& out, const Settings& s) {
         // In an entry written by hand the key stands three times, and all three must agree, or
         // the saved value is not read back or is reported under the wrong name.
         out.value("holdToReleaseModifier", s.holdToReleaseModifier);
     },
     [](const JsonObjectReader& in, Settings& s, std::vector<JsonError>&) {
         s.holdToReleaseModifier = in.value<ModifierKey>("holdToReleaseModifier");
     },
     noClamp, HALTERBY_SAME(holdToReleaseModifier)},
    {"lastTarget", [](JsonObjectWriter& out, const Settings& s) { out.value("lastTarget", s.lastTarget); },
     [](const JsonObjectReader& in, Settings& s, std::vector<JsonError>&) {
         s.lastTarget = in.value<ConfinementTarget>("lastTarget");
     },
     noClamp, HALTERBY_SAME(lastTarget)},
    HALTERBY_NUMBER(edgeInset, 0.0, 50.0),
    HALTERBY_FLAG(dimOverlayEnabled),
    HALTERBY_NUMBER(dimOverlayOpacity, 0.0, 1.0),
    HALTERBY_FLAG(borderOverlayEnabled),
    {"borderColor", [](JsonObjectWriter& out, const Settings& s) { out.value("borderColor", s.borderColor); },
     [](const JsonObjectReader& in, Settings& s, std::vector<JsonError>&) {
         // The colour is read as a unit: one unreadable component costs all four, and the default
         // colour stays.
         s.borderColor = in.value<ColorRGBA>("borderColor");
     },
     [](Settings& s) { return clampColor(s.borderColor); }, HALTERBY_SAME(borderColor)},
    HALTERBY_NUMBER(borderWidth, 1.0, 10.0),
    HALTERBY_FLAG(soundOnLock),
    HALTERBY_FLAG(soundOnUnlock),
    HALTERBY_FLAG(notifyOnLock),
    HALTERBY_FLAG(notifyOnUnlock),
    HALTERBY_FLAG(startAtLogin),
    HALTERBY_FLAG(autoStartConfinementOnLaunch),
    HALTERBY_FLAG(pauseWhenScreenSaverActive),
    {"profiles", [](JsonObjectWriter& out, const Settings& s) { out.array("profiles", s.profiles); },
     decodeProfiles, noClamp, HALTERBY_SAME(profiles)},
    HALTERBY_FLAG(hasCompletedOnboarding),
}};

#undef HALTERBY_HOTKEY
#undef HALTERBY_NUMBER
#undef HALTERBY_FLAG
#undef HALTERBY_SAME

}  // namespace

std::span<const SettingsField> settingsFields() {
    return kFields;
}

void to_json(Json& json, const Settings& settings) {
    JsonObjectWriter out;
    for (const SettingsField& field : kFields) field.encode(out, settings);
    // Assigned only once every field is encoded, so a throw from `encode` leaves `json` as it was.
    json = out.take();
}

void from_json(const Json& json, Settings& settings) {
    // The whole record or nothing, with every value as it is stored.
    const JsonObjectReader in(json);
    // Values are neither clamped nor checked for possible key codes: an inset of 80 stays 80 here,
    // while readSettings makes it 50.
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
    settings.profiles = in.array<Profile>("profiles");
    settings.hasCompletedOnboarding = in.flag("hasCompletedOnboarding");
}

SettingsReading readSettings(std::string_view bytes) {
    SettingsReading reading;
    // The JSON parser takes a NUL byte for the end of its input, so anything after one would be
    // ignored unnoticed.
    if (bytes.find('\0') != std::string_view::npos) return reading;
    Json parsed = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return reading;
    reading.isRecord = true;
    const JsonObjectReader in(parsed);
    const auto note = [&reading](const JsonError& error) {
        reading.unreadable.push_back(error.path());
        reading.reasons.emplace_back(error.what());
    };
    for (const SettingsField& field : kFields) {
        try {
            // Decoding into a copy means that a decoder that throws part way changes nothing, and
            // the field keeps its default.
            Settings decoded = reading.settings;
            std::vector<JsonError> parts;
            field.decode(in, decoded, parts);
            reading.settings = std::move(decoded);
            // Profiles left out are noted as unreadable, but "profiles" does not join
            // failedFields, since the rest of the list was taken over.
            for (const auto& part : parts) note(part);
        } catch (const JsonError& error) {
            // An error without a path gets the field's key, so that the note still says which
            // field it is about.
            note(error.path().empty() ? JsonError(std::string(field.key), error.reason()) : error);
            reading.failedFields.push_back(field.key);
        } catch (const nlohmann::json::exception& error) {
            note(JsonError(std::string(field.key), error.what()));
            reading.failedFields.push_back(field.key);
        }
        // Runs after a failed decode too, where the default is already in range. A stored
        // borderWidth of 0 becomes 1 and puts "borderWidth" in `corrected`.
        if (field.clamp(reading.settings)) reading.corrected.emplace_back(field.key);
    }
    // `in` was made from `parsed`, so the document is moved out only after the last field has been
    // read.
    reading.document = std::move(parsed);
    return reading;
}

// The strict way: one missing key fails the whole record, where readSettings would keep the other
// fields.
JsonResult<Settings> decodeSettings(std::string_view bytes) {
    return decodeJson<Settings>(bytes);
}

JsonResult<std::string> encodeSettings(const Settings& settings) {
    return encodeJson(settings);
}

}  // namespace halterby

std::size_t std::hash<halterby::ColorRGBA>::operator()(const halterby::ColorRGBA& color) const {
    // Each component is folded into the same seed in turn. A component added to ColorRGBA also
    // belongs here, in clampColor and in both JSON functions.
    std::size_t seed = 0;
    for (const double component : {color.red, color.green, color.blue, color.alpha}) {
        halterby::hashInto(seed, component);
    }
    return seed;
}
