// Which backend a session gets, and what a GNOME user without the extension is told.

#include <gtest/gtest.h>

#include "app/SessionChoice.h"
#include "app/ShellExtensionLocation.h"
#include "tests/support/CaseName.h"

namespace halterby::app {
namespace {

// Each case pairs the facts of one session with the outcome expected from decideSession. The test
// body copies the facts into a SessionProbe, whose two questions are lambdas returning the case's
// canned answers, so no desktop, socket or bus is needed. The cases are filled by position, so a
// field added or moved here shifts the values in the table below.
struct ChoiceCase {
    std::string name;
    bool wayland;
    bool gnome;
    bool installed;
    std::optional<std::string> swaySocket;
    bool swayAnswers;
    bool extensionAnswers;
    SessionChoice::Kind expected;
    std::string reasonHas;  // what the user is told, where the pointer cannot be held yet
    // Last and defaulted, so that only the Plasma cases have to spell it out.
    bool plasma = false;
};

class Sessions : public testing::TestWithParam<ChoiceCase> {};

TEST_P(Sessions, GetTheirBackend) {
    const ChoiceCase& c = GetParam();
    // Counted by reference inside the probe's lambda, to show whether the question was put at all
    // and not just what came of it.
    int extensionAsked = 0;
    SessionProbe probe;
    probe.isWaylandSession = c.wayland;
    probe.isGnome = c.gnome;
    probe.isPlasma = c.plasma;
    probe.isShellExtensionInstalled = c.installed;
    probe.swaySocket = c.swaySocket;
    probe.swayAnswers = [&](const std::string&) { return c.swayAnswers; };
    probe.shellExtensionAnswers = [&] {
        ++extensionAsked;
        return c.extensionAnswers;
    };
    const SessionChoice choice = decideSession(probe);
    EXPECT_EQ(choice.kind, c.expected);
    // The x11 case sets gnome, installed and extensionAnswers to true, so only the session type
    // can lead to K::x11.
    if (!c.wayland) {
        EXPECT_EQ(extensionAsked, 0) << "an X11 session never asks the bus";
    }
    // An empty reasonHas demands an empty reason and leaves the refusal unchecked; otherwise a
    // fragment of the reason is enough.
    if (!c.reasonHas.empty()) {
        EXPECT_NE(choice.reason.find(c.reasonHas), std::string::npos) << choice.reason;
        EXPECT_EQ(choice.refusal, c.gnome ? AccessibilityRefusal::Kind::shellExtensionOff
                                          : AccessibilityRefusal::Kind::waylandSession);
    } else {
        EXPECT_EQ(choice.reason, "");
    }
}

using K = SessionChoice::Kind;
// A silent extension still gives K::gnome on GNOME, with a reason, but K::unsupportedWayland on
// Plasma, where K::gnome needs an answer.
INSTANTIATE_TEST_SUITE_P(
    Choice, Sessions,
    testing::Values(
        ChoiceCase{"x11", false, true, true, std::nullopt, false, true, K::x11, ""},
        ChoiceCase{"gnomeWithExtension", true, true, true, std::nullopt, false, true, K::gnome, ""},
        // GNOME's backend waits for an extension switched on later.
        ChoiceCase{"gnomeExtensionOff", true, true, true, std::nullopt, false, false, K::gnome,
                   "installed but not running"},
        ChoiceCase{"gnomeExtensionMissing", true, true, false, std::nullopt, false, false, K::gnome,
                   "not installed"},
        ChoiceCase{"sway", true, false, false, "/run/sway.sock", true, false, K::sway, ""},
        ChoiceCase{"swaySilentElsewhere", true, false, false, "/run/sway.sock", false, false,
                   K::unsupportedWayland, "log in to an X11 session"},
        ChoiceCase{"plasmaWithItsPlugin", true, false, false, std::nullopt, false, true, K::gnome, "", true},
        ChoiceCase{"plasmaWithoutItsPlugin", true, false, false, std::nullopt, false, false,
                   K::unsupportedWayland, "install the halterby-kwin package", true},
        ChoiceCase{"anotherDesktop", true, false, false, std::nullopt, false, false, K::unsupportedWayland,
                   "does not let programs hold the pointer"}),
    CaseName{});

// An entry between colons has to match whole: "ubuntu:GNOME" counts, a longer name merely starting
// with GNOME does not.
TEST(CurrentDesktop, NamesGnomeAmongItsEntries) {
    EXPECT_TRUE(isGnomeDesktop("GNOME"));
    EXPECT_TRUE(isGnomeDesktop("ubuntu:GNOME"));
    EXPECT_FALSE(isGnomeDesktop("GNOME-Flashback-like"));
    EXPECT_FALSE(isGnomeDesktop("KDE"));
    EXPECT_FALSE(isGnomeDesktop(""));
    // Null is what getenv returns for an unset variable, and it has to read as no match.
    EXPECT_FALSE(isGnomeDesktop(nullptr));
    EXPECT_TRUE(isKdeDesktop("KDE"));
    EXPECT_FALSE(isKdeDesktop("GNOME"));
    EXPECT_FALSE(isKdeDesktop(nullptr));
}

}  // namespace
}  // namespace halterby::app
