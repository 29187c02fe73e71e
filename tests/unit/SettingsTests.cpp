/*
 * Pins down the JSON form of Settings: the exact bytes of the defaults, a lossless round trip, and
 * which input or values are refused. Encoding and decoding return a result that holds either the
 * value or an error with the path of the offending key. Most failure cases start from
 * richSettings, spoil one thing and compare that path. A single bad key makes the whole decode
 * fail, with no fallback to defaults for that field, and this is what lets a caller notice a
 * damaged record.
 */
#include <gtest/gtest.h>

#include "tests/support/CaseName.h"
#include "tests/support/ModelPrinters.h"

#include <functional>
#include <limits>
#include <string>

#include "model/Settings.h"

using namespace halterby;

namespace {

// Adjacent literals join into one line without spaces, and the encoder must match it byte for
// byte, key order included. The lastTarget object has just a mode because optional fields without
// a value are left out, not written as null.
constexpr const char* kDefaultsJson =
    R"({"toggleHotkey":{"keyCode":37,"modifiers":6144},"pickWindowHotkey":{"keyCode":35,"modifiers":6144},)"
    R"("panicHotkey":{"keyCode":53,"modifiers":6656},"holdToReleaseModifier":"command",)"
    R"("lastTarget":{"mode":"focusedWindow"},"edgeInset":0,"dimOverlayEnabled":false,"dimOverlayOpacity":0.55,)"
    R"("borderOverlayEnabled":false,"borderColor":{"red":0.35,"green":0.78,"blue":1,"alpha":0.9},)"
    R"("borderWidth":2,"soundOnLock":false,"soundOnUnlock":false,"notifyOnLock":false,"notifyOnUnlock":false,)"
    R"("startAtLogin":false,"autoStartConfinementOnLaunch":false,"pauseWhenScreenSaverActive":true,)"
    R"("profiles":[],"hasCompletedOnboarding":false})";

Profile profile(std::string name, std::string bundle, ConfinementMode mode) {
    Profile p = Profile::makeNew();
    p.name = std::move(name);
    p.bundleIdentifier = std::move(bundle);
    // Read from p.name because the parameter has been moved from by now.
    p.appName = p.name;
    p.mode = mode;
    return p;
}

/// Every field away from its default, with values the editors would not produce.
Settings richSettings() {
    Settings s;
    s.toggleHotkey = {0, carbon::cmdKey};
    // The largest 32-bit unsigned value must still be accepted; the decode cases below reject the
    // next one, 4294967296.
    s.pickWindowHotkey = {4294967295U, 4294967295U};
    s.panicHotkey = {};
    s.holdToReleaseModifier = ModifierKey::none;
    s.lastTarget.mode = ConfinementMode::window;
    // The quotes need escaping in JSON, and the dash and the inequality sign take several bytes in
    // UTF-8.
    s.lastTarget.windowSelection = WindowSelection{"org.gnome.Nautilus", "Files", "Home — \"≠\""};
    s.lastTarget.rectangle = SavedRect{-1440.5, 25, 800, 600, "37D8832A-2D66-02CA-B9F7-8F30A301B230"};
    s.lastTarget.displayUUID = "724";
    s.edgeInset = -3;
    s.dimOverlayEnabled = true;
    // Above full opacity on purpose: the model stores such values as they are and does not clamp
    // them.
    s.dimOverlayOpacity = 1.5;
    s.borderOverlayEnabled = true;
    // The third number is a neighbour of 0.3 among doubles, so it survives only if enough digits
    // are written. The last checks the exponent form.
    s.borderColor = {0.1, 0.2, 0.30000000000000004, 1e-9};
    s.borderWidth = 12.25;
    s.soundOnLock = s.soundOnUnlock = s.notifyOnLock = s.notifyOnUnlock = true;
    s.startAtLogin = s.autoStartConfinementOnLaunch = true;
    s.pauseWhenScreenSaverActive = false;
    s.profiles = {profile("Game", "steam_app_42", ConfinementMode::window),
                  profile("Editor", "org.gnome.TextEditor", ConfinementMode::rectangle),
                  profile("Game again", "steam_app_42", ConfinementMode::display)};
    s.profiles[0].windowTitleHint = "Launcher";
    s.profiles[0].autoActivate = false;
    // The tests below dereference or erase parts of this rectangle and of the one in lastTarget,
    // so both have to stay set.
    s.profiles[1].rectangle = SavedRect{0, 0, 1920, 1080, std::nullopt};
    s.profiles[1].enableOverlay = true;
    s.hasCompletedOnboarding = true;
    return s;
}

TEST(SettingsJson, DefaultsAreWrittenCompactWithEveryKey) {
    const auto encoded = encodeSettings(Settings::defaults());
    ASSERT_TRUE(encoded) << encoded.error().what();
    EXPECT_EQ(*encoded, kDefaultsJson);
}

// The rich record matters most here: a field forgotten in either direction would come back as its
// default and differ.
TEST(SettingsJson, RecordsSurviveARoundTrip) {
    for (const Settings& settings : {Settings::defaults(), richSettings()}) {
        const auto encoded = encodeSettings(settings);
        ASSERT_TRUE(encoded) << encoded.error().what();
        const auto decoded = decodeSettings(*encoded);
        ASSERT_TRUE(decoded) << decoded.error().what();
        EXPECT_EQ(*decoded, settings) << *encoded;
    }
}

// Reversing covers the top level only; nested objects keep their order. Unknown keys are skipped,
// so a record with extra keys still loads.
TEST(SettingsJson, ReadsAnyKeyOrderAndIgnoresUnknownKeys) {
    const Json json = Json::parse(kDefaultsJson);
    std::vector<std::pair<std::string, Json>> entries;
    for (const auto& [key, value] : json.items()) entries.emplace_back(key, value);
    Json reversed = Json::object();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) reversed[it->first] = it->second;
    reversed["addedByALaterVersion"] = {{"x", 1}};
    // Assigning to a key that exists replaces its value. Both numbers lie outside the usual range
    // and must come back unclamped.
    reversed["dimOverlayOpacity"] = 1.5;
    reversed["edgeInset"] = -3;
    const auto decoded = decodeSettings(reversed.dump());
    ASSERT_TRUE(decoded) << decoded.error().what();
    Settings expected;
    expected.dimOverlayOpacity = 1.5;
    expected.edgeInset = -3;
    EXPECT_EQ(*decoded, expected);
}

// Each entry alters one field of the rich record to a different value. A new field in Settings
// needs a value in richSettings and an entry here, or a comparison that leaves it out would go
// unnoticed. The swap shows that the order of profiles counts.
TEST(Settings, EqualityCoversEveryField) {
    const Settings base = richSettings();
    EXPECT_EQ(base.profiles.size(), 3U);
    std::vector<std::function<void(Settings&)>> changes{
        [](Settings& s) { s.toggleHotkey.modifiers = 0; },
        [](Settings& s) { s.pickWindowHotkey.keyCode = 1; },
        [](Settings& s) { s.panicHotkey.keyCode = 53; },
        [](Settings& s) { s.holdToReleaseModifier = ModifierKey::shift; },
        [](Settings& s) { s.lastTarget.displayUUID.reset(); },
        [](Settings& s) { s.edgeInset = 0; },
        [](Settings& s) { s.dimOverlayEnabled = false; },
        [](Settings& s) { s.dimOverlayOpacity = 0.5; },
        [](Settings& s) { s.borderOverlayEnabled = false; },
        [](Settings& s) { s.borderColor.alpha = 1; },
        [](Settings& s) { s.borderWidth = 2; },
        [](Settings& s) { s.soundOnLock = false; },
        [](Settings& s) { s.soundOnUnlock = false; },
        [](Settings& s) { s.notifyOnLock = false; },
        [](Settings& s) { s.notifyOnUnlock = false; },
        [](Settings& s) { s.startAtLogin = false; },
        [](Settings& s) { s.autoStartConfinementOnLaunch = false; },
        [](Settings& s) { s.pauseWhenScreenSaverActive = true; },
        [](Settings& s) { std::swap(s.profiles[0], s.profiles[1]); },
        [](Settings& s) { s.hasCompletedOnboarding = false; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // A fresh copy for each entry, so one change cannot hide that the next is ignored. The ids
        // are copied too and do not cause a difference.
        Settings changed = base;
        changes[i](changed);
        EXPECT_NE(changed, base) << "change " << i;
    }
}

// ---- reading fails as a whole

struct DecodeFailureCase {
    std::string name;
    std::function<void(Json&)> spoil;  // applied to the rich record's JSON
    // Dots separate nested keys and brackets give the array index, as in
    // profiles[1].rectangle.height. It is empty when the record itself is not an object.
    std::string path;                  // where decoding stops
};

class SettingsDecodeFailureTest : public testing::TestWithParam<DecodeFailureCase> {};

TEST_P(SettingsDecodeFailureTest, GivesNoRecordAndNamesTheKey) {
    Json json = richSettings();
    GetParam().spoil(json);
    const auto decoded = decodeSettings(json.dump());
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().path(), GetParam().path) << decoded.error().what();
}

// Covers missing keys, null, wrong types, unknown names, numbers out of range and malformed ids.
// Nothing is converted: 1 is not a flag, "true" is text, and "Display" does not match the
// lower-case mode name. A rectangle may be absent as a whole, but once present it needs all its
// parts.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsDecodeFailureTest,
    testing::Values(
        DecodeFailureCase{"missingKey", [](Json& j) { j.erase("hasCompletedOnboarding"); },
                          "hasCompletedOnboarding"},
        DecodeFailureCase{"nullValue", [](Json& j) { j["edgeInset"] = nullptr; }, "edgeInset"},
        DecodeFailureCase{"flagAsText", [](Json& j) { j["soundOnLock"] = "true"; }, "soundOnLock"},
        DecodeFailureCase{"flagAsNumber", [](Json& j) { j["startAtLogin"] = 1; }, "startAtLogin"},
        DecodeFailureCase{"numberAsFlag", [](Json& j) { j["borderWidth"] = false; }, "borderWidth"},
        DecodeFailureCase{"profilesAsObject", [](Json& j) { j["profiles"] = Json::object(); }, "profiles"},
        DecodeFailureCase{"unknownModifier", [](Json& j) { j["holdToReleaseModifier"] = "cmd"; },
                          "holdToReleaseModifier"},
        DecodeFailureCase{"unknownTargetMode", [](Json& j) { j["lastTarget"]["mode"] = "screen"; },
                          "lastTarget.mode"},
        DecodeFailureCase{"targetNull", [](Json& j) { j["lastTarget"] = nullptr; }, "lastTarget"},
        DecodeFailureCase{"hotkeyOverflow", [](Json& j) { j["toggleHotkey"]["keyCode"] = 4294967296ULL; },
                          "toggleHotkey.keyCode"},
        DecodeFailureCase{"hotkeyNegative", [](Json& j) { j["panicHotkey"]["modifiers"] = -512; },
                          "panicHotkey.modifiers"},
        DecodeFailureCase{"colourWithoutAlpha", [](Json& j) { j["borderColor"].erase("alpha"); },
                          "borderColor.alpha"},
        DecodeFailureCase{"badUuid", [](Json& j) { j["profiles"][1]["id"] = "not-a-uuid"; },
                          "profiles[1].id"},
        DecodeFailureCase{"uuidWithoutHyphens",
                          [](Json& j) { j["profiles"][2]["id"] = "E621E1F8C36C495A93FC0C247A3E6E5F"; },
                          "profiles[2].id"},
        DecodeFailureCase{"profileWithoutEnableOverlay",
                          [](Json& j) { j["profiles"][0].erase("enableOverlay"); },
                          "profiles[0].enableOverlay"},
        DecodeFailureCase{"profileModeUnknown", [](Json& j) { j["profiles"][2]["mode"] = "Display"; },
                          "profiles[2].mode"},
        DecodeFailureCase{"profileRectangleWithoutHeight",
                          [](Json& j) { j["profiles"][1]["rectangle"].erase("height"); },
                          "profiles[1].rectangle.height"},
        DecodeFailureCase{"profileNotAnObject", [](Json& j) { j["profiles"][1] = "Editor"; }, "profiles[1]"},
        DecodeFailureCase{"notAnObject", [](Json& j) { j = Json::array({j}); }, ""}),
    CaseName{});

TEST(SettingsJson, BrokenBytesNeverThrow) {
    const std::string whole = *encodeSettings(richSettings());
    // Every cut-off version of a good record, as a crash mid-write by another program could leave.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        // Starts out as a success, so if decodeSettings threw, the value would stay and the check
        // below would fail too.
        JsonResult<Settings> decoded = Settings::defaults();
        EXPECT_NO_THROW(decoded = decodeSettings(std::string_view(whole).substr(0, length)));
        EXPECT_FALSE(decoded) << length;
    }
    // Invalid UTF-8 outside any string, nesting 100000 levels deep, invalid UTF-8 inside a string
    // value, and a lone NUL byte. The deep nesting also checks that the call returns instead of
    // exhausting the stack.
    for (const std::string& bytes : {std::string("\xff\xfe{}"), std::string(100000, '['),
                                     std::string("{\"edgeInset\":\"\xc3\x28\"}"), std::string(1, '\0')}) {
        EXPECT_NO_THROW(EXPECT_FALSE(decodeSettings(bytes)));
    }
}

// Only whitespace may follow the record; the parser alone would stop reading at a NUL byte.
struct TrailingBytesCase {
    std::string name;
    std::string after;  // appended to the defaults' JSON
    bool decodes;
};

class SettingsTrailingBytesTest : public testing::TestWithParam<TrailingBytesCase> {};

TEST_P(SettingsTrailingBytesTest, OnlyWhitespaceMayFollowTheRecord) {
    // The suffix is a std::string with its own length, so NUL bytes in it reach the decoder and do
    // not end the text.
    const auto decoded = decodeSettings(kDefaultsJson + GetParam().after);
    EXPECT_EQ(decoded.hasValue(), GetParam().decodes);
}

// Strings with a NUL are built with an explicit length, since a plain literal would stop there.
// The 16 counts the NUL and the 15 characters of the object after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsTrailingBytesTest,
    testing::Values(TrailingBytesCase{"whitespace", " \n\t\r\n", true}, TrailingBytesCase{"text", "x", false},
                    TrailingBytesCase{"nulThenText", std::string("\0{\"edgeInset\":5}", 16), false},
                    TrailingBytesCase{"zeroFilledTail", std::string(4096, '\0'), false},
                    TrailingBytesCase{"newlineThenNul", std::string("\n\0", 2), false}),
    CaseName{});

// ---- writing

struct EncodeFailureCase {
    std::string name;
    std::function<void(Settings&)> spoil;
    std::string path;
};

class SettingsEncodeFailureTest : public testing::TestWithParam<EncodeFailureCase> {};

// A NaN or infinity is refused with its path. Written as null instead, it would make a record that
// cannot be read back, because null is rejected for a number.
TEST_P(SettingsEncodeFailureTest, NumbersWithoutAJsonFormFailNamingTheKey) {
    Settings settings = richSettings();
    GetParam().spoil(settings);
    const auto encoded = encodeSettings(settings);
    ASSERT_FALSE(encoded);
    EXPECT_EQ(encoded.error().path(), GetParam().path) << encoded.error().what();
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsEncodeFailureTest,
    testing::Values(
        EncodeFailureCase{"edgeInset", [](Settings& s) { s.edgeInset = kNaN; }, "edgeInset"},
        EncodeFailureCase{"colour", [](Settings& s) { s.borderColor.blue = -kInf; }, "borderColor.blue"},
        EncodeFailureCase{"targetRectangle", [](Settings& s) { s.lastTarget.rectangle->y = kInf; },
                          "lastTarget.rectangle.y"},
        EncodeFailureCase{"profileRectangle", [](Settings& s) { s.profiles[1].rectangle->width = kNaN; },
                          "profiles[1].rectangle.width"}),
    CaseName{});

// Text is treated more leniently than numbers: a window title comes from another program, and one
// bad byte should not block saving. The lone byte E9 is not valid UTF-8 and becomes U+FFFD, so
// this is a case where the record read back differs from the one written.
TEST(SettingsJson, TextThatIsNotUtf8IsWrittenWithReplacementCharacters) {
    Settings settings;
    settings.lastTarget.windowSelection = WindowSelection{std::nullopt, "xterm", "caf\xe9"};
    const auto encoded = encodeSettings(settings);
    ASSERT_TRUE(encoded) << encoded.error().what();
    const auto decoded = decodeSettings(*encoded);
    ASSERT_TRUE(decoded) << decoded.error().what();
    EXPECT_EQ(decoded->lastTarget.windowSelection->windowTitle, "caf\ufffd");
}

}  // namespace
