/*
 * Carries awkward window titles and owner names through the whole app on a simulated desktop:
 * invalid UTF-8, control characters, an embedded NUL, format specifiers and 100 KB of text. Each
 * row opens two windows of one process, stores settings, starts AppState, then lists, selects,
 * arms, saves and decodes again. Two forms of the text are expected. The window list repairs
 * invalid UTF-8 and keeps the rest, while the summary shared by status, log and notification also
 * removes control characters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/CaseName.h"
#include "tests/support/SimDesktop.h"

using namespace halterby;
using sim::SimDesktop;

namespace {

// Window titles and names are set by any client, so they can hold anything. A window with such
// a title is listed, chosen, locked to, announced, logged and saved like any other.

constexpr std::uint32_t kChosen = 31;
// Opened with the same owner name, process and bundle as the chosen window, so only id, title and
// bounds tell the two apart.
constexpr std::uint32_t kSibling = 32;
constexpr std::int32_t kPid = 300;
const std::string kBundle = "org.example.Hostile";
const Rect kChosenBounds{100, 100, 800, 600};
// Larger, so a saved choice that lost its title would land on this window instead.
const Rect kSiblingBounds{950, 100, 900, 700};
// The UTF-8 bytes of U+FFFD, the replacement character. Each bad byte in the rows below yields one
// of them, so \xFF\xFE turns into two.
const std::string kReplacement = "\xEF\xBF\xBD";

// Appends whole pieces only, so the result cannot end inside a multi-byte character and may fall
// short of totalBytes: a 4-byte piece with room for 10 gives 8 bytes. The piece must not be empty,
// or the loop would not end.
std::string repeated(std::string_view piece, std::size_t totalBytes) {
    std::string out;
    while (out.size() + piece.size() <= totalBytes) out += piece;
    return out;
}

struct HostileCase {
    std::string name;
    std::string ownerName;
    std::string title;
    std::string listedOwnerName;  // what the window list shows
    std::string listedTitle;
    // Owner name, dash, title. Newline, carriage return and tab each become a space, while escape,
    // NUL, C1 controls and the direction override are dropped. The dash stays even when the owner
    // name is empty.
    std::string shownSummary;  // as the status, the log and the notification show the choice
};

class HostileWindowDataTest : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileWindowDataTest, IsListedChosenLockedLoggedAndSaved) {
    const auto& c = GetParam();
    SimDesktop desktop;
    desktop.openWindow({kSibling, c.ownerName, "Other", kSiblingBounds, kPid, true}, kBundle);
    desktop.openWindow({kChosen, c.ownerName, c.title, kChosenBounds, kPid, true}, kBundle);
    desktop.frontmost.current = RunningApplication{kPid, kBundle};
    Settings settings = Settings::defaults();
    settings.notifyOnLock = true;
    // The settings have to be in the store before bootstrap for notifyOnLock to bring about the
    // notification counted below.
    ASSERT_EQ(desktop.userDefaults.setData(SettingsStore::storageKey, *encodeSettings(settings)),
              std::nullopt);
    AppState app(desktop.ports());
    app.bootstrap();
    // The simulated queue runs posted work only when told to, so anything start-up left there is
    // carried out before the windows are listed.
    desktop.queue.runPending();

    const auto windows = app.windowService.enumerate();
    const auto chosen =
        std::find_if(windows.begin(), windows.end(), [](const WindowInfo& w) { return w.id == kChosen; });
    // Fatal on failure, because chosen is dereferenced from here on.
    ASSERT_NE(chosen, windows.end());
    EXPECT_EQ(chosen->appName, c.listedOwnerName);
    EXPECT_EQ(chosen->title, c.listedTitle);

    const WindowSelection selection = WindowSelection::from(*chosen);
    // The selection was made from this very window, so the score has to be the same in every row,
    // whatever the title holds.
    EXPECT_EQ(selection.matchScore(*chosen), 150);
    ASSERT_TRUE(WindowService::resolve(selection, windows));
    EXPECT_EQ(WindowService::resolve(selection, windows)->id, kChosen);

    app.setCurrentTarget({ConfinementMode::window, selection, std::nullopt, std::nullopt});
    app.arm();
    const std::string summary = c.shownSummary;
    EXPECT_EQ(app.currentTarget().summary(), summary);
    EXPECT_EQ(app.engagementStatus.get(), "Locked: " + summary);
    EXPECT_EQ(app.overlayRect.get(), kChosenBounds);
    // The title reaches the log as it is, never read as part of the format.
    ASSERT_FALSE(desktop.logSink.messages("engine").empty());
    EXPECT_EQ(desktop.logSink.messages("engine").back(), "recompute(armed) -> Locked: " + summary);
    ASSERT_EQ(desktop.userNotifications.added.size(), 1U);
    EXPECT_EQ(desktop.userNotifications.added[0].body, "Cursor locked to " + summary);

    // Saved and read back at the next start, the choice still finds the same window.
    app.settingsStore.saveNow();
    // Takes the raw stored bytes and decodes them here, so the comparison covers the encoding as
    // well as the target held in memory.
    const auto stored = desktop.userDefaults.data(SettingsStore::storageKey);
    ASSERT_TRUE(stored);
    const auto decoded = decodeSettings(*stored);
    ASSERT_TRUE(decoded) << decoded.error().what();
    EXPECT_EQ(decoded->lastTarget, app.currentTarget());
    ASSERT_TRUE(decoded->lastTarget.windowSelection);
    const auto again =
        WindowService::resolve(*decoded->lastTarget.windowSelection, app.windowService.enumerate());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, kChosen);
}

// The piece is 8 bytes long, so 12,800 repeats fill the 102,400 bytes exactly.
const std::string kHundredKilobytes =
    repeated("A\xCC\x88 \xE2\x80\x94 ", 100 * 1024);  // decomposed Ä, em dash

// The embeddedNul row passes the length 12 (6 + 1 + 5) because a string built from the bare
// literal would stop at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileWindowDataTest,
    testing::Values(HostileCase{"titleNotUtf8", "Editor", "caf\xE9 \xFF\xFE", "Editor",
                                "caf" + kReplacement + " " + kReplacement + kReplacement,
                                "Editor — caf" + kReplacement + " " + kReplacement + kReplacement},
                    HostileCase{"ownerNameNotUtf8", "Edit\xC0r", "notes.txt", "Edit" + kReplacement + "r",
                                "notes.txt", "Edit" + kReplacement + "r — notes.txt"},
                    HostileCase{"hundredKilobyteTitle", "Editor", kHundredKilobytes, "Editor",
                                kHundredKilobytes, "Editor — " + kHundredKilobytes},
                    HostileCase{"controlCharacters", "Editor", "a\nb\r\tc\x1B[31mred\x7F", "Editor",
                                "a\nb\r\tc\x1B[31mred\x7F", "Editor — a b  c[31mred"},
                    HostileCase{"c1Controls", "Ed\u009Bitor", "a\u009B2J\u0090b", "Ed\u009Bitor",
                                "a\u009B2J\u0090b", "Editor — a2Jb"},
                    HostileCase{"rightToLeftOverride", "Files", "holiday\u202Egnp.exe", "Files",
                                "holiday\u202Egnp.exe", "Files — holidaygnp.exe"},
                    HostileCase{"embeddedNul", "Editor", std::string("before\0after", 12), "Editor",
                                std::string("before\0after", 12), "Editor — beforeafter"},
                    HostileCase{"emptyOwnerName", "", "Untitled", "", "Untitled", " — Untitled"},
                    HostileCase{"formatAndMarkup", "%s", "%{public}s %d %n %% <b>&amp;</b>", "%s",
                                "%{public}s %d %n %% <b>&amp;</b>", "%s — %{public}s %d %n %% <b>&amp;</b>"}),
    CaseName{});

}  // namespace
