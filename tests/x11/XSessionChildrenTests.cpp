// The test session ends what it started, and nothing else: a program the test reaped itself
// leaves a process number that any other process on the machine may be given next.

#include <gtest/gtest.h>

#include <linux/sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "tests/x11/support/XSession.h"

namespace {

using halterby::xtest::WindowManager;
using halterby::xtest::XSession;

// Starts a process that is not the caller's child under the number `pid`, as the kernel may
// hand out a freed number to anyone. It reports how it ended through `report`: the signal
// that ended it, as one byte. Returns the stranger's parent, to be reaped, or -1 where this
// kernel or user cannot choose numbers.
pid_t startStrangerAs(pid_t pid, int report[2]) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t between = ::fork();
    if (between < 0) return -1;
    if (between == 0) {
        ::close(ready[0]);
        ::close(report[0]);
        clone_args args{};
        auto wanted = static_cast<pid_t>(pid);
        args.exit_signal = SIGCHLD;
        args.set_tid = reinterpret_cast<std::uintptr_t>(&wanted);
        args.set_tid_size = 1;
        const long stranger = ::syscall(SYS_clone3, &args, sizeof args);
        if (stranger == 0) {
            ::pause();
            ::_exit(0);
        }
        const char started = stranger > 0 ? 1 : 0;
        (void)::write(ready[1], &started, 1);
        if (stranger < 0) ::_exit(1);
        int status = 0;
        ::waitpid(static_cast<pid_t>(stranger), &status, 0);
        const char signal = WIFSIGNALED(status) ? static_cast<char>(WTERMSIG(status)) : 0;
        (void)::write(report[1], &signal, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    char started = 0;
    const bool isStarted = ::read(ready[0], &started, 1) == 1 && started == 1;
    ::close(ready[0]);
    if (isStarted) return between;
    ::waitpid(between, nullptr, 0);
    return -1;
}

TEST(XSessionChildren, AProgramReapedByTheTestIsNotSignalledWhenTheSessionEnds) {
    XSession::StartError error;
    auto session = XSession::start({"640x480x24", WindowManager::none}, error);
    if (!session && error.isXvfbUnavailable) GTEST_SKIP() << "Xvfb could not start: " << error.message;
    ASSERT_TRUE(session) << error.message;

    // As the end-to-end tests do with the program under test: started in the session, then
    // killed and reaped by the test.
    const pid_t program = session->spawn({"sleep", "1000"});
    ASSERT_GT(program, 0);
    ::kill(program, SIGKILL);
    ASSERT_EQ(::waitpid(program, nullptr, 0), program);

    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t between = startStrangerAs(program, report);
    if (between < 0) {
        ::close(report[0]);
        ::close(report[1]);
        GTEST_SKIP() << "cannot start a process under a chosen number here: " << std::strerror(errno);
    }
    ::close(report[1]);

    session.reset();
    ::kill(program, SIGKILL);  // the stranger is ended by the test, so that it is told apart
    char signal = 0;
    ASSERT_EQ(::read(report[0], &signal, 1), 1);
    ::close(report[0]);
    ::waitpid(between, nullptr, 0);
    EXPECT_EQ(signal, SIGKILL) << "the process now numbered " << program << " was ended by signal "
                               << int(signal) << " (" << ::strsignal(signal) << ") when the session ended";
}

}  // namespace
