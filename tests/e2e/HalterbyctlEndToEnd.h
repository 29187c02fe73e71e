#pragma once
// The real program on a private session bus, asked and told things with halterbyctl.

#include <fcntl.h>
#include <spawn.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/EndToEnd.h"
#include "tests/linux/PrivateBus.h"

namespace halterby::e2e {

/// How one run of halterbyctl ended and what it printed.
struct CtlOutcome {
    int exitCode = -1;  // -1: did not end in time
    std::string out;
    std::string err;
};

/// An end-to-end session whose program and halterbyctl find each other on a bus of the test's own.
class HalterbyctlEndToEnd : public EndToEnd {
protected:
    std::unique_ptr<PrivateBus> bus;

    void SetUp() override {
        EndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        bus = std::make_unique<PrivateBus>();
        ASSERT_FALSE(bus->address().empty()) << "dbus-daemon cannot be started";
        // Both the program and halterbyctl find the bus here.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
    }
    void TearDown() override {
        EndToEnd::TearDown();
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    /// Runs halterbyctl to its end (at most fifteen seconds: it gives up itself after ten).
    CtlOutcome ctl(const std::vector<std::string>& arguments) {
        const auto out = session->tempDir() / "ctl.out";
        const auto err = session->tempDir() / "ctl.err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::vector<std::string> argv{HALTERBY_CTL_BINARY};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> pointers;
        for (auto& a : argv) pointers.push_back(a.data());
        pointers.push_back(nullptr);
        pid_t pid = -1;
        CtlOutcome outcome;
        if (posix_spawn(&pid, HALTERBY_CTL_BINARY, &actions, nullptr, pointers.data(), environ) == 0) {
            int status = 0;
            if (waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 15s)) {
                outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            } else {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
        posix_spawn_file_actions_destroy(&actions);
        outcome.out = readAll(out);
        outcome.err = readAll(err);
        return outcome;
    }

    /// Waits until `halterbyctl status` succeeds: the interface answers once the program has
    /// finished starting. On failure the message gives what halterbyctl said last.
    testing::AssertionResult answersOnTheBus() {
        CtlOutcome last;
        if (waitFor(
                [&] {
                    last = ctl({"status"});
                    return last.exitCode == 0;
                },
                10s)) {
            return testing::AssertionSuccess();
        }
        return testing::AssertionFailure()
               << "halterbyctl status ended with " << last.exitCode << ": " << last.err;
    }
};

}  // namespace halterby::e2e
