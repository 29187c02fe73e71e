/*
 * Checks that switching launch at login asks the system's registry for a change only when the
 * current status calls for one, and that a refusal reaches the caller. The simulated registry
 * supplies the status and counts the register and unregister calls, so each test sets it up before
 * calling setEnabled.
 */
#include <gtest/gtest.h>

#include "tests/support/CaseName.h"

#include "model/LaunchAtLoginService.h"
#include "platform/sim/SimLoginItemRegistry.h"

using halterby::LaunchAtLoginService;
using halterby::LoginItemError;
using halterby::LoginItemStatus;
using halterby::sim::SimLoginItemRegistry;

namespace {

struct DecisionCase {
    const char* name;
    LoginItemStatus status;
    bool enable;
    int registerCalls;
    int unregisterCalls;
};

class DecisionTest : public testing::TestWithParam<DecisionCase> {};

TEST_P(DecisionTest, CallsTheSystemOnlyWhenSomethingMustChange) {
    const auto& c = GetParam();
    SimLoginItemRegistry registry;
    registry.current = c.status;
    LaunchAtLoginService(registry).setEnabled(c.enable);
    EXPECT_EQ(registry.registerCalls, c.registerCalls);
    EXPECT_EQ(registry.unregisterCalls, c.unregisterCalls);
}

// All four statuses are paired with both wishes. Enabling registers from every status except
// enabled, so a pending approval is asked for again; disabling unregisters only from enabled.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecisionTest,
    testing::Values(DecisionCase{"enableWhenEnabled", LoginItemStatus::enabled, true, 0, 0},
                    DecisionCase{"enableWhenNotRegistered", LoginItemStatus::notRegistered, true, 1, 0},
                    DecisionCase{"enableWhenRequiresApproval", LoginItemStatus::requiresApproval, true, 1, 0},
                    DecisionCase{"enableWhenNotFound", LoginItemStatus::notFound, true, 1, 0},
                    DecisionCase{"disableWhenEnabled", LoginItemStatus::enabled, false, 0, 1},
                    DecisionCase{"disableWhenNotRegistered", LoginItemStatus::notRegistered, false, 0, 0},
                    DecisionCase{"disableWhenRequiresApproval", LoginItemStatus::requiresApproval, false, 0,
                                 0},
                    DecisionCase{"disableWhenNotFound", LoginItemStatus::notFound, false, 0, 0}),
    CaseName{});

TEST(LaunchAtLoginService, RefusalReachesTheCallerWithTheSystemMessage) {
    SimLoginItemRegistry registry;
    registry.refusal = "Operation not permitted";
    LaunchAtLoginService service(registry);
    try {
        service.setEnabled(true);
        // Without this line a setEnabled that swallowed the refusal would pass.
        FAIL() << "expected the refusal to rise";
    } catch (const LoginItemError& error) {
        EXPECT_STREQ(error.what(), "Operation not permitted");
    }
    // Disabling calls the registry only from enabled, so without this the refusal would not be met
    // and nothing would be thrown.
    registry.current = LoginItemStatus::enabled;
    EXPECT_THROW(service.setEnabled(false), LoginItemError);
}

}  // namespace
