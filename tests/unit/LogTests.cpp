/*
 * Checks how log messages are rendered and what wording, level and channel the Log methods called
 * here produce. renderLogMessage fills a format from a list of arguments, showing numbers as they
 * are and text as <private> unless its slot is marked public. The second test sends a run of
 * messages through a Log into a SimLogSink and compares the recorded entries as a whole.
 */
#include <gtest/gtest.h>

#include "tests/support/CaseName.h"

#include <vector>

#include "platform/common/Log.h"
#include "platform/sim/SimLogSink.h"

using halterby::LogArg;
using halterby::LogLevel;
using halterby::renderLogMessage;
using halterby::sim::SimLogSink;

namespace {

struct RenderCase {
    const char* name;
    std::string_view format;
    // The rows spell out sv and std::int64_t because the kind of an argument, text or number,
    // helps decide whether it is shown.
    std::vector<LogArg> args;
    std::string expected;
};

class RenderTest : public testing::TestWithParam<RenderCase> {};

TEST_P(RenderTest, RedactsPrivateTexts) {
    const auto& c = GetParam();
    EXPECT_EQ(renderLogMessage(c.format, c.args), c.expected);
}

using namespace std::string_view_literals;

// Arguments fill the slots in order. Text in a %d slot is still hidden, so "secret" gives
// status=<private>. A slot without an argument becomes empty and the spaces around it stay, which
// is why "a  b" has two. Unknown specifiers and a lone percent sign are kept, and inserted text is
// not scanned again, so an argument of "%s %d" comes out unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderTest,
    testing::Values(RenderCase{"publicText",
                               "recompute(%{public}s) -> %{public}s",
                               {"armed"sv, "Locked: x"sv},
                               "recompute(armed) -> Locked: x"},
                    RenderCase{"privateText",
                               "Registered %s -> %{public}s",
                               {"toggle"sv, "Ctrl+Alt+L"sv},
                               "Registered <private> -> Ctrl+Alt+L"},
                    RenderCase{"numberShown",
                               "Hotkey grab for %s failed (status=%d)",
                               {"panic"sv, std::int64_t{-9878}},
                               "Hotkey grab for <private> failed (status=-9878)"},
                    RenderCase{"textInNumberSlotStaysPrivate", "status=%d", {"secret"sv}, "status=<private>"},
                    RenderCase{"missingArgumentLeavesGap", "a %{public}s b", {}, "a  b"},
                    RenderCase{"percentEscape", "100%% sure", {}, "100% sure"},
                    RenderCase{"unknownSpecifierKept", "%x and %", {}, "%x and %"},
                    RenderCase{"formatCharsInArgumentNotExpanded", "%{public}s", {"%s %d"sv}, "%s %d"}),
    CaseName{});

TEST(Log, EveryMessageGoesToItsChannelAtItsLevel) {
    SimLogSink sink;
    // The subsystem given here has to turn up in every recorded entry, whichever channel the
    // message goes to.
    const halterby::Log log(sink, "test.subsystem");
    log.settingsEncodeFailed("bad");
    log.settingsWriteFailed("disk full");
    log.unreadableSettingsKeptAside("aside");
    log.unreadableSettingsNotReplaced("denied");
    log.appIconSet("dark");
    log.appIconImagesMissing();
    log.recompute("armed", "Armed");
    log.accessibilityGrantedRetrying();
    log.tapInstallRetry("true");
    log.eventTapInstalled();
    log.tapCreateFailed();
    // The role is hidden in this message but named in the failure and still-watching messages
    // after it.
    log.hotkeyRegistered("toggle", "Ctrl+Alt+L");
    log.hotkeyRegisterFailed("panic", "Ctrl+Alt+Shift+Esc",
                             "X error BadAccess: another client grabbed it first", -9878);
    log.hotkeyWatchedWhileTaken("panic", "Ctrl+Alt+Shift+Esc");
    log.hotkeyHandlerInstallFailed(-50);
    log.profileAutoApplied("Game", "steam_app_42");

    using E = SimLogSink::Entry;
    const std::string s = "test.subsystem";
    // Each entry lists level, subsystem, channel and message. The rows stand in the order of the
    // calls above, so a call added or moved there needs its row at the same place here.
    const std::vector<E> expected{
        {LogLevel::error, s, "main", "Failed to encode settings: bad"},
        {LogLevel::error, s, "main", "Failed to write settings: disk full"},
        {LogLevel::error, s, "main",
         "Stored settings could not be read; moved them to aside before saving new ones"},
        {LogLevel::error, s, "main",
         "Stored settings could not be read nor moved aside, so they were not overwritten: denied"},
        {LogLevel::info, s, "main", "App icon set to dark variant"},
        {LogLevel::error, s, "main", "AppIconAppearance: no icon images bundled"},
        {LogLevel::debug, s, "engine", "recompute(armed) -> Armed"},
        {LogLevel::info, s, "engine", "Accessibility granted — retrying event-tap install"},
        {LogLevel::info, s, "engine", "Event tap install retry: true"},
        {LogLevel::info, s, "engine", "Event tap installed"},
        {LogLevel::error, s, "engine",
         "Event tap not installed: this session does not let Halterby hold the pointer"},
        {LogLevel::info, s, "hotkey", "Registered <private> -> Ctrl+Alt+L"},
        {LogLevel::error, s, "hotkey",
         "Hotkey grab for panic (Ctrl+Alt+Shift+Esc) failed: X error BadAccess: another client grabbed it "
         "first "
         "(status=-9878)"},
        {LogLevel::info, s, "hotkey",
         "Still watching panic -> Ctrl+Alt+Shift+Esc; its presses also reach the program that holds it"},
        {LogLevel::error, s, "hotkey", "Listening for hotkey presses failed status=-50"},
        {LogLevel::info, s, "profiles", "Auto-applied profile 'Game' for steam_app_42"},
    };
    // Comparing whole vectors also catches a message that is missing, doubled or out of order.
    EXPECT_EQ(sink.entries, expected);
}

}  // namespace
