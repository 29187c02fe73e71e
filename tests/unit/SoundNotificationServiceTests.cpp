/*
 * Checks what the feedback service plays, posts and asks for when the cursor is locked or
 * released, with simulated sounds, notifications and a main queue. Events take effect at once, and
 * the simulated parts record them for comparison. The permission request differs: it waits on the
 * queue, so a test has to run the queue before the status is even read. Tables of cases cover
 * events, notification kinds and permission states, and single tests cover identifiers and the
 * service's lifetime.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/CaseName.h"

#include "platform/sim/SimMainQueue.h"
#include "platform/sim/SimSoundPlayer.h"
#include "platform/sim/SimUserNotifications.h"
#include "services/SoundNotificationService.h"

using halterby::NotificationAuthorization;
using halterby::SoundNotificationService;
using halterby::UserNotificationRequest;
using halterby::sim::SimMainQueue;
using halterby::sim::SimSoundPlayer;
using halterby::sim::SimUserNotifications;

namespace {

// One service with its own recorders. The service comes last because it is built from the other
// three members, and so it is also destroyed first.
struct Desk {
    SimMainQueue queue;
    SimUserNotifications notifications;
    SimSoundPlayer sounds;
    SoundNotificationService service{notifications, sounds, queue};

    // Checks the title of every notification on the way, so the tables need to list the texts
    // alone.
    [[nodiscard]] std::vector<std::string> bodies() const {
        std::vector<std::string> out;
        for (const auto& r : notifications.added) {
            EXPECT_EQ(r.title, "Halterby");
            out.push_back(r.body);
        }
        return out;
    }
};

// In the events, the first flag allows the sound and the second the notification; panicReleased
// takes the notification flag alone. An empty list means that nothing may be played or posted.
struct FeedbackCase {
    const char* name;
    std::function<void(SoundNotificationService&)> event;
    std::vector<std::string> sounds;
    std::vector<std::string> bodies;
};

class FeedbackTest : public testing::TestWithParam<FeedbackCase> {};

TEST_P(FeedbackTest, PlaysAndPostsWhatTheSettingsAllow) {
    Desk desk;
    GetParam().event(desk.service);
    EXPECT_EQ(desk.sounds.played, GetParam().sounds);
    EXPECT_EQ(desk.bodies(), GetParam().bodies);
}

using S = SoundNotificationService;

// Locking plays Tink and releasing plays Pop, each governed by its own flag, while a panic release
// posts its text without a sound. Asking for Glass leaves the list of played sounds empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, FeedbackTest,
    testing::Values(
        FeedbackCase{"lockWithBoth",
                     [](S& s) { s.confinementStarted("Window: Notes", true, true); },
                     {"Tink"},
                     {"Cursor locked to Window: Notes"}},
        FeedbackCase{"lockNotifyOnly",
                     [](S& s) { s.confinementStarted("Display: DP-1", false, true); },
                     {},
                     {"Cursor locked to Display: DP-1"}},
        FeedbackCase{"lockSoundOnly", [](S& s) { s.confinementStarted("x", true, false); }, {"Tink"}, {}},
        FeedbackCase{"lockNeither", [](S& s) { s.confinementStarted("x", false, false); }, {}, {}},
        FeedbackCase{"releaseWithBoth", [](S& s) { s.released(true, true); }, {"Pop"}, {"Cursor released"}},
        FeedbackCase{"releaseSoundOnly", [](S& s) { s.released(true, false); }, {"Pop"}, {}},
        FeedbackCase{"releaseNotifyOnly", [](S& s) { s.released(false, true); }, {}, {"Cursor released"}},
        FeedbackCase{"panicNotifies", [](S& s) { s.panicReleased(true); }, {}, {"Panic-released"}},
        FeedbackCase{"panicSilent", [](S& s) { s.panicReleased(false); }, {}, {}},
        FeedbackCase{"unknownSound", [](S& s) { s.playSound("Glass"); }, {}, {}}),
    CaseName{});

struct KindCase {
    const char* name;
    std::function<void(SoundNotificationService&)> event;
    std::string_view kind;
};

class NotificationKindTest : public testing::TestWithParam<KindCase> {};

// Lock, release and panic tell one story and replace each other; a taken hotkey is its own.
TEST_P(NotificationKindTest, EachNotificationSaysItsKind) {
    Desk desk;
    GetParam().event(desk.service);
    // Has to stop the test when the count is wrong, because indexing an empty list below would be
    // undefined.
    ASSERT_EQ(desk.notifications.added.size(), 1U);
    EXPECT_EQ(desk.notifications.added[0].kind, GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, NotificationKindTest,
    testing::Values(
        KindCase{"lock", [](S& s) { s.confinementStarted("x", false, true); }, S::confinementKind},
        KindCase{"release", [](S& s) { s.released(false, true); }, S::confinementKind},
        KindCase{"panic", [](S& s) { s.panicReleased(true); }, S::confinementKind},
        KindCase{"hotkeyTaken", [](S& s) { s.hotkeyTaken("Ctrl+Alt+L", "lock", false); }, S::hotkeyKind}),
    CaseName{});

// All fifty calls carry the same text, so the identifier cannot depend on it. The pattern asks for
// a version 4 UUID in capitals: a 4 opens the third group, and 8, 9, A or B the fourth. The set
// drops duplicates, so a size of 50 means fifty different identifiers.
TEST(SoundNotificationService, EveryNotificationGetsItsOwnUpperCaseUuid) {
    Desk desk;
    for (int i = 0; i < 50; ++i) desk.service.notify("Halterby", "Cursor released");
    const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> identifiers;
    for (const auto& r : desk.notifications.added) {
        EXPECT_TRUE(std::regex_match(r.identifier, uuid)) << r.identifier;
        identifiers.insert(r.identifier);
    }
    EXPECT_EQ(identifiers.size(), 50U);
}

// The service does not look at the permission before posting: even with a denied status, notify
// hands the request on.
TEST(SoundNotificationService, NotifiesWhateverTheAuthorization) {
    Desk desk;
    desk.notifications.status = NotificationAuthorization::denied;
    desk.service.notify("Halterby", "Panic-released");
    EXPECT_EQ(desk.notifications.added.size(), 1U);
}

struct AuthorizationCase {
    const char* name;
    NotificationAuthorization status;
    int expectedRequests;
};

class AuthorizationTest : public testing::TestWithParam<AuthorizationCase> {};

// The call just queues its work, so the status is unread until runPending. It is then read once,
// and the user is asked when it is notDetermined.
TEST_P(AuthorizationTest, AsksOnlyWhileUndecidedAndOnALaterTurn) {
    Desk desk;
    desk.notifications.status = GetParam().status;
    desk.service.requestNotificationAuthorizationIfNeeded();
    EXPECT_EQ(desk.notifications.statusQueries, 0);
    desk.queue.runPending();
    EXPECT_EQ(desk.notifications.statusQueries, 1);
    EXPECT_EQ(desk.notifications.authorizationRequests, GetParam().expectedRequests);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AuthorizationTest,
    testing::Values(AuthorizationCase{"notDetermined", NotificationAuthorization::notDetermined, 1},
                    AuthorizationCase{"denied", NotificationAuthorization::denied, 0},
                    AuthorizationCase{"authorized", NotificationAuthorization::authorized, 0},
                    AuthorizationCase{"provisional", NotificationAuthorization::provisional, 0},
                    AuthorizationCase{"ephemeral", NotificationAuthorization::ephemeral, 0}),
    CaseName{});

// The notifications object outlives both services and so carries the user's answer from one launch
// to the next. The first round asks and the status becomes denied; the second finds the matter
// decided, which leaves one request in total.
TEST(SoundNotificationService, ADeniedAnswerIsNotAskedForAgainAtTheNextLaunch) {
    SimMainQueue queue;
    SimUserNotifications notifications;
    SimSoundPlayer sounds;
    notifications.userAgrees = false;
    for (int launch = 0; launch < 2; ++launch) {
        SoundNotificationService service(notifications, sounds, queue);
        service.requestNotificationAuthorizationIfNeeded();
        queue.runPending();
    }
    EXPECT_EQ(notifications.authorizationRequests, 1);
    EXPECT_EQ(notifications.status, NotificationAuthorization::denied);
}

// The queue still holds the work when the service is destroyed. Running it afterwards must not
// reach the dead service, and the status stays unread.
TEST(SoundNotificationService, ARequestWaitingWhenTheServiceGoesDoesNothing) {
    SimMainQueue queue;
    SimUserNotifications notifications;
    SimSoundPlayer sounds;
    auto service = std::make_unique<SoundNotificationService>(notifications, sounds, queue);
    service->requestNotificationAuthorizationIfNeeded();
    service.reset();
    queue.runPending();
    EXPECT_EQ(notifications.statusQueries, 0);
}

}  // namespace
