/*
 * Checks decideCapture, which turns one key press, given as a virtual key code and event flags,
 * into a decision to record, cancel, refuse or keep waiting. It takes plain values, so a table of
 * cases is enough and no window is opened. The last test covers eventFlags, which translates Qt's
 * modifiers into the same flags.
 */
#include <gtest/gtest.h>

#include <optional>

#include "platform/EventFlags.h"
#include "tests/support/CaseName.h"
#include "ui/HotkeyCapture.h"

namespace halterby::ui::test {
namespace {

using Kind = CaptureDecision::Kind;

// The hotkey is compared in each row, so it stays default unless the kind is record: no other
// decision may carry a half-built combination.
struct CaptureCase {
    std::string name;
    std::optional<std::uint32_t> keyCode;
    std::uint64_t flags;
    Kind kind;
    Hotkey hotkey;
};

class CaptureDecisions : public testing::TestWithParam<CaptureCase> {};

TEST_P(CaptureDecisions, Decide) {
    const CaptureCase& row = GetParam();
    const CaptureDecision decision = decideCapture(row.keyCode, row.flags);
    EXPECT_EQ(decision.kind, row.kind);
    EXPECT_EQ(decision.hotkey, row.hotkey);
    EXPECT_EQ(decision.hint.empty(), row.kind != Kind::refuse) << "a refusal says why, nothing else does";
}

namespace ef = eventflag;
constexpr std::uint64_t kCapsLockFlag = 0x10000;

// The recorded modifiers use different bits from the event flags: control is 0x1000 and option
// 0x800, so Ctrl+Alt gives 0x1800, while command 0x100 and shift 0x200 give 0x300. Escape cancels
// only without a modifier, and a modifier's own key keeps waiting even when its flag is already
// set.
INSTANTIATE_TEST_SUITE_P(
    HotkeyCapture, CaptureDecisions,
    testing::Values(
        CaptureCase{"ctrlAltK", 40, ef::control | ef::option, Kind::record, {40, 0x1800}},
        CaptureCase{"superShiftF5", 96, ef::command | ef::shift, Kind::record, {96, 0x300}},
        CaptureCase{"theAKeyIsKeyCodeZero", 0, ef::command, Kind::record, {0, 0x100}},
        CaptureCase{
            "capsLockNeverReachesTheHotkey", 37, ef::control | kCapsLockFlag, Kind::record, {37, 0x1000}},
        CaptureCase{"escapeAloneCancels", 53, 0, Kind::cancel, {}},
        CaptureCase{"escapeWithAModifierIsRecorded", 53, ef::shift, Kind::record, {53, 0x200}},
        CaptureCase{"aKeyAloneIsRefused", 37, 0, Kind::refuse, {}},
        CaptureCase{"capsLockAloneIsNoModifier", 37, kCapsLockFlag, Kind::refuse, {}},
        CaptureCase{"aKeyWithoutCodeIsRefused", std::nullopt, ef::control, Kind::refuse, {}},
        CaptureCase{"ctrlByItselfWaits", 0x3B, ef::control, Kind::keepWaiting, {}},
        CaptureCase{"rightSuperByItselfWaits", 0x36, ef::command, Kind::keepWaiting, {}},
        CaptureCase{"capsLockKeyWaits", 0x39, 0, Kind::keepWaiting, {}}),
    CaseName{});

TEST(HotkeyCapture, QtModifiersAreTheEventFlagsOfTheSameKeys) {
    EXPECT_EQ(eventFlags(Qt::NoModifier), 0U);
    EXPECT_EQ(eventFlags(Qt::MetaModifier), ef::command) << "Meta is Super on X11, the stored command";
    EXPECT_EQ(eventFlags(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier),
              ef::control | ef::option | ef::shift);
    // These two have no counterpart among the flags. A stray bit from them could make a bare
    // keypad key look as if a modifier were held.
    EXPECT_EQ(eventFlags(Qt::KeypadModifier | Qt::GroupSwitchModifier), 0U);
}

}  // namespace
}  // namespace halterby::ui::test
