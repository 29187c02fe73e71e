#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/CaseName.h"

#include "platform/common/UnicodeText.h"
#include "platform/linux/CanberraSoundPlayer.h"
#include "platform/linux/DBusConnection.h"
#include "platform/linux/FreedesktopNotifications.h"
#include "platform/sim/SimLogSink.h"
#include "tests/linux/NotificationServerStandIn.h"
#include "tests/linux/PrivateBus.h"

using halterby::NotificationAuthorization;
using halterby::validUtf8;
using halterby::desktop::CanberraSoundPlayer;
using halterby::desktop::DBusConnection;
using halterby::desktop::FreedesktopNotifications;

namespace {

// Gives each test a bus of its own, so names owned and notifications sent in one test cannot reach
// another.
class NotificationsTest : public testing::Test {
protected:
    void SetUp() override {
        // A machine without dbus-daemon skips these tests and does not fail them. The skip returns
        // from here, so the connections below stay null and the test body does not run.
        if (bus.address().empty()) GTEST_SKIP() << "dbus-daemon could not be started; D-Bus tests skipped";
        connection = DBusConnection::open(DBusConnection::Bus::session, bus.address());
        ASSERT_NE(connection, nullptr);
        standIn = std::make_unique<BusStandIn>(bus.address());
        ASSERT_TRUE(standIn->ok());
    }

    // Asks for authorization and gives the answer and the remembered status.
    std::pair<bool, NotificationAuthorization> authorize(FreedesktopNotifications& notifications) {
        // Both callbacks write to locals of this method, so they have to run before the calls that
        // take them return. The status is asked for second, to see what the request left behind.
        bool granted = false;
        notifications.requestAuthorization([&](bool g) { granted = g; });
        NotificationAuthorization status{};
        notifications.getAuthorizationStatus([&](NotificationAuthorization s) { status = s; });
        return {granted, status};
    }

    // Declared first and so destroyed last: both connections close before the bus they are on goes
    // away.
    PrivateBus bus;
    std::unique_ptr<DBusConnection> connection;
    std::unique_ptr<BusStandIn> standIn;
};

// Each kind of notification replaces the last one of its kind, so they never pile up; each
// carries Halterby's icon and desktop entry.
TEST_F(NotificationsTest, NotifyReplacesTheLastOfItsKindAndNamesHalterby) {
    NotificationServerStandIn server(*standIn, {"body", "body-markup"});
    FreedesktopNotifications notifications(connection.get());
    // Waits until the server's replies have been processed. The reply carries the ID that the next
    // notification of the same kind has to name, so sending that one earlier would leave it
    // nothing to replace. The ASSERT leaves just this lambda, not the test.
    const auto settle = [&] {
        while (notifications.awaitsReplies())
            ASSERT_TRUE(connection->waitAndProcess(std::chrono::seconds{5}));
    };
    // The fields are the notification's own identifier, title, body and kind. The kind, not the
    // identifier, decides what is replaced: all four identifiers differ.
    notifications.add({"5D3E0D5C-0000-4000-8000-000000000001", "Halterby", "Cursor locked to Window: Notes",
                       "confinement"});
    settle();
    notifications.add({"5D3E0D5C-0000-4000-8000-000000000002", "Halterby", "Ctrl+Alt+L is taken", "hotkey"});
    settle();
    notifications.add({"5D3E0D5C-0000-4000-8000-000000000003", "Halterby", "Cursor released", "confinement"});
    settle();
    notifications.add({"5D3E0D5C-0000-4000-8000-000000000004", "Halterby", "Without a kind", ""});
    // No settle after the fourth, since no later notification depends on its reply; waiting for
    // four recorded calls is enough.
    const auto calls = server.waitForCalls(4);
    ASSERT_EQ(calls.size(), 4U);
    EXPECT_EQ(calls[0].appName, "Halterby");
    EXPECT_EQ(calls[0].replacesId, 0U) << "the first of its kind replaces nothing";
    EXPECT_EQ(calls[0].appIcon, "org.halterby.Halterby");
    EXPECT_EQ(calls[0].summary, "Halterby");
    EXPECT_EQ(calls[0].body, "Cursor locked to Window: Notes");
    EXPECT_EQ(calls[0].actionCount, 0U);
    EXPECT_EQ(calls[0].stringHints,
              (std::map<std::string, std::string>{{"desktop-entry", "org.halterby.Halterby"}}));
    // In the desktop notification protocol -1 leaves the time on screen to the server.
    EXPECT_EQ(calls[0].expireTimeout, -1);
    EXPECT_EQ(calls[1].replacesId, 0U) << "another kind replaces nothing";
    EXPECT_EQ(calls[2].body, "Cursor released");
    // The server numbers notifications from 1: the first lock message got 1 and the hotkey message
    // 2. The release is of kind "confinement", so it names 1, although 2 was the latest.
    EXPECT_EQ(calls[2].replacesId, 1U) << "the release replaces the lock's notification (server id 1)";
    EXPECT_EQ(calls[3].replacesId, 0U);
}

TEST_F(NotificationsTest, AnAnsweringServerAuthorizesAndTheAnswerIsKept) {
    NotificationServerStandIn server(*standIn, {"body"});
    FreedesktopNotifications notifications(connection.get());
    NotificationAuthorization before{};
    notifications.getAuthorizationStatus([&](NotificationAuthorization s) { before = s; });
    EXPECT_EQ(before, NotificationAuthorization::notDetermined);
    EXPECT_EQ(authorize(notifications), std::pair(true, NotificationAuthorization::authorized));
    // Neither reading of the status, before or after the request, adds a query; the one request
    // accounts for the single question to the server.
    EXPECT_EQ(server.capabilityQueries(), 1);
}

TEST_F(NotificationsTest, WithoutAServerAuthorizationIsDeniedAndNotifyIsHarmless) {
    FreedesktopNotifications notifications(connection.get());
    EXPECT_EQ(authorize(notifications), std::pair(false, NotificationAuthorization::denied));
    notifications.add({"id", "Halterby", "Cursor released", ""});
    // Sending to a name that nobody owns must leave the connection in working order.
    EXPECT_TRUE(connection->processPending());
}

TEST_F(NotificationsTest, AServerThatHangsIsDeniedAfterTheTimeout) {
    // Owning the name makes this differ from having no server: the bus delivers the question and
    // no error comes back, so the timeout alone can end the wait.
    standIn->own("org.freedesktop.Notifications");
    std::promise<void> release;
    auto released = release.get_future().share();
    // Keeps the stand-in's thread busy, so the name's owner never answers.
    std::thread blocker([&] { standIn->run([released](sd_bus*) { released.wait(); }); });
    // The short timeout keeps the test quick.
    FreedesktopNotifications notifications(connection.get(), std::chrono::milliseconds{50});
    EXPECT_EQ(authorize(notifications), std::pair(false, NotificationAuthorization::denied));
    // Has to come before the join: the blocked thread waits for this value, and joining first
    // would wait for ever.
    release.set_value();
    blocker.join();
}

TEST(FreedesktopNotifications, WithoutABusEverythingIsDeniedQuietly) {
    FreedesktopNotifications notifications(nullptr);
    // Starts as true, so the check below also proves that the callback ran.
    bool granted = true;
    notifications.requestAuthorization([&](bool g) { granted = g; });
    EXPECT_FALSE(granted);
    notifications.add({"id", "Halterby", "Cursor released", ""});
}

struct BodyCase {
    const char* name;
    std::optional<std::vector<std::string>> capabilities;  // none: not asked yet
    // A std::string and not a C string, because one row has a NUL byte inside its text.
    std::string body;
    std::string delivered;
};

class NotificationBodyTest : public NotificationsTest, public testing::WithParamInterface<BodyCase> {};

TEST_P(NotificationBodyTest, ArrivesAsTheUserShouldReadIt) {
    const auto& c = GetParam();
    // A row that has not asked still gets a server with markup, but the sender does not know that,
    // as authorize() is skipped for it below.
    NotificationServerStandIn server(*standIn,
                                     c.capabilities.value_or(std::vector<std::string>{"body-markup"}));
    FreedesktopNotifications notifications(connection.get());
    if (c.capabilities) authorize(notifications);
    notifications.add({"id", "Halterby", c.body, ""});
    const auto calls = server.waitForCalls(1);
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].body, c.delivered);
}

// Markup characters are escaped if the server announced "body-markup" or has not been asked yet; a
// plain server gets them as they are. A lone E9 byte becomes U+FFFD while the valid pair C3 A9
// stays. The NUL row passes its length, 18, since a C string would end after "a", and its NUL is
// replaced too. Line breaks, tabs and escape bytes go through unchanged, and a long title is not
// cut. The split literal stops the "b" from being read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotificationBodyTest,
    testing::Values(
        BodyCase{"markupServer", std::vector<std::string>{"body", "body-markup"},
                 "Cursor locked to Window: <b>R&D</b>",
                 "Cursor locked to Window: &lt;b&gt;R&amp;D&lt;/b&gt;"},
        BodyCase{"plainServer", std::vector<std::string>{"body"}, "Window: <b>R&D</b>", "Window: <b>R&D</b>"},
        BodyCase{"notAskedYet", std::nullopt, "a <link>", "a &lt;link&gt;"},
        BodyCase{"brokenUtf8", std::vector<std::string>{"body"}, "Caf\xE9 \xC3\xA9",
                 "Caf\xEF\xBF\xBD \xC3\xA9"},
        BodyCase{"embeddedNul", std::vector<std::string>{"body"}, std::string("Window: a\0b & more", 18),
                 "Window: a\xEF\xBF\xBD"
                 "b & more"},
        BodyCase{"controlCharacters", std::vector<std::string>{"body-markup"}, "Window: a\nb\tc\x1B[31m<d>",
                 "Window: a\nb\tc\x1B[31m&lt;d&gt;"},
        BodyCase{"hundredKilobyteTitle", std::vector<std::string>{"body"},
                 "Window: " + std::string(100 * 1024, 'x'), "Window: " + std::string(100 * 1024, 'x')}),
    CaseName{});

struct Utf8Case {
    const char* name;
    std::string input;
    std::string expected;
};

class ValidUtf8Test : public testing::TestWithParam<Utf8Case> {};

TEST_P(ValidUtf8Test, ReplacesEveryBadByte) {
    EXPECT_EQ(validUtf8(GetParam().input), GetParam().expected);
}

// U+FFFD, the replacement character, in UTF-8.
const std::string kReplacement = "\xEF\xBF\xBD";

// The replacement goes by byte, not by sequence: the cut-off E2 80 gives two and F4 90 80 80,
// which would be U+110000, gives four. C0 AF is an overlong form of "/" and ED A0 80 the surrogate
// U+D800; both have the right bit pattern for UTF-8 and are still refused. Valid sequences of two,
// three and four bytes come out unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValidUtf8Test,
    testing::Values(Utf8Case{"ascii", "Notes", "Notes"},
                    Utf8Case{"multiByte", "\xC3\xA9\xE2\x80\x94\xF0\x9F\x94\x92",
                             "\xC3\xA9\xE2\x80\x94\xF0\x9F\x94\x92"},
                    Utf8Case{"loneContinuation",
                             "a\x80"
                             "b",
                             "a" + kReplacement + "b"},
                    Utf8Case{"truncatedAtEnd", "a\xE2\x80", "a" + kReplacement + kReplacement},
                    Utf8Case{"overlong", "\xC0\xAF", kReplacement + kReplacement},
                    Utf8Case{"surrogate", "\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
                    Utf8Case{"beyondUnicode", "\xF4\x90\x80\x80",
                             kReplacement + kReplacement + kReplacement + kReplacement},
                    Utf8Case{"empty", "", ""}),
    CaseName{});

struct SoundCase {
    const char* name;
    std::string sound;
    // The sound's name in the freedesktop theme; nullopt if the sound has no counterpart there.
    std::optional<std::string> themeSound;
};

class ThemeSoundTest : public testing::TestWithParam<SoundCase> {
protected:
    // Declared before the log, which is built on it.
    halterby::sim::SimLogSink sink;
    halterby::Log log{sink};
};

TEST_P(ThemeSoundTest, MapsHalterbysSoundsToThemeSoundsThatExist) {
    const auto& c = GetParam();
    const auto mapped = CanberraSoundPlayer::themeSoundFor(c.sound);
    // The mapped name is copied into a std::string so that both sides have the same type; an
    // unmapped sound stays nullopt and does not become an empty name.
    EXPECT_EQ(mapped ? std::optional<std::string>(*mapped) : std::nullopt, c.themeSound);
    // A sound without a mapping must be turned down by play() as well, and there is no file to
    // look for.
    if (!c.themeSound) {
        EXPECT_FALSE(CanberraSoundPlayer(log.main).play(c.sound));
        return;
    }
    const std::filesystem::path theme = "/usr/share/sounds/freedesktop/stereo";
    // Skipping comes after the mapping was compared, so that part is tested on machines without
    // the theme too.
    if (!std::filesystem::exists(theme)) GTEST_SKIP() << "the freedesktop sound theme is not installed";
    EXPECT_TRUE(std::filesystem::exists(theme / (*c.themeSound + ".oga")));
    // Whether it is heard depends on the machine's audio; starting it must be harmless.
    CanberraSoundPlayer(log.main).play(c.sound);
}

// The match is exact, including case: "Tink" is known and "tink" is not.
INSTANTIATE_TEST_SUITE_P(Cases, ThemeSoundTest,
                         testing::Values(SoundCase{"tink", "Tink", "message-new-instant"},
                                         SoundCase{"pop", "Pop", "audio-volume-change"},
                                         SoundCase{"otherSystemSound", "Glass", std::nullopt},
                                         SoundCase{"otherCase", "tink", std::nullopt},
                                         SoundCase{"empty", "", std::nullopt}),
                         CaseName{});

struct SoundLibraryCase {
    const char* name;
    std::string library;
    std::string sound;
    // Whether the library is in use after the plays; it stays false when no load was tried and
    // when the load failed.
    bool expectedLoaded;
    std::vector<std::string> expectedLog;  // after two plays
};

class SoundLibraryTest : public testing::TestWithParam<SoundLibraryCase> {};

// The library is loaded by the first sound, not at start; one that cannot be loaded costs one
// error line, not a line per sound, and no sound plays.
TEST_P(SoundLibraryTest, IsLoadedByTheFirstSoundAndItsAbsenceIsToldOnce) {
    const auto& c = GetParam();
    halterby::sim::SimLogSink sink;
    const halterby::Log log(sink);
    CanberraSoundPlayer player(log.main, c.library);
    EXPECT_FALSE(player.isLoaded());
    const bool first = player.play(c.sound);
    // The second play is what shows that a failure is logged once: expectedLog holds one line at
    // most, though both calls fail.
    const bool second = player.play(c.sound);
    EXPECT_EQ(player.isLoaded(), c.expectedLoaded);
    // The results are checked just for the rows without a library. With one, success depends on
    // the machine's audio.
    if (!c.expectedLoaded) {
        EXPECT_FALSE(first);
        EXPECT_FALSE(second);
    }
    EXPECT_EQ(sink.messages("main"), c.expectedLog);
}

// "installed" needs the sound library on the machine, as nothing here skips it. "Glass" has no
// theme sound, so it is refused before the library is loaded and logs nothing. In the "missing"
// row the text after the library's name is the dynamic loader's own message. The last row opens a
// real library that lacks the needed functions, which must count as not loaded.
INSTANTIATE_TEST_SUITE_P(
    Cases, SoundLibraryTest,
    testing::Values(
        SoundLibraryCase{"installed", std::string(CanberraSoundPlayer::defaultLibrary), "Tink", true, {}},
        SoundLibraryCase{
            "unknownSoundLoadsNothing", std::string(CanberraSoundPlayer::defaultLibrary), "Glass", false, {}},
        SoundLibraryCase{
            "missing",
            "libhalterby-no-such-sound.so.0",
            "Pop",
            false,
            {"Sounds are unavailable: libhalterby-no-such-sound.so.0: cannot open shared object file: "
             "No such file or directory"}},
        // A library of that name without libcanberra's functions in it.
        SoundLibraryCase{
            "notTheSoundLibrary",
            "libsystemd.so.0",
            "Pop",
            false,
            {"Sounds are unavailable: libsystemd.so.0 lacks the functions Halterby plays sounds with"}}),
    CaseName{});

}  // namespace
