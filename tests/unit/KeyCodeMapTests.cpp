/*
 * Checks the translation between Linux evdev key codes and macOS virtual key codes in both
 * directions. A table pins known pairs, and two sweeps over evdev codes 0 to 255 then check that
 * no virtual code is given twice and that each one leads back to the key it came from. The second
 * property needs the first, since a shared code could lead back to only one of its keys.
 */
#include <gtest/gtest.h>

#include "tests/support/CaseName.h"

#include <map>
#include <optional>

#include "platform/common/KeyCodeMap.h"

namespace {

using halterby::evdevFromMacKeyCode;
using halterby::macKeyCodeFromEvdev;

struct KeyCase {
    const char* name;
    std::uint32_t evdev;
    // nullopt marks a code without a counterpart. Zero is a real result, the one for letterA, so
    // the optional has to be tested and not the number.
    std::optional<std::int64_t> mac;
};

class KeyCodeMapTest : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyCodeMapTest, MapsByPhysicalPosition) {
    EXPECT_EQ(macKeyCodeFromEvdev(GetParam().evdev), GetParam().mac);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyCodeMapTest,
    testing::Values(KeyCase{"tab", 15, 48}, KeyCase{"escape", 1, 53}, KeyCase{"space", 57, 49},
                    KeyCase{"returnKey", 28, 36}, KeyCase{"backspace", 14, 51}, KeyCase{"letterA", 30, 0},
                    KeyCase{"letterQ", 16, 12}, KeyCase{"letterL", 38, 37}, KeyCase{"letterZ", 44, 6},
                    KeyCase{"digit1", 2, 18}, KeyCase{"digit5", 6, 23}, KeyCase{"digit0", 11, 29},
                    KeyCase{"leftArrow", 105, 123}, KeyCase{"rightArrow", 106, 124},
                    KeyCase{"downArrow", 108, 125}, KeyCase{"upArrow", 103, 126}, KeyCase{"f1", 59, 122},
                    KeyCase{"f5", 63, 96}, KeyCase{"f10", 68, 109}, KeyCase{"f11", 87, 103},
                    KeyCase{"f12", 88, 111}, KeyCase{"leftSuper", 125, 55}, KeyCase{"leftAlt", 56, 58},
                    KeyCase{"leftControl", 29, 59}, KeyCase{"leftShift", 42, 56},
                    KeyCase{"isoExtraKey", 86, 10}, KeyCase{"reserved", 0, std::nullopt},
                    KeyCase{"unassigned", 84, std::nullopt}, KeyCase{"pastTheTable", 1000, std::nullopt}),
    CaseName{});

TEST(KeyCodeMap, NoTwoKeysShareAVirtualCode) {
    std::map<std::int64_t, std::uint32_t> seen;
    for (std::uint32_t evdev = 0; evdev < 256; ++evdev) {
        const auto mac = macKeyCodeFromEvdev(evdev);
        // Codes without a counterpart are no clash, however many there are.
        if (!mac) continue;
        // emplace leaves an existing entry alone, so on a clash the iterator still gives the
        // earlier evdev code for the message.
        const auto [it, isNew] = seen.emplace(*mac, evdev);
        EXPECT_TRUE(isNew) << "evdev " << evdev << " and " << it->second << " both give " << *mac;
    }
}

TEST(KeyCodeMap, VirtualCodesLeadBackToTheirKeys) {
    for (std::uint32_t evdev = 0; evdev < 256; ++evdev) {
        // The condition tests the optional, so virtual code 0 is checked too.
        if (const auto mac = macKeyCodeFromEvdev(evdev)) {
            EXPECT_EQ(evdevFromMacKeyCode(static_cast<std::uint32_t>(*mac)), evdev)
                << "virtual code " << *mac;
        }
    }
    // Codes no key of this keyboard has: a gap in the table, and past its end.
    for (const std::uint32_t mac : {52U, 127U, 128U, 70000U})
        EXPECT_EQ(evdevFromMacKeyCode(mac), std::nullopt) << mac;
}

}  // namespace
