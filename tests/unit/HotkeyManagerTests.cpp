/*
 * Drives a HotkeyManager against a simulated registrar, main queue, keyboard layout and log.
 * Registering a role hands its combination to the registrar under the role's number. A press comes
 * back with that number, is put on the queue and reaches the role's handler when the queue next
 * runs, so the tests press, run the queue and then read calls. Refusals are logged and kept by
 * role; a refused panic key is still watched, while the other roles are left unregistered. Presses
 * are taken only once the press handler is installed, which the fixture does first.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/HotkeyManager.h"
#include "platform/sim/SimHotkeyRegistrar.h"
#include "platform/sim/SimKeyboardLayout.h"
#include "platform/sim/SimLogSink.h"
#include "platform/sim/SimMainQueue.h"
#include "tests/support/CaseName.h"

using halterby::Hotkey;
using halterby::HotkeyManager;
using halterby::HotkeyPress;
using Role = halterby::HotkeyManager::Role;
namespace carbon = halterby::carbon;
namespace keycode = halterby::keycode;

namespace {

// The log writes controlKey as Ctrl and optionKey as Alt, so this one reads Ctrl+Alt+L in the
// expected messages.
const Hotkey kToggle{keycode::l, carbon::controlKey | carbon::optionKey};
const Hotkey kPick{keycode::p, carbon::controlKey | carbon::optionKey};
const Hotkey kPanic{keycode::escape, carbon::controlKey | carbon::optionKey | carbon::shiftKey};

class HotkeyManagerTest : public testing::Test {
protected:
    // Members are destroyed in reverse order, so the registrar, queue, layout, sink and log
    // declared ahead of the manager outlive it.
    halterby::sim::SimHotkeyRegistrar registrar;
    halterby::sim::SimMainQueue queue;
    halterby::sim::SimKeyboardLayout layout = halterby::sim::SimKeyboardLayout::usQwerty();
    halterby::sim::SimLogSink sink;
    halterby::Log log{sink};
    // Held by pointer so that a test can destroy the manager with reset() while the registrar and
    // the queue live on.
    std::unique_ptr<HotkeyManager> manager = std::make_unique<HotkeyManager>(registrar, queue, layout, log);
    // Handlers append their role's name here, which shows both how many presses were dispatched
    // and in what order.
    std::vector<std::string> calls;

    void SetUp() override {
        manager->installHandler();
        // pickWindow gets no handler here. The roleWithoutCallback row relies on that, and
        // ReachTest adds one for itself.
        manager->setHandler(Role::toggle, [this] { calls.emplace_back("toggle"); });
        manager->setHandler(Role::panic, [this] { calls.emplace_back("panic"); });
    }
};

TEST_F(HotkeyManagerTest, RegistersUnderTheRoleNumbersAndLogs) {
    manager->registerHotkey(Role::toggle, kToggle);
    manager->registerHotkey(Role::pickWindow, kPick);
    manager->registerHotkey(Role::panic, kPanic);
    ASSERT_EQ(registrar.active.size(), 3U);
    std::vector<std::uint32_t> ids;
    for (const auto& [ref, entry] : registrar.active) ids.push_back(entry.identifier.id);
    // toggle is 1, pickWindow is 2 and panic is 3, the same numbers PressTest delivers by hand.
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 2, 3}));
    // On success the role is logged as a private text and the combination as a public one.
    EXPECT_EQ(
        sink.messages("hotkey"),
        (std::vector<std::string>{"Registered <private> -> Ctrl+Alt+L", "Registered <private> -> Ctrl+Alt+P",
                                  "Registered <private> -> Ctrl+Alt+Shift+Esc"}));
}

TEST_F(HotkeyManagerTest, ReRegisteringReplacesAndUnsetRemovesSilently) {
    manager->registerHotkey(Role::panic, kPanic);
    manager->registerHotkey(Role::panic, kToggle);
    // Registering a role again releases its earlier combination, so one entry is left, and it is
    // the newer one.
    ASSERT_EQ(registrar.active.size(), 1U);
    EXPECT_EQ(registrar.active.begin()->second.keyCode, keycode::l);
    EXPECT_EQ(manager->registered().at(Role::panic).hotkey, kToggle);

    // Counted before the unset, so the last expectation can show that removing a hotkey writes
    // nothing to the log.
    const auto logged = sink.entries.size();
    // A default-made Hotkey means unset: the role's registration is removed and no new one takes
    // its place.
    manager->registerHotkey(Role::panic, Hotkey{});
    EXPECT_TRUE(registrar.active.empty());
    EXPECT_TRUE(manager->registered().empty());
    EXPECT_EQ(sink.entries.size(), logged);
}

TEST_F(HotkeyManagerTest, RefusalIsLoggedWithStatusAndLeavesRoleUnregistered) {
    manager->registerHotkey(Role::toggle, kToggle);
    // The refusal comes while toggle already holds Ctrl+Alt+L. That registration is given up all
    // the same and is not restored, so afterwards the role has neither combination.
    registrar.refuseStatus = -50;
    manager->registerHotkey(Role::toggle, kPick);
    EXPECT_TRUE(manager->registered().empty());
    EXPECT_TRUE(registrar.active.empty());
    ASSERT_FALSE(sink.entries.empty());
    EXPECT_EQ(sink.entries.back().level, halterby::LogLevel::error);
    // Unlike the success message, a failure names the role openly, next to the combination and the
    // raw status.
    EXPECT_EQ(sink.entries.back().message,
              "Hotkey grab for toggle (Ctrl+Alt+P) failed: the desktop refused it (status=-50)");
}

TEST_F(HotkeyManagerTest, EachRoleKeepsItsLatestRefusalUntilItRegistersOrIsUnset) {
    int announcements = 0;
    // Counts changes only. Subscribing makes no call of its own, so the two refusals below bring
    // the count to exactly two.
    const auto subscription = manager->refusals.subscribe([&](const auto&) { ++announcements; });
    // Two of the three combinations are taken; pickWindow's is free, so its registration adds no
    // refusal.
    registrar.takenByOthers = {{kToggle.keyCode, kToggle.modifiers}, {kPanic.keyCode, kPanic.modifiers}};
    manager->registerHotkey(Role::toggle, kToggle);
    manager->registerHotkey(Role::pickWindow, kPick);
    manager->registerHotkey(Role::panic, kPanic);
    ASSERT_EQ(manager->refusals.get().size(), 2U);
    const HotkeyManager::Refusal& toggle = manager->refusals.get().at(Role::toggle);
    EXPECT_EQ(toggle.hotkey, kToggle);
    EXPECT_EQ(toggle.status, halterby::hotkeyTakenStatus);
    // Both roles were refused with the combination taken, but only panic is still listened for,
    // and isStillHeard is what tells the two apart.
    EXPECT_FALSE(toggle.isStillHeard);
    EXPECT_TRUE(manager->refusals.get().at(Role::panic).isStillHeard);
    EXPECT_EQ(announcements, 2);

    manager->unregisterAll();
    EXPECT_EQ(manager->refusals.get().size(), 2U) << "they tell of the last attempt";
    manager->registerHotkey(Role::toggle, kToggle);
    EXPECT_EQ(announcements, 2) << "the same refusal again is no change";

    // Ctrl+L is not among the taken combinations, so toggle registers and its refusal goes.
    // Panic's refusal goes by the other way, being unset.
    manager->registerHotkey(Role::toggle, {keycode::l, carbon::controlKey});
    manager->registerHotkey(Role::panic, Hotkey{});
    EXPECT_TRUE(manager->refusals.get().empty());
}

// What another program holding the combination, or the whole keyboard, leaves of each role.
enum class Obstacle { combinationTaken, keyboardHeld };

struct ReachCase {
    const char* name;
    Role role;
    Hotkey hotkey;
    Obstacle obstacle;
    // Being registered is not the same as being heard: while another program holds the keyboard,
    // toggle registers but its press never arrives.
    bool isRegistered;
    std::vector<std::string> expectedCalls;
    std::vector<std::string> expectedLog;
};

// WithParamInterface adds just the parameter. TestWithParam would bring in a second testing::Test
// base beside the one from the fixture.
class ReachTest : public HotkeyManagerTest, public testing::WithParamInterface<ReachCase> {};

TEST_P(ReachTest, OnlyThePanicKeyIsHeardPastAnotherProgram) {
    const ReachCase& row = GetParam();
    // With a handler in place, an empty call list in the pickWindow row means the press was not
    // heard, not that the role had nothing to call.
    manager->setHandler(Role::pickWindow, [this] { calls.emplace_back("pickWindow"); });
    // The obstacle has to be in place before registering. A taken combination makes the
    // registration itself fail, whereas a held keyboard lets it succeed and shows only at the
    // press.
    if (row.obstacle == Obstacle::combinationTaken) {
        registrar.takenByOthers.emplace_back(row.hotkey.keyCode, row.hotkey.modifiers);
    } else {
        registrar.keyboardHeldByAnother = true;
    }
    manager->registerHotkey(row.role, row.hotkey);
    EXPECT_EQ(manager->registered().count(row.role), row.isRegistered ? 1U : 0U);
    EXPECT_EQ(sink.messages("hotkey"), row.expectedLog);

    registrar.press(row.hotkey.keyCode, row.hotkey.modifiers);
    queue.runPending();
    EXPECT_EQ(calls, row.expectedCalls);
}

// A taken panic key logs two lines, the refusal and then the notice that it is still watched. With
// the keyboard held, panic and toggle both log plain success, so the log does not tell which of
// them will be heard.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReachTest,
    testing::Values(
        ReachCase{
            "panicTaken",
            Role::panic,
            kPanic,
            Obstacle::combinationTaken,
            true,
            {"panic"},
            {"Hotkey grab for panic (Ctrl+Alt+Shift+Esc) failed: the combination is held already "
             "(status=-9878)",
             "Still watching panic -> Ctrl+Alt+Shift+Esc; its presses also reach the program that holds it"}},
        ReachCase{"panicWhileTheKeyboardIsHeld",
                  Role::panic,
                  kPanic,
                  Obstacle::keyboardHeld,
                  true,
                  {"panic"},
                  {"Registered <private> -> Ctrl+Alt+Shift+Esc"}},
        ReachCase{
            "toggleTaken",
            Role::toggle,
            kToggle,
            Obstacle::combinationTaken,
            false,
            {},
            {"Hotkey grab for toggle (Ctrl+Alt+L) failed: the combination is held already (status=-9878)"}},
        ReachCase{"toggleWhileTheKeyboardIsHeld",
                  Role::toggle,
                  kToggle,
                  Obstacle::keyboardHeld,
                  true,
                  {},
                  {"Registered <private> -> Ctrl+Alt+L"}},
        ReachCase{"pickWindowTaken",
                  Role::pickWindow,
                  kPick,
                  Obstacle::combinationTaken,
                  false,
                  {},
                  {"Hotkey grab for pickWindow (Ctrl+Alt+P) failed: the combination is held already "
                   "(status=-9878)"}}),
    CaseName{});

TEST_F(HotkeyManagerTest, APanicKeyHeardWhileTakenIsReplacedAndUnregisteredLikeAnyOther) {
    registrar.takenByOthers.emplace_back(kPanic.keyCode, kPanic.modifiers);
    std::vector<HotkeyManager::Refusal> refusals;
    // Called for each refused attempt, repeats included, which is why two are counted below. The
    // refusals value, by contrast, does not announce an equal refusal again.
    manager->onRefused = [&](const HotkeyManager::Refusal& refusal) { refusals.push_back(refusal); };
    manager->registerHotkey(Role::panic, kPanic);
    ASSERT_EQ(refusals.size(), 1U);
    EXPECT_EQ(refusals[0].role, Role::panic);
    EXPECT_EQ(refusals[0].description, "Ctrl+Alt+Shift+Esc");
    EXPECT_EQ(refusals[0].status, halterby::hotkeyTakenStatus);
    EXPECT_TRUE(refusals[0].isStillHeard);

    // Registered again, as every re-wiring does: the watched registration gives way first.
    manager->registerHotkey(Role::panic, kPanic);
    // The one release is that of the first watched registration. Without it two entries would be
    // active and a single press could be heard twice.
    EXPECT_EQ(registrar.unregisterCalls, 1);
    EXPECT_EQ(registrar.active.size(), 1U);
    EXPECT_EQ(manager->registered().count(Role::panic), 1U);
    EXPECT_EQ(refusals.size(), 2U);

    manager->unregisterAll();
    EXPECT_TRUE(registrar.active.empty());
    // nullopt means no registration matched the combination, as opposed to true for a press that
    // was taken.
    EXPECT_EQ(registrar.press(kPanic.keyCode, kPanic.modifiers), std::nullopt);
    queue.runPending();
    EXPECT_TRUE(calls.empty());
}

TEST_F(HotkeyManagerTest, PressDispatchesOnALaterTurnOfTheQueue) {
    manager->registerHotkey(Role::toggle, kToggle);
    // The press is reported as taken at once, before its handler has run; the handler waits for
    // the queue.
    EXPECT_EQ(registrar.press(kToggle.keyCode, kToggle.modifiers), true);
    EXPECT_TRUE(calls.empty());
    queue.runPending();
    EXPECT_EQ(calls, std::vector<std::string>{"toggle"});
}

struct PressCase {
    const char* name;
    // A status followed by the identifier: {0, {3}} is a readable press of role 3, while {-9870,
    // {1}} carries an error, so its id is not acted on.
    HotkeyPress press;
    // Tells that the press could be read, not that a handler ran. Ids 0 and 4 belong to no role
    // and 2 has no handler, yet all three are taken.
    bool expectedTaken;
    std::vector<std::string> expectedCalls;
};

class PressTest : public HotkeyManagerTest, public testing::WithParamInterface<PressCase> {};

TEST_P(PressTest, DispatchesKnownRolesWithCallbacksOnly) {
    const auto& c = GetParam();
    // No hotkey is registered in this test. deliver passes the press straight to the installed
    // handler, so the outcome depends on status and id alone.
    EXPECT_EQ(registrar.deliver(c.press), c.expectedTaken);
    queue.runPending();
    EXPECT_EQ(calls, c.expectedCalls);
}

INSTANTIATE_TEST_SUITE_P(Cases, PressTest,
                         testing::Values(PressCase{"panic", {0, {3}}, true, {"panic"}},
                                         PressCase{"toggle", {0, {1}}, true, {"toggle"}},
                                         PressCase{"idZero", {0, {0}}, true, {}},
                                         PressCase{"idFour", {0, {4}}, true, {}},
                                         PressCase{"roleWithoutCallback", {0, {2}}, true, {}},
                                         PressCase{"unreadableIdentifier", {-9870, {1}}, false, {}}),
                         CaseName{});

TEST_F(HotkeyManagerTest, PressInFlightStillDispatchesAfterUnregisterAll) {
    manager->registerHotkey(Role::toggle, kToggle);
    registrar.press(kToggle.keyCode, kToggle.modifiers);
    // Unregistering stops later presses but does not withdraw one that is already queued.
    manager->unregisterAll();
    EXPECT_TRUE(registrar.active.empty());
    queue.runPending();
    EXPECT_EQ(calls, std::vector<std::string>{"toggle"});
}

TEST_F(HotkeyManagerTest, PressAfterTheManagerIsGoneDoesNothing) {
    manager->registerHotkey(Role::toggle, kToggle);
    registrar.press(kToggle.keyCode, kToggle.modifiers);
    // The queued press is still waiting when the manager is destroyed, so running it must not
    // reach the manager or its handlers. This differs from unregisterAll, after which a queued
    // press is still dispatched.
    manager.reset();
    queue.runPending();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(registrar.deliver({0, {1}}), false) << "a press nobody is left to take";
}

TEST(HotkeyManagerInstall, FailureIsLoggedAndRetriedOnceOnly) {
    halterby::sim::SimHotkeyRegistrar registrar;
    halterby::sim::SimMainQueue queue;
    const auto layout = halterby::sim::SimKeyboardLayout::usQwerty();
    halterby::sim::SimLogSink sink;
    const halterby::Log log(sink);
    HotkeyManager manager(registrar, queue, layout, log);
    registrar.installStatus = -50;
    manager.installHandler();
    EXPECT_FALSE(manager.isHandlerInstalled());
    EXPECT_EQ(sink.messages("hotkey"),
              std::vector<std::string>{"Listening for hotkey presses failed status=-50"});
    registrar.installStatus = 0;
    // The first of these calls retries after the failure; the second finds the handler installed
    // and does not ask the registrar again. With the failed attempt that makes two install calls.
    manager.installHandler();
    manager.installHandler();
    EXPECT_TRUE(manager.isHandlerInstalled());
    EXPECT_EQ(registrar.installCalls, 2);
}

}  // namespace
