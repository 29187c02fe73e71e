/*
 * Checks how a hotkey, a key code paired with a modifier mask, is shown, compared, hashed and read
 * from JSON, and how event flags and modifier names convert. Two numberings meet here: Hotkey
 * holds Carbon modifier bits, while carbonModifiers takes event flag bits and eventFlagMask
 * returns them. A key's display name comes first from a fixed table, then from what the keyboard
 * layout types, and last from the key number. The layouts are simulated, so results do not depend
 * on the machine's own keyboard.
 */
#include <gtest/gtest.h>

#include "tests/support/CaseName.h"
#include "tests/support/ModelPrinters.h"

#include <map>
#include <string>
#include <vector>

#include "model/Hotkey.h"
#include "platform/sim/SimKeyboardLayout.h"

using namespace halterby;
using halterby::sim::SimKeyboardLayout;

namespace {

constexpr std::uint32_t kCmd = carbon::cmdKey;
constexpr std::uint32_t kShift = carbon::shiftKey;
constexpr std::uint32_t kOption = carbon::optionKey;
constexpr std::uint32_t kControl = carbon::controlKey;

// A German layout's letters where it differs from the US one, and its dead circumflex key.
SimKeyboardLayout germanLayout() {
    // Starts from the US map, so a key without an override here keeps its US letter; codes 6 and
    // 16 trade y and z.
    SimKeyboardLayout layout = SimKeyboardLayout::usQwerty();
    layout.keys[6] = "y";
    layout.keys[16] = "z";
    layout.keys[27] = "\u00df";  // ß
    layout.keys[41] = "\u00f6";  // ö
    layout.keys[10] = "";        // ^, a dead key
    return layout;
}

struct DescriptionCase {
    std::string name;
    Hotkey hotkey;
    SimKeyboardLayout layout;
    std::string expected;
};

class DescriptionTest : public testing::TestWithParam<DescriptionCase> {};

TEST_P(DescriptionTest, JoinsModifierNamesAndTheKeyNameWithPlus) {
    EXPECT_EQ(GetParam().hotkey.description(GetParam().layout), GetParam().expected);
}

// The names come out as Ctrl, Alt, Shift, Super, whatever order the bits are given in. Mask 6656
// is 4096 + 2048 + 512, so it reads Ctrl+Alt+Shift. Unset needs both numbers to be zero, since key
// code 0 is the letter A. Code 65573 is 65536 + 37: cut to 16 bits it would become 37 and show L,
// so it must fall back to its number. Upper-casing may lengthen the text, as ß becomes SS.
INSTANTIATE_TEST_SUITE_P(
    Cases, DescriptionTest,
    testing::Values(
        DescriptionCase{"unset", {0, 0}, SimKeyboardLayout::usQwerty(), "Unset"},
        DescriptionCase{"keyCodeZeroWithAModifierIsSet", {0, kCmd}, SimKeyboardLayout::usQwerty(), "Super+A"},
        DescriptionCase{
            "defaultToggle", {37, kControl | kOption}, SimKeyboardLayout::usQwerty(), "Ctrl+Alt+L"},
        DescriptionCase{"defaultPanic", {53, 6656}, SimKeyboardLayout::usQwerty(), "Ctrl+Alt+Shift+Esc"},
        DescriptionCase{"controlSpace", {49, kControl}, SimKeyboardLayout::usQwerty(), "Ctrl+Space"},
        DescriptionCase{"allFourInFixedOrder",
                        {35, kCmd | kShift | kOption | kControl},
                        SimKeyboardLayout::usQwerty(),
                        "Ctrl+Alt+Shift+Super+P"},
        DescriptionCase{"otherBitsNotShown",
                        {37, kControl | carbon::alphaLock | 0x80000000U},
                        SimKeyboardLayout::usQwerty(),
                        "Ctrl+L"},
        DescriptionCase{"keyWithoutModifiers", {122, 0}, SimKeyboardLayout::usQwerty(), "F1"},
        DescriptionCase{"layoutDecidesTheLetter", {6, kCmd}, germanLayout(), "Super+Y"},
        DescriptionCase{"fullUpperCasing", {27, kOption}, germanLayout(), "Alt+SS"},
        DescriptionCase{"upperCasingBeyondAscii", {41, kOption}, germanLayout(), "Alt+Ö"},
        DescriptionCase{"deadKeyByNumber", {10, kControl}, germanLayout(), "Ctrl+Key 10"},
        DescriptionCase{"keyTheLayoutLacks", {50, kControl}, SimKeyboardLayout(), "Ctrl+Key 50"},
        DescriptionCase{
            "keyCodeBeyond16Bits", {65536 + 37, kCmd}, SimKeyboardLayout::usQwerty(), "Super+Key 65573"}),
    CaseName{});

// Equality and hash take in the whole mask, while description reads four bits of it. Two hotkeys
// can therefore look alike on screen and still be separate keys in a hash container.
TEST(Hotkey, ExtraModifierBitsChangeEqualityButNotTheDisplay) {
    const Hotkey plain{37, kControl | kOption};
    const Hotkey withCapsLock{37, kControl | kOption | carbon::alphaLock};
    const auto layout = SimKeyboardLayout::usQwerty();
    EXPECT_NE(plain, withCapsLock);
    EXPECT_NE(std::hash<Hotkey>{}(plain), std::hash<Hotkey>{}(withCapsLock));
    EXPECT_EQ(plain.description(layout), withCapsLock.description(layout));
    EXPECT_TRUE(Hotkey({0, kShift}).isSet());
    EXPECT_TRUE(Hotkey({5, 0}).isSet());
    EXPECT_FALSE(Hotkey({}).isSet());
}

TEST(Hotkey, TableKeysAreNeverTranslated) {
    const std::map<std::uint32_t, std::string> expected{
        {53, "Esc"},   {48, "Tab"},     {36, "Return"}, {49, "Space"}, {51, "Backspace"}, {117, "Del"},
        {123, "Left"}, {124, "Right"},  {125, "Down"},  {126, "Up"},   {115, "Home"},     {119, "End"},
        {116, "PgUp"}, {121, "PgDown"}, {122, "F1"},    {120, "F2"},   {99, "F3"},        {118, "F4"},
        {96, "F5"},    {97, "F6"},      {98, "F7"},     {100, "F8"},   {101, "F9"},       {109, "F10"},
        {103, "F11"},  {111, "F12"},    {105, "F13"},   {107, "F14"},  {113, "F15"},      {106, "F16"},
        {64, "F17"},   {79, "F18"},     {80, "F19"},    {90, "F20"},
    };
    // A layout that types something on every one of those keys.
    SimKeyboardLayout layout;
    for (const auto& [code, name] : expected) layout.keys[static_cast<std::uint16_t>(code)] = "x";

    // The sizes are compared as well because the loop below would not notice an extra entry in
    // specialKeyNames.
    EXPECT_EQ(specialKeyNames().size(), expected.size());
    for (const auto& [code, name] : expected) EXPECT_EQ(Hotkey::keyName(code, layout), name) << code;
    // The counter staying at 0 shows that the layout was not asked at all, rather than asked and
    // its x ignored.
    EXPECT_EQ(layout.translations, 0);
}

TEST(Hotkey, TranslateGivesWhatTheKeyTypesOrNothing) {
    const SimKeyboardLayout layout = germanLayout();
    EXPECT_EQ(Hotkey::translate(41, layout), "\u00f6");
    EXPECT_EQ(Hotkey::translate(10, layout), std::nullopt);
    EXPECT_EQ(Hotkey::translate(200, layout), std::nullopt);
    // This code shares its low 16 bits with 41, so narrowing it before the range check would
    // return ö instead of nothing.
    EXPECT_EQ(Hotkey::translate(65536 + 41, layout), std::nullopt);
}

struct FlagsCase {
    std::string name;
    std::uint64_t eventFlags;
    std::uint32_t expected;
};

class CarbonModifiersTest : public testing::TestWithParam<FlagsCase> {};

TEST_P(CarbonModifiersTest, MapsTheFourModifiersAndDropsTheRest) {
    EXPECT_EQ(Hotkey::carbonModifiers(GetParam().eventFlags), GetParam().expected);
}

// Each flag maps to its own Carbon bit, not by one common shift: 0x100000 gives 256 but 0x80000
// gives 2048. All four, 0x1E0000, give 256 + 2048 + 4096 + 512 = 6912. Other bits vanish, so the
// last row gives just 4096, even though 0x100 happens to equal Carbon's command bit.
INSTANTIATE_TEST_SUITE_P(
    Cases, CarbonModifiersTest,
    testing::Values(FlagsCase{"none", 0, 0}, FlagsCase{"command", 0x100000, 256},
                    FlagsCase{"option", 0x80000, 2048}, FlagsCase{"control", 0x40000, 4096},
                    FlagsCase{"shift", 0x20000, 512}, FlagsCase{"allFour", 0x1E0000, 6912},
                    FlagsCase{"capsLockFnAndKeypadDropped", 0x10000 | 0x800000 | 0x200000, 0},
                    FlagsCase{"modifierAmongOtherBits", 0x40000 | 0x10000 | 0x100, 4096}),
    CaseName{});

// Row order is part of the check, since allModifierKeys is compared by index. The stored string
// and the title are separate: command is stored as "command" but displayed as Super, and it is the
// stored form that must read back.
TEST(ModifierKey, ListsEveryKeyWithItsNamesAndFlagAndReadsItsStoredStringBack) {
    struct Row {
        ModifierKey key;
        std::string_view stored, title;
        std::uint64_t mask;
    };
    const std::vector<Row> expected{
        {ModifierKey::none, "none", "None", 0},          {ModifierKey::command, "command", "Super", 0x100000},
        {ModifierKey::option, "option", "Alt", 0x80000}, {ModifierKey::control, "control", "Ctrl", 0x40000},
        {ModifierKey::shift, "shift", "Shift", 0x20000},
    };
    // Stops the test on a size mismatch, so the loop cannot index past the end of allModifierKeys.
    ASSERT_EQ(allModifierKeys.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Row& row = expected[i];
        EXPECT_EQ(allModifierKeys[i], row.key);
        EXPECT_EQ(storedString(row.key), row.stored);
        EXPECT_EQ(displayTitle(row.key), row.title);
        EXPECT_EQ(eventFlagMask(row.key), row.mask);
        EXPECT_EQ(modifierKeyFrom(row.stored), row.key);
    }
    // Reading is case-sensitive, and an unknown string does not fall back to none.
    EXPECT_EQ(modifierKeyFrom("Command"), std::nullopt);
}

struct HotkeyJsonCase {
    std::string name;
    std::string json;
    std::optional<Hotkey> expected;  // absent: decoding fails
};

class HotkeyJsonTest : public testing::TestWithParam<HotkeyJsonCase> {};

TEST_P(HotkeyJsonTest, TakesOnlyWholeUnsigned32BitNumbers) {
    const auto decoded = decodeJson<Hotkey>(GetParam().json);
    if (GetParam().expected) {
        ASSERT_TRUE(decoded) << decoded.error().what();
        EXPECT_EQ(*decoded, *GetParam().expected);
    } else {
        EXPECT_FALSE(decoded);
    }
}

// The value decides, not the spelling: 37.0 and 6.144e3 are whole numbers and pass. The upper
// limit is 2^32 - 1 = 4294967295, and one more fails instead of wrapping to 0. Strings, booleans
// and null are not converted, and a missing field fails the whole decode rather than counting as
// 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, HotkeyJsonTest,
    testing::Values(HotkeyJsonCase{"plain", R"({"keyCode":37,"modifiers":6144})", Hotkey{37, 6144}},
                    HotkeyJsonCase{"largest", R"({"keyCode":4294967295,"modifiers":0})",
                                   Hotkey{4294967295U, 0}},
                    HotkeyJsonCase{"wholeNumberInOtherForms", R"({"keyCode":37.0,"modifiers":6.144e3})",
                                   Hotkey{37, 6144}},
                    HotkeyJsonCase{"overflow", R"({"keyCode":4294967296,"modifiers":0})", std::nullopt},
                    HotkeyJsonCase{"overflowAsFloat", R"({"keyCode":5e9,"modifiers":0})", std::nullopt},
                    HotkeyJsonCase{"negative", R"({"keyCode":-1,"modifiers":0})", std::nullopt},
                    HotkeyJsonCase{"fraction", R"({"keyCode":37.5,"modifiers":0})", std::nullopt},
                    HotkeyJsonCase{"text", R"({"keyCode":"37","modifiers":0})", std::nullopt},
                    HotkeyJsonCase{"flag", R"({"keyCode":37,"modifiers":true})", std::nullopt},
                    HotkeyJsonCase{"null", R"({"keyCode":37,"modifiers":null})", std::nullopt},
                    HotkeyJsonCase{"missing", R"({"keyCode":37})", std::nullopt}),
    CaseName{});

}  // namespace
