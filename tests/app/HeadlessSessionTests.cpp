// Where no desktop can hold the pointer, the session the program gets says why, in the tap's
// refusal and in the Permissions tab, and every other port answers "nothing".

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/HeadlessSession.h"
#include "app/SessionChoice.h"
#include "platform/sim/SimLogSink.h"
#include "platform/sim/SimMainQueue.h"
#include "tests/support/CaseName.h"

namespace halterby::app {
namespace {

/// Sets the variables a session is found by for one test, and puts them back after.
class SessionEnvironment {
public:
    // Each name should be listed once: the destructor restores in list order, so a repeated name
    // would end with the value its first entry set.
    explicit SessionEnvironment(
        const std::vector<std::pair<std::string, std::optional<std::string>>>& values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            // The old value is copied into a string because the pointer from getenv may not
            // survive the setenv or unsetenv that follows. An unset variable is saved as nullopt,
            // which keeps it apart from one set to an empty string.
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    // A copy would put the variables back a second time, perhaps over changes made in between.
    SessionEnvironment(const SessionEnvironment&) = delete;
    SessionEnvironment& operator=(const SessionEnvironment&) = delete;
    ~SessionEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// An X server on display N listens at the socket file XN in this directory, so a number without a
// file has no local server. With X4242 and X4243 present the result is ":4244". Nothing reserves
// the number.
std::string freeDisplay() {
    int number = 4242;
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) ++number;
    return ":" + std::to_string(number);
}

struct HeadlessCase {
    std::string name;
    // nullopt leaves DISPLAY unset, "free" is a marker that the test replaces with the result of
    // freeDisplay(), and other text is used as it stands.
    std::optional<std::string> display;
    std::optional<std::string> waylandDisplay;
    std::string currentDesktop;
    AccessibilityRefusal::Kind kind;
    // Only part of the detail is compared, because the display number that freeDisplay() finds can
    // differ from run to run.
    std::string detailHas;
};

class HeadlessSessions : public testing::TestWithParam<HeadlessCase> {};

TEST_P(HeadlessSessions, SayWhyThePointerCannotBeHeld) {
    const HeadlessCase& c = GetParam();
    const std::string display = c.display && *c.display == "free" ? freeDisplay() : c.display.value_or("");
    // All five variables are set or cleared, so the desktop the tests are run from cannot sway the
    // choice of session. The object has a name so that it lasts to the end of the test; a
    // temporary would restore the old values before chooseSession reads them.
    const SessionEnvironment environment({{"DISPLAY", c.display ? std::optional(display) : std::nullopt},
                                          {"WAYLAND_DISPLAY", c.waylandDisplay},
                                          {"XDG_SESSION_TYPE", std::nullopt},
                                          {"XDG_CURRENT_DESKTOP", c.currentDesktop},
                                          {"SWAYSOCK", std::nullopt}});
    // Locals are destroyed in reverse order, so the session goes before the sink, log, queue and
    // dispatchers it was given.
    sim::SimLogSink sink;
    const Log log(sink);
    sim::SimMainQueue queue;
    NotificationDispatcher workspace;
    NotificationDispatcher systemWide;
    const auto session = chooseSession(
        {.queue = queue, .log = log, .workspace = workspace, .systemWide = systemWide}, nullptr);
    ASSERT_NE(session, nullptr);
    const SessionPorts ports = session->ports();
    const auto refusal = ports.permissions->accessibilityRefusal();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->kind, c.kind);
    EXPECT_NE(refusal->detail.find(c.detailHas), std::string::npos) << refusal->detail;
    EXPECT_FALSE(ports.permissions->isAccessibilityTrusted());
    EXPECT_FALSE(ports.permissions->isScreenCaptureGranted());

    // All 64 bits of the first argument are set, so the refusal is tested for the widest request.
    EXPECT_FALSE(ports.eventTap->create(~0ULL, [](std::uint32_t, TapEvent&) { return TapVerdict::pass; }));
    const auto engineLines = sink.messages("engine");
    ASSERT_FALSE(engineLines.empty());
    // The log must carry the same detail that the permissions port gave, so both places tell the
    // user one reason.
    EXPECT_NE(engineLines.back().find(refusal->detail), std::string::npos) << engineLines.back();
    EXPECT_FALSE(ports.eventTap->cursorLocation());

    EXPECT_FALSE(ports.windows->listWindows());
    EXPECT_TRUE(ports.screens->screens().empty());
    EXPECT_EQ(ports.hotkeys->registerHotkey(37, 0, HotkeyIdentifier{}, HotkeyReach::exclusive).status,
              NoHotkeys::noDisplayStatus);
    EXPECT_EQ(session->overlayWindows(), nullptr);
    EXPECT_EQ(session->regionPickerDesktop(), nullptr);
    EXPECT_EQ(session->shellRegionPicker(), nullptr);
    EXPECT_TRUE(session->overlaysUnavailableReason());
}

// The last row sets both displays and still expects waylandSession, so a DISPLAY that is set does
// not by itself turn the refusal into noDisplay.
INSTANTIATE_TEST_SUITE_P(
    Environments, HeadlessSessions,
    testing::Values(HeadlessCase{"noDisplaySet", std::nullopt, std::nullopt, "",
                                 AccessibilityRefusal::Kind::noDisplay, "no display is set"},
                    HeadlessCase{"noServerAtTheDisplay", "free", std::nullopt, "",
                                 AccessibilityRefusal::Kind::noDisplay, "no X server at display :"},
                    HeadlessCase{"anotherWaylandDesktop", std::nullopt, "wayland-9", "Hyprland",
                                 AccessibilityRefusal::Kind::waylandSession,
                                 "does not let programs hold the pointer"},
                    HeadlessCase{"plasmaWithoutItsPlugin", ":0", "wayland-9", "KDE",
                                 AccessibilityRefusal::Kind::waylandSession, "halterby-kwin"}),
    CaseName{});

}  // namespace
}  // namespace halterby::app
