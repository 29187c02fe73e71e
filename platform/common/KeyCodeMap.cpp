/*
 * Translates key codes in both directions from a single list of pairs. At compile time the list is
 * spread into two arrays, one indexed by evdev code and one by virtual key code, and the two
 * functions only check the range and read an entry. Both directions therefore agree as long as no
 * code appears twice on either side of the list; a new key needs just one new pair.
 */
#include "platform/common/KeyCodeMap.h"

#include <array>
#include <utility>

#include <linux/input-event-codes.h>

namespace halterby {

namespace {

// evdev code → virtual key code, laid out like the keyboard (ANSI/ISO/JIS positions).
constexpr std::pair<std::uint16_t, std::uint8_t> kPairs[] = {
    {KEY_ESC, 0x35},        {KEY_1, 0x12},          {KEY_2, 0x13},          {KEY_3, 0x14},
    {KEY_4, 0x15},          {KEY_5, 0x17},          {KEY_6, 0x16},          {KEY_7, 0x1A},
    {KEY_8, 0x1C},          {KEY_9, 0x19},          {KEY_0, 0x1D},          {KEY_MINUS, 0x1B},
    {KEY_EQUAL, 0x18},      {KEY_BACKSPACE, 0x33},  {KEY_TAB, 0x30},        {KEY_Q, 0x0C},
    {KEY_W, 0x0D},          {KEY_E, 0x0E},          {KEY_R, 0x0F},          {KEY_T, 0x11},
    {KEY_Y, 0x10},          {KEY_U, 0x20},          {KEY_I, 0x22},          {KEY_O, 0x1F},
    {KEY_P, 0x23},          {KEY_LEFTBRACE, 0x21},  {KEY_RIGHTBRACE, 0x1E}, {KEY_ENTER, 0x24},
    {KEY_LEFTCTRL, 0x3B},   {KEY_A, 0x00},          {KEY_S, 0x01},          {KEY_D, 0x02},
    {KEY_F, 0x03},          {KEY_G, 0x05},          {KEY_H, 0x04},          {KEY_J, 0x26},
    {KEY_K, 0x28},          {KEY_L, 0x25},          {KEY_SEMICOLON, 0x29},  {KEY_APOSTROPHE, 0x27},
    {KEY_GRAVE, 0x32},      {KEY_LEFTSHIFT, 0x38},  {KEY_BACKSLASH, 0x2A},  {KEY_Z, 0x06},
    {KEY_X, 0x07},          {KEY_C, 0x08},          {KEY_V, 0x09},          {KEY_B, 0x0B},
    {KEY_N, 0x2D},          {KEY_M, 0x2E},          {KEY_COMMA, 0x2B},      {KEY_DOT, 0x2F},
    {KEY_SLASH, 0x2C},      {KEY_RIGHTSHIFT, 0x3C}, {KEY_KPASTERISK, 0x43}, {KEY_LEFTALT, 0x3A},
    {KEY_SPACE, 0x31},      {KEY_CAPSLOCK, 0x39},   {KEY_F1, 0x7A},         {KEY_F2, 0x78},
    {KEY_F3, 0x63},         {KEY_F4, 0x76},         {KEY_F5, 0x60},         {KEY_F6, 0x61},
    {KEY_F7, 0x62},         {KEY_F8, 0x64},         {KEY_F9, 0x65},         {KEY_F10, 0x6D},
    {KEY_NUMLOCK, 0x47},    {KEY_KP7, 0x59},        {KEY_KP8, 0x5B},        {KEY_KP9, 0x5C},
    {KEY_KPMINUS, 0x4E},    {KEY_KP4, 0x56},        {KEY_KP5, 0x57},        {KEY_KP6, 0x58},
    {KEY_KPPLUS, 0x45},     {KEY_KP1, 0x53},        {KEY_KP2, 0x54},        {KEY_KP3, 0x55},
    {KEY_KP0, 0x52},        {KEY_KPDOT, 0x41},      {KEY_102ND, 0x0A},      {KEY_F11, 0x67},
    {KEY_F12, 0x6F},        {KEY_RO, 0x5E},         {KEY_HENKAN, 0x68},     {KEY_MUHENKAN, 0x66},
    {KEY_KPJPCOMMA, 0x5F},  {KEY_KPENTER, 0x4C},    {KEY_RIGHTCTRL, 0x3E},  {KEY_KPSLASH, 0x4B},
    {KEY_RIGHTALT, 0x3D},   {KEY_HOME, 0x73},       {KEY_UP, 0x7E},         {KEY_PAGEUP, 0x74},
    {KEY_LEFT, 0x7B},       {KEY_RIGHT, 0x7C},      {KEY_END, 0x77},        {KEY_DOWN, 0x7D},
    {KEY_PAGEDOWN, 0x79},   {KEY_INSERT, 0x72},     {KEY_DELETE, 0x75},     {KEY_MUTE, 0x4A},
    {KEY_VOLUMEDOWN, 0x49}, {KEY_VOLUMEUP, 0x48},   {KEY_KPEQUAL, 0x51},    {KEY_YEN, 0x5D},
    {KEY_LEFTMETA, 0x37},   {KEY_RIGHTMETA, 0x36},  {KEY_COMPOSE, 0x6E},    {KEY_F13, 0x69},
    {KEY_F14, 0x6B},        {KEY_F15, 0x71},        {KEY_F16, 0x6A},        {KEY_F17, 0x40},
    {KEY_F18, 0x4F},        {KEY_F19, 0x50},        {KEY_F20, 0x5A},
};

// Zero cannot mark a gap, because it is the virtual key code of KEY_A. The tables hold signed
// 16-bit values so that -1 fits beside every code.
constexpr std::int16_t kUnmapped = -1;

// A direct lookup table, so translating a key costs one load.
constexpr auto kTable = [] {
    std::array<std::int16_t, 256> table{};
    table.fill(kUnmapped);
    // A repeated evdev code would silently keep its last pair. A code of 256 or more would index
    // past the array, which stops the build because the table is a constant.
    for (const auto& [evdev, mac] : kPairs) table[evdev] = mac;
    return table;
}();

constexpr auto kReverseTable = [] {
    // 128 entries are enough for the list, whose highest virtual key code is 0x7E; a pair with a
    // code above 0x7F needs a larger array.
    std::array<std::int16_t, 128> table{};
    table.fill(kUnmapped);
    // Should two keys share a virtual key code, the later pair would win here while both still
    // translate forwards.
    for (const auto& [evdev, mac] : kPairs) table[mac] = static_cast<std::int16_t>(evdev);
    return table;
}();

}  // namespace

std::optional<std::int64_t> macKeyCodeFromEvdev(std::uint32_t evdev) {
    // The range test has to come first, as it guards the array access; codes from 256 up, such as
    // those of mouse buttons, end here.
    if (evdev >= kTable.size() || kTable[evdev] == kUnmapped) return std::nullopt;
    return kTable[evdev];
}

std::optional<std::uint32_t> evdevFromMacKeyCode(std::uint32_t mac) {
    // Same order of tests as above. Code 0x30 finds 15, which is KEY_TAB, and 0 is a valid input
    // that finds KEY_A.
    if (mac >= kReverseTable.size() || kReverseTable[mac] == kUnmapped) return std::nullopt;
    return static_cast<std::uint32_t>(kReverseTable[mac]);
}

}  // namespace halterby
