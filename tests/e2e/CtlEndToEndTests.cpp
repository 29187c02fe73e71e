// halterbyctl driving the real program in a private X session, over a private session bus.

#include <nlohmann/json.hpp>

#include "tests/e2e/HalterbyctlEndToEnd.h"
#include "tests/support/CaseName.h"

namespace halterby::e2e {
namespace {

class CtlEndToEnd : public HalterbyctlEndToEnd {};

TEST_F(CtlEndToEnd, LockReportAndReleaseFromTheCommandLine) {
    startHalterby();
    activate(first);
    ASSERT_TRUE(answersOnTheBus());

    const CtlOutcome lock = ctl({"lock"});
    ASSERT_EQ(lock.exitCode, 0) << lock.err;
    EXPECT_TRUE(becomesHeldIn(first)) << "lock holds the pointer in the active window";

    const CtlOutcome status = ctl({"status", "--json"});
    ASSERT_EQ(status.exitCode, 0) << status.err;
    const auto state = nlohmann::json::parse(status.out);
    EXPECT_EQ(state["status"], "Locked: Whichever window is active");
    EXPECT_EQ(state["armed"], true);
    EXPECT_EQ(state["confining"], true);
    EXPECT_EQ(state["targetMode"], "focusedWindow");

    const CtlOutcome release = ctl({"release"});
    ASSERT_EQ(release.exitCode, 0) << release.err;
    EXPECT_TRUE(movesFreelyOutOf(first));
    EXPECT_EQ(nlohmann::json::parse(ctl({"status", "--json"}).out)["confining"], false);

    // A window by the id tools print locks that one when it comes to the front.
    const CtlOutcome pick = ctl({"target", "window", std::to_string(second)});
    ASSERT_EQ(pick.exitCode, 0) << pick.err;
    activate(second);
    EXPECT_TRUE(becomesHeldIn(second));

    ::kill(halterby, SIGTERM);
    EXPECT_TRUE(exitsCleanly());
    const CtlOutcome gone = ctl({"status"});
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_EQ(gone.err, "halterbyctl: Halterby is not running\n");
    EXPECT_TRUE(movesFreelyOutOf(second));
}

// What key bindings run: a client that sends the call and leaves without waiting for the
// answer, so that the call is often read after its sender has gone from the bus.
struct FireAndForgetCase {
    std::string name;
    std::vector<std::string> command;  // the method's name is appended
};

class FireAndForget : public CtlEndToEnd, public testing::WithParamInterface<FireAndForgetCase> {
protected:
    void send(const std::string& method) {
        std::vector<std::string> command = GetParam().command;
        command.back() += method;
        ASSERT_TRUE(session->run(command)) << command.front() << " " << method << " failed";
    }
};

TEST_P(FireAndForget, LocksAndReleasesEveryTime) {
    startHalterby();
    activate(first);
    ASSERT_TRUE(answersOnTheBus());
    for (int round = 1; round <= 3; ++round) {
        send("Lock");
        EXPECT_TRUE(becomesHeldIn(first)) << "Lock in round " << round;
        send("PanicRelease");
        EXPECT_TRUE(movesFreelyOutOf(first)) << "PanicRelease in round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Clients, FireAndForget,
                         testing::Values(FireAndForgetCase{"DbusSend",
                                                           {"dbus-send", "--session", "--type=method_call",
                                                            "--dest=org.halterby.Halterby",
                                                            "/org/halterby/Halterby",
                                                            "org.halterby.Halterby1."}},
                                         FireAndForgetCase{"BusctlWithoutReply",
                                                           {"busctl", "--user", "--expect-reply=no", "call",
                                                            "org.halterby.Halterby", "/org/halterby/Halterby",
                                                            "org.halterby.Halterby1", ""}}),
                         CaseName{});

// A Halterby that stops answering while it holds the pointer (stopped here; a busy main loop
// is the same to the watchdog) must not keep it: the panic key frees it at once, and a second
// of silence lets it go by itself. Once running again it says so in the log, and the lock
// comes back unless the panic key was pressed.
struct StoppedCase {
    std::string name;
    bool pressesPanicKey;
    std::string logged;
};

class StoppedProgram : public CtlEndToEnd, public testing::WithParamInterface<StoppedCase> {
protected:
    void TearDown() override {
        if (halterby > 0) ::kill(halterby, SIGCONT);
        CtlEndToEnd::TearDown();
    }
    [[nodiscard]] bool logSays(const std::string& text) const {
        return readAll(session->tempDir() / "children.log").find(text) != std::string::npos;
    }
};

TEST_P(StoppedProgram, DoesNotHoldThePointer) {
    const StoppedCase& c = GetParam();
    startHalterby();
    activate(first);
    ASSERT_TRUE(lockByHotkey(first));

    ASSERT_EQ(::kill(halterby, SIGSTOP), 0);
    if (c.pressesPanicKey) key("ctrl+alt+shift+Escape");
    EXPECT_TRUE(movesFreelyOutOf(first)) << "the pointer stays held while Halterby is stopped";
    if (!c.pressesPanicKey) {
        const CtlOutcome status = ctl({"status"});
        EXPECT_EQ(status.exitCode, 1);
        EXPECT_EQ(status.err, "halterbyctl: Halterby is not answering (it is stopped or stuck)\n");
    }

    ASSERT_EQ(::kill(halterby, SIGCONT), 0);
    EXPECT_TRUE(waitFor([&] { return logSays("The pointer was let go: " + c.logged); }))
        << readAll(session->tempDir() / "children.log");
    if (c.pressesPanicKey) {
        ASSERT_TRUE(
            waitFor([&] { return ctl({"status"}).out.find("Panic released: yes") != std::string::npos; }));
        EXPECT_TRUE(movesFreelyOutOf(first));
    } else {
        EXPECT_TRUE(becomesHeldIn(first)) << "the lock comes back with Halterby";
    }
    ::kill(halterby, SIGTERM);
    EXPECT_TRUE(exitsCleanly());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, StoppedProgram,
    testing::Values(StoppedCase{"PanicKey", true,
                                "the panic key was pressed while Halterby was not answering"},
                    StoppedCase{"SilentForASecond", false,
                                "Halterby did not answer for a second while it held the pointer"}),
    CaseName{});

}  // namespace
}  // namespace halterby::e2e
