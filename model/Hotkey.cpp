/*
 * Turns stored key codes and modifier bits into the words a user reads, and moves hotkeys and the
 * cursor-freeing modifier to and from JSON. Two modifier encodings meet here: a hotkey holds
 * carbon bits, while events and ModifierKey masks use event flags, and carbonModifiers() leads
 * from the second to the first. Key names come from a fixed table, then from the keyboard layout,
 * then from the bare number. The tables are constant and nothing else is shared, so calls may come
 * in any order.
 */
#include "model/Hotkey.h"

#include <algorithm>
#include <limits>

#include "platform/common/UnicodeText.h"

namespace halterby {

namespace {

// Named as the Linux desktop names them (Qt and KDE show the same words).
constexpr std::array<SpecialKeyName, 34> kSpecialKeyNames = {{
    {53, "Esc"},   {48, "Tab"},    {36, "Return"}, {49, "Space"},   {51, "Backspace"}, {117, "Del"},
    {123, "Left"}, {124, "Right"}, {125, "Down"},  {126, "Up"},     {122, "F1"},       {120, "F2"},
    {99, "F3"},    {118, "F4"},    {96, "F5"},     {97, "F6"},      {98, "F7"},        {100, "F8"},
    {101, "F9"},   {109, "F10"},   {103, "F11"},   {111, "F12"},    {105, "F13"},      {107, "F14"},
    {113, "F15"},  {106, "F16"},   {64, "F17"},    {79, "F18"},     {80, "F19"},       {90, "F20"},
    {115, "Home"}, {119, "End"},   {116, "PgUp"},  {121, "PgDown"},
}};

struct ModifierName {
    std::uint32_t bit;
    std::string_view name;
};

// The order in which the modifiers are shown, whatever order the bits were set in.
constexpr std::array<ModifierName, 4> kModifierNames = {{
    {carbon::controlKey, "Ctrl"},
    {carbon::optionKey, "Alt"},
    {carbon::shiftKey, "Shift"},
    {carbon::cmdKey, "Super"},
}};

struct ModifierKeyNames {
    std::string_view stored;
    std::string_view title;
    std::uint64_t mask;
};

// Titled by the keys this desktop has, as the hotkeys name them: the stored "command" is the
// Super key, "option" is Alt.
constexpr std::array<ModifierKeyNames, 5> kModifierKeyNames = {{
    {"none", "None", 0},
    {"command", "Super", eventflag::command},
    {"option", "Alt", eventflag::option},
    {"control", "Ctrl", eventflag::control},
    {"shift", "Shift", eventflag::shift},
}};

// Indexes the table by the enumerator's value, so the rows must stay in the order of ModifierKey;
// a value past the last row makes at() throw std::out_of_range.
const ModifierKeyNames& namesOf(ModifierKey key) {
    return kModifierKeyNames.at(static_cast<std::size_t>(key));
}

}  // namespace

std::span<const SpecialKeyName> specialKeyNames() {
    return kSpecialKeyNames;
}

std::string Hotkey::description(const KeyboardLayout& layout) const {
    if (!isSet()) return "Unset";
    std::string text;
    for (const auto& [bit, name] : kModifierNames) {
        // Modifiers 0x900 with key code 53 pass Alt (0x800), then Super (0x100), and give
        // "Alt+Super+Esc". Bits without a row, such as alphaLock, add nothing.
        if ((modifiers & bit) != 0) text.append(name).append("+");
    }
    return text + keyName(keyCode, layout);
}

std::string Hotkey::keyName(std::uint32_t keyCode, const KeyboardLayout& layout) {
    // The table goes before the layout because a key like Space would otherwise be shown as the
    // blank it types.
    const auto special =
        std::find_if(kSpecialKeyNames.begin(), kSpecialKeyNames.end(),
                     [keyCode](const SpecialKeyName& entry) { return entry.keyCode == keyCode; });
    if (special != kSpecialKeyNames.end()) return std::string(special->name);
    if (const auto typed = translate(keyCode, layout)) return upperCased(*typed);
    // Key code 70000 ends here as "Key 70000": it has no row, and translate() turns it away as too
    // large.
    return "Key " + std::to_string(keyCode);
}

std::optional<std::string> Hotkey::translate(std::uint32_t keyCode, const KeyboardLayout& layout) {
    // Layouts know 16-bit key codes only; larger ones never come from a key press.
    if (keyCode > std::numeric_limits<std::uint16_t>::max()) return std::nullopt;
    // The range check above keeps this cast lossless; 65536 would otherwise wrap to 0, which is
    // the A key's code.
    auto typed = layout.translate(static_cast<std::uint16_t>(keyCode));
    // An empty text counts as absent, so keyName() falls back to the number instead of showing no
    // name.
    if (typed && typed->empty()) return std::nullopt;
    return typed;
}

// Each flag is tested by itself because the two encodings are independent; Command with Shift
// gives 0x100 | 0x200 = 0x300.
std::uint32_t Hotkey::carbonModifiers(std::uint64_t eventFlags) {
    std::uint32_t bits = 0;
    if ((eventFlags & eventflag::command) != 0) bits |= carbon::cmdKey;
    if ((eventFlags & eventflag::option) != 0) bits |= carbon::optionKey;
    if ((eventFlags & eventflag::control) != 0) bits |= carbon::controlKey;
    if ((eventFlags & eventflag::shift) != 0) bits |= carbon::shiftKey;
    return bits;
}

std::string_view storedString(ModifierKey key) {
    return namesOf(key).stored;
}
std::string_view displayTitle(ModifierKey key) {
    return namesOf(key).title;
}
std::uint64_t eventFlagMask(ModifierKey key) {
    return namesOf(key).mask;
}

// The match is exact: "command" is found, but "Command" and the shown title "Super" are not. A new
// modifier needs an entry in allModifierKeys as well as a table row to be found here.
std::optional<ModifierKey> modifierKeyFrom(std::string_view stored) {
    for (const ModifierKey key : allModifierKeys) {
        if (storedString(key) == stored) return key;
    }
    return std::nullopt;
}

void to_json(Json& json, const Hotkey& hotkey) {
    JsonObjectWriter out;
    out.uint32("keyCode", hotkey.keyCode);
    out.uint32("modifiers", hotkey.modifiers);
    json = out.take();
}

void from_json(const Json& json, Hotkey& hotkey) {
    const JsonObjectReader in(json);
    hotkey.keyCode = in.uint32("keyCode");
    hotkey.modifiers = in.uint32("modifiers");
}

void to_json(Json& json, ModifierKey key) {
    json = storedString(key);
}

void from_json(const Json& json, ModifierKey& key) {
    // Checked first because get_ref() on another type throws the JSON library's own exception,
    // which the readers that add the key path to a JsonError don't catch.
    if (!json.is_string()) {
        throw JsonError({}, std::string("expected a modifier name, found ") + json.type_name());
    }
    const auto found = modifierKeyFrom(json.get_ref<const std::string&>());
    if (!found) throw JsonError({}, "unknown modifier \"" + json.get<std::string>() + "\"");
    // Assigned only once the name is known, so a failed read leaves the caller's value as it was.
    key = *found;
}

}  // namespace halterby
