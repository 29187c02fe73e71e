// A minute of windows opening and closing while the lock follows focus. It runs alone: it keeps
// the machine busy, and other tests' timing should not suffer from it.

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include "tests/e2e/EndToEnd.h"

namespace halterby::e2e {
namespace {

/// How long the window soak runs; HALTERBY_SOAK_SECONDS shortens it while working on it.
std::chrono::seconds soakDuration() {
    const char* value = std::getenv("HALTERBY_SOAK_SECONDS");
    const long seconds = value != nullptr ? std::strtol(value, nullptr, 10) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : 60);
}

TEST_F(EndToEnd, LockFollowsFocusWhileHundredsOfWindowsComeAndGo) {
    constexpr int kWindows = 300;
    constexpr std::size_t kOpenAtOnce = 4;
    startHalterby();
    activate(first);
    ASSERT_TRUE(lockByHotkey(first));

    std::mt19937 random(1234);
    std::uniform_int_distribution<int> x(0, 1400);
    std::uniform_int_distribution<int> y(0, 600);
    // Windows smaller than 200 by 150 are no lock targets at all.
    std::uniform_int_distribution<int> size(220, 450);
    std::deque<std::uint32_t> open;
    std::vector<std::string> misses;
    int opened = 0;
    int checked = 0;
    long warmResident = -1;
    // The lock must come to rest on whatever is active after every change; an empty desktop
    // (nothing active, or a window of someone else's) has nothing to check.
    const auto expectLockOnActive = [&](const std::string& after) {
        std::uint32_t active = 0;
        const bool settled = waitFor(
            [&] {
                active = activeWindow();
                const bool ours = active == first || active == second ||
                                  std::find(open.begin(), open.end(), active) != open.end();
                return !ours || lockedOn(active);
            },
            3s);
        ++checked;
        if (!settled) misses.push_back(after + ": not on window " + std::to_string(active));
    };

    const auto start = std::chrono::steady_clock::now();
    while (opened < kWindows || std::chrono::steady_clock::now() - start < soakDuration()) {
        const std::string title = "Soak " + std::to_string(opened);
        // Named, and owned by this process, as any application's window is.
        const auto nameWindow = [&](xcb_window_t id) {
            xcb_connection_t* c = session->connection();
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                                std::uint32_t(title.size()), title.data());
            const char wmClass[] = "soak\0Soak";
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                                sizeof wmClass, wmClass);
            const auto pid = static_cast<std::uint32_t>(::getpid());
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, session->atom("_NET_WM_PID"), XCB_ATOM_CARDINAL,
                                32, 1, &pid);
        };
        const auto window = session->openWindow(x(random), y(random), size(random), size(random), nameWindow);
        ASSERT_NE(window.id, 0U) << title << " did not appear";
        open.push_back(window.id);
        ++opened;
        requestActivation(window.id);
        expectLockOnActive("opening " + title);
        if (open.size() > kOpenAtOnce) {
            xcb_destroy_window(session->connection(), open.front());
            open.pop_front();
            session->flush();
            expectLockOnActive("closing a window before " + title);
        }
        if (opened % 5 == 0) {
            requestActivation(open[std::size_t(opened) % open.size()]);
            expectLockOnActive("switching back after " + title);
        }
        if (opened == 50) warmResident = residentKiB();
        ASSERT_TRUE(stillRunning()) << "halterby died after " << title;
    }
    const long endResident = residentKiB();
    std::printf(
        "%d windows in %lld s, %d lock checks; resident %ld KiB after 50 windows, %ld KiB at the end\n",
        opened,
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
                .count()),
        checked, warmResident, endResident);

    EXPECT_TRUE(misses.empty()) << misses.size() << " of " << checked
                                << " checks missed, first: " << misses.front();
    ASSERT_GT(warmResident, 0);
    // Memory that grows with the windows seen would show here; allocator slack does not reach this.
    EXPECT_LT(endResident - warmResident, 1024) << "resident memory grew with the windows";

    ::kill(halterby, SIGTERM);
    int status = 0;
    ASSERT_TRUE(waitFor([&] { return ::waitpid(halterby, &status, WNOHANG) == halterby; }));
    halterby = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace halterby::e2e
