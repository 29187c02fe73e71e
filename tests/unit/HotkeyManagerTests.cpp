#include <gtest/gtest.h>

#include <memory>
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

const Hotkey kToggle{keycode::l, carbon::controlKey | carbon::optionKey};
const Hotkey kPick{keycode::p, carbon::controlKey | carbon::optionKey};
const Hotkey kPanic{keycode::escape, carbon::controlKey | carbon::optionKey | carbon::shiftKey};

class HotkeyManagerTest : public testing::Test {
protected:
    halterby::sim::SimHotkeyRegistrar registrar;
    halterby::sim::SimMainQueue queue;
    halterby::sim::SimKeyboardLayout layout = halterby::sim::SimKeyboardLayout::usQwerty();
    halterby::sim::SimLogSink sink;
    halterby::Log log{sink};
    std::unique_ptr<HotkeyManager> manager = std::make_unique<HotkeyManager>(registrar, queue, layout, log);
    std::vector<std::string> calls;

    void SetUp() override {
        manager->installHandler();
        manager->setHandler(Role::toggle, [this] { calls.emplace_back("toggle"); });
        manager->setHandler(Role::panic, [this] { calls.emplace_back("panic"); });
    }
};

TEST_F(HotkeyManagerTest, RegistersUnderTheSignatureAndLogs) {
    manager->registerHotkey(Role::toggle, kToggle);
    manager->registerHotkey(Role::pickWindow, kPick);
    manager->registerHotkey(Role::panic, kPanic);
    ASSERT_EQ(registrar.active.size(), 3U);
    std::vector<std::uint32_t> ids;
    for (const auto& [ref, entry] : registrar.active) {
        EXPECT_EQ(entry.identifier.signature, 0x4842484BU);
        ids.push_back(entry.identifier.id);
    }
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(
        sink.messages("hotkey"),
        (std::vector<std::string>{"Registered <private> -> Ctrl+Alt+L", "Registered <private> -> Ctrl+Alt+P",
                                  "Registered <private> -> Ctrl+Alt+Shift+Esc"}));
}

TEST_F(HotkeyManagerTest, ReRegisteringReplacesAndUnsetRemovesSilently) {
    manager->registerHotkey(Role::panic, kPanic);
    manager->registerHotkey(Role::panic, kToggle);
    ASSERT_EQ(registrar.active.size(), 1U);
    EXPECT_EQ(registrar.active.begin()->second.keyCode, keycode::l);
    EXPECT_EQ(manager->registered().at(Role::panic).hotkey, kToggle);

    const auto logged = sink.entries.size();
    manager->registerHotkey(Role::panic, Hotkey{});
    EXPECT_TRUE(registrar.active.empty());
    EXPECT_TRUE(manager->registered().empty());
    EXPECT_EQ(sink.entries.size(), logged);
}

TEST_F(HotkeyManagerTest, RefusalIsLoggedWithStatusAndLeavesRoleUnregistered) {
    manager->registerHotkey(Role::toggle, kToggle);
    registrar.refuseStatus = -9878;
    manager->registerHotkey(Role::toggle, kPick);
    EXPECT_TRUE(manager->registered().empty());
    EXPECT_TRUE(registrar.active.empty());
    ASSERT_FALSE(sink.entries.empty());
    EXPECT_EQ(sink.entries.back().level, halterby::LogLevel::error);
    EXPECT_EQ(sink.entries.back().message, "RegisterEventHotKey failed for <private> status=-9878");
}

TEST_F(HotkeyManagerTest, PressDispatchesOnALaterTurnOfTheQueue) {
    manager->registerHotkey(Role::toggle, kToggle);
    EXPECT_EQ(registrar.press(kToggle.keyCode, kToggle.modifiers), 0);
    EXPECT_TRUE(calls.empty());
    queue.runPending();
    EXPECT_EQ(calls, std::vector<std::string>{"toggle"});
}

struct PressCase {
    const char* name;
    HotkeyPress press;
    std::int32_t expectedStatus;
    std::vector<std::string> expectedCalls;
};

class PressTest : public HotkeyManagerTest, public testing::WithParamInterface<PressCase> {};

TEST_P(PressTest, DispatchesKnownRolesWithCallbacksOnly) {
    const auto& c = GetParam();
    EXPECT_EQ(registrar.deliver(c.press), c.expectedStatus);
    queue.runPending();
    EXPECT_EQ(calls, c.expectedCalls);
}

INSTANTIATE_TEST_SUITE_P(Cases, PressTest,
                         testing::Values(PressCase{"panic", {0, {0x4842484B, 3}}, 0, {"panic"}},
                                         PressCase{"signatureNotChecked", {0, {0, 1}}, 0, {"toggle"}},
                                         PressCase{"idZero", {0, {0x4842484B, 0}}, 0, {}},
                                         PressCase{"idFour", {0, {0x4842484B, 4}}, 0, {}},
                                         PressCase{"roleWithoutCallback", {0, {0x4842484B, 2}}, 0, {}},
                                         PressCase{
                                             "unreadableIdentifier", {-9870, {0x4842484B, 1}}, -9870, {}}),
                         CaseName{});

TEST_F(HotkeyManagerTest, PressInFlightStillDispatchesAfterUnregisterAll) {
    manager->registerHotkey(Role::toggle, kToggle);
    registrar.press(kToggle.keyCode, kToggle.modifiers);
    manager->unregisterAll();
    EXPECT_TRUE(registrar.active.empty());
    queue.runPending();
    EXPECT_EQ(calls, std::vector<std::string>{"toggle"});
}

TEST_F(HotkeyManagerTest, PressAfterTheManagerIsGoneDoesNothing) {
    manager->registerHotkey(Role::toggle, kToggle);
    registrar.press(kToggle.keyCode, kToggle.modifiers);
    manager.reset();
    queue.runPending();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(registrar.deliver({0, {0x4842484B, 1}}), HotkeyManager::eventNotHandledErr);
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
    EXPECT_EQ(sink.messages("hotkey"), std::vector<std::string>{"InstallEventHandler failed status=-50"});
    registrar.installStatus = 0;
    manager.installHandler();
    manager.installHandler();
    EXPECT_TRUE(manager.isHandlerInstalled());
    EXPECT_EQ(registrar.installCalls, 2);
}

}  // namespace
