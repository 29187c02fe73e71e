/*
 * Checks how the permission service learns of grants by polling the simulated system on a timer of
 * the simulated queue. A test sets a permission, builds the service, attaches callbacks, starts
 * monitoring and then advances the queue to let polls run. The value read at construction is the
 * baseline: later changes update an observable flag, and a step from false to true also runs the
 * callback. Prompting takes the same path without the timer.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/CaseName.h"

#include "platform/sim/SimMainQueue.h"
#include "platform/sim/SimPermissions.h"
#include "services/PermissionsService.h"

using halterby::PermissionsService;
using halterby::Seconds;
using halterby::Subscription;
using halterby::sim::SimMainQueue;
using halterby::sim::SimPermissions;

namespace {

// Declared before the service in each test, so both parts outlive it. Tests flip the permission
// fields after construction, and the service sees the new value at its next read.
struct Desk {
    SimMainQueue queue;
    SimPermissions permissions;
};

enum class Which { accessibility, screenRecording };

// One permission's value at creation and then at each poll; how often its callback ran.
struct EdgeCase {
    const char* name;
    Which which;
    // Read when the service is built, so starting with true is not a grant and runs no callback.
    bool atStart;
    std::vector<bool> perTick;
    // The number of steps from false to true, counted from atStart through perTick.
    int expectedCallbacks;
};

class PermissionEdgeTest : public testing::TestWithParam<EdgeCase> {};

TEST_P(PermissionEdgeTest, CallsBackOncePerGrant) {
    const auto& c = GetParam();
    Desk desk;
    // A reference into the simulated system, so the loop below changes what the next poll reads.
    bool& system =
        c.which == Which::accessibility ? desk.permissions.accessibility : desk.permissions.screenCapture;
    system = c.atStart;
    PermissionsService service(desk.permissions, desk.queue);
    auto& flag =
        c.which == Which::accessibility ? service.accessibilityGranted : service.screenRecordingGranted;
    int callbacks = 0;
    int otherCallbacks = 0;
    auto count = [&] {
        EXPECT_TRUE(flag.get()) << "the new value is stored before the callback runs";
        ++callbacks;
    };
    // The two lambdas have unrelated types, so one is wrapped in std::function to give the
    // conditional a common type. The permission not under test gets a counter of its own, which
    // must stay at 0.
    service.onAccessibilityGranted =
        c.which == Which::accessibility ? std::function<void()>(count) : [&] { ++otherCallbacks; };
    service.onScreenRecordingGranted =
        c.which == Which::screenRecording ? std::function<void()>(count) : [&] { ++otherCallbacks; };
    int announcements = 0;
    Subscription watch = flag.subscribe([&](bool) { ++announcements; });

    service.startMonitoring();
    int expectedAnnouncements = 0;
    bool last = c.atStart;
    for (const bool value : c.perTick) {
        system = value;
        desk.queue.advance(PermissionsService::pollInterval);
        EXPECT_EQ(flag.get(), value);
        // Subscribers hear of changes in both directions, unlike the callback; a poll that reads
        // the same value must stay silent.
        expectedAnnouncements += value != last ? 1 : 0;
        last = value;
    }
    EXPECT_EQ(callbacks, c.expectedCallbacks);
    EXPECT_EQ(otherCallbacks, 0);
    EXPECT_EQ(announcements, expectedAnnouncements);
}

// A regrant, {true, false, true} from false, runs the callback twice but announces three changes.
INSTANTIATE_TEST_SUITE_P(
    Cases, PermissionEdgeTest,
    testing::Values(
        EdgeCase{"accessibilityGranted", Which::accessibility, false, {false, true, true, true}, 1},
        EdgeCase{"accessibilityRevoked", Which::accessibility, true, {false, false}, 0},
        EdgeCase{"accessibilityRegranted", Which::accessibility, false, {true, false, true}, 2},
        EdgeCase{"accessibilityTrustedFromTheStart", Which::accessibility, true, {true, true}, 0},
        EdgeCase{"screenRecordingGranted", Which::screenRecording, false, {true, true}, 1},
        EdgeCase{"screenRecordingRevoked", Which::screenRecording, true, {false}, 0},
        EdgeCase{"screenRecordingRegranted", Which::screenRecording, false, {true, false, true}, 2}),
    CaseName{});

TEST(PermissionsService, AGrantIsNoticedWithinOnePollAndThePollDefersItsWork) {
    Desk desk;
    PermissionsService service(desk.permissions, desk.queue);
    int granted = 0;
    service.onAccessibilityGranted = [&] { ++granted; };
    service.startMonitoring();
    desk.permissions.accessibility = true;
    // The grant comes after monitoring has started. At 1.49 seconds no callback has run; the next
    // step reaches 1.5 seconds and brings exactly one.
    desk.queue.advance(Seconds{1.49});
    EXPECT_EQ(granted, 0);
    desk.queue.advance(Seconds{0.01});
    EXPECT_EQ(granted, 1);
}

// A second timer would poll twice as often, so a repeated start must not add one.
TEST(PermissionsService, StartingTwiceLeavesOneTimer) {
    Desk desk;
    PermissionsService service(desk.permissions, desk.queue);
    service.startMonitoring();
    service.startMonitoring();
    EXPECT_EQ(desk.queue.timerCount(), 1U);
}

struct PromptCase {
    const char* name;
    bool trusted;
    // What the simulated user answers when the prompt appears; false leaves the permission as it
    // was.
    bool userAgrees;
    bool expectedFlag;
    int expectedCallbacks;
};

class PermissionPromptTest : public testing::TestWithParam<PromptCase> {};

// Monitoring is never started here, so a changed flag or a callback can come only from the prompt
// call itself.
TEST_P(PermissionPromptTest, PromptsThenRereads) {
    const auto& c = GetParam();
    Desk desk;
    desk.permissions.accessibility = c.trusted;
    desk.permissions.userAgrees = c.userAgrees;
    PermissionsService service(desk.permissions, desk.queue);
    int callbacks = 0;
    service.onAccessibilityGranted = [&] { ++callbacks; };
    service.promptForAccessibility();
    EXPECT_EQ(desk.permissions.accessibilityPrompts, 1);
    EXPECT_EQ(service.accessibilityGranted.get(), c.expectedFlag);
    EXPECT_EQ(callbacks, c.expectedCallbacks);
}

// A permission already trusted is still prompted for once, but its flag was true from
// construction, so there is no callback.
INSTANTIATE_TEST_SUITE_P(Cases, PermissionPromptTest,
                         testing::Values(PromptCase{"alreadyTrusted", true, false, true, 0},
                                         PromptCase{"grantedAtThePrompt", false, true, true, 1},
                                         PromptCase{"promptStillOpen", false, false, false, 0}),
                         CaseName{});

TEST(PermissionsService, TicksAfterTheServiceIsGoneDoNothing) {
    Desk desk;
    // Held by pointer so the service can be destroyed while the queue lives on.
    auto service = std::make_unique<PermissionsService>(desk.permissions, desk.queue);
    int granted = 0;
    service->onAccessibilityGranted = [&] { ++granted; };
    service->startMonitoring();
    service.reset();
    EXPECT_EQ(desk.queue.timerCount(), 0U);
    desk.permissions.accessibility = true;
    desk.queue.advance(Seconds{10});
    EXPECT_EQ(granted, 0);
}

}  // namespace
