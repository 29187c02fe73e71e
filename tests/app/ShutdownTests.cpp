/*
 * Checks that ending the program saves its settings and lets go of the input it held. The first
 * two tests run the delegate in this process, over simulated ports but a real settings file, and
 * end it by a signal or by calling its termination method. They need a QCoreApplication to exist
 * before they start. The last test spawns the real binary and can judge it only from outside, by
 * its exit status, the files it leaves and the text it writes to stderr.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

#include "app/AppDelegate.h"
#include "app/ApplicationShell.h"
#include "model/Settings.h"
#include "platform/linux/XdgUserDefaults.h"
#include "platform/qt/QtMainQueue.h"
#include "tests/linux/TempDir.h"
#include "tests/support/SimDesktop.h"

using namespace halterby;

namespace {

// A file that cannot be opened gives an empty string instead of an error, so callers that poll a
// log can start before it exists.
std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/// The simulated desktop, but with the real settings file and the real Qt main queue, so the
/// shutdown path is the one the program runs.
struct RealStoreDesktop {
    explicit RealStoreDesktop(const std::filesystem::path& configDir)
        : userDefaults(configDir / "halterby") {}
    sim::SimDesktop sim;
    qt::QtMainQueue queue;
    desktop::XdgUserDefaults userDefaults;

    // The aggregate is filled by position, so the entries must keep the order of the fields in
    // AppPorts. Only the queue and the user defaults are real. The ports come from this object, so
    // the tests declare it before the delegate that uses them.
    AppPorts ports() {
        auto& s = sim;
        return AppPorts{
            queue,        s.log,           userDefaults,      s.permissions,       s.windowList, s.displays,
            s.screens,    s.windowCapture, s.frontmost,       s.workspace,         s.systemWide, s.hotkeys,
            s.keyboard,   s.tap,           s.loginItems,      s.userNotifications, s.sounds,     s.resources,
            s.appearance, s.icon,          s.appNotifications};
    }
};

TEST(Shutdown, SigtermRightAfterAChangeWritesItAndReleasesEverything) {
    // Declared first, so that the directory is removed only after everything that may write to it
    // is gone.
    TempDir config;
    RealStoreDesktop desktop(config.path());
    // The window and the frontmost application below share the number 100 and the identifier,
    // which ties the open window to the application in front.
    desktop.sim.openWindow({11, "Editor", "notes.txt", {100, 100, 800, 600}, 100, true},
                           "org.example.Editor");
    desktop.sim.frontmost.current = RunningApplication{100, "org.example.Editor"};
    app::AppDelegate delegate(desktop.ports());
    app::ApplicationShell shell(delegate, desktop.sim.log);

    // Launch runs on the loop's first turn; then lock, change a setting and be told to quit at
    // once, well inside the save delay.
    QTimer::singleShot(0, [&] {
        delegate.appState.arm();
        // The signal is raised in the same callback as this change, so no turn of the loop lies
        // between them and a delayed save cannot have run. The file can hold 7 only if shutdown
        // itself writes it.
        delegate.appState.settingsStore.modify([](Settings& s) { s.edgeInset = 7; });
        ::raise(SIGTERM);
    });
    // If the signal does not end the loop, it ends after ten seconds with 99, so the check for 0
    // fails instead of the test hanging.
    QTimer::singleShot(10000, [] { QCoreApplication::exit(99); });
    ASSERT_EQ(QCoreApplication::exec(), 0) << "the loop did not end through the signal";

    const auto stored = decodeSettings(readAll(config.path() / "halterby" / "Halterby.Settings.v1.json"));
    ASSERT_TRUE(stored.hasValue());
    EXPECT_EQ(stored->edgeInset, 7);
    EXPECT_FALSE(desktop.sim.tap.exists);
    EXPECT_FALSE(desktop.sim.tap.confinedTo.has_value());
    EXPECT_TRUE(desktop.sim.hotkeys.active.empty());
    EXPECT_EQ(delegate.appState.engagementStatus.get(), "Off");
}

TEST(Shutdown, TerminationRunsOnceAndReopenAsksForTheMainWindow) {
    TempDir config;
    RealStoreDesktop desktop(config.path());
    app::AppDelegate delegate(desktop.ports());
    int opened = 0;
    delegate.onActivate = [&] { ++opened; };
    delegate.applicationDidFinishLaunching();
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(true));
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(false));
    EXPECT_EQ(opened, 1);

    // No loop runs between this change and the termination, so the save has to happen inside the
    // call.
    delegate.appState.settingsStore.modify([](Settings& s) { s.edgeInset = 1; });
    delegate.applicationWillTerminate();
    // last_write_time throws when the file is missing, so the file must exist by now.
    const auto writes =
        std::filesystem::last_write_time(config.path() / "halterby" / "Halterby.Settings.v1.json");
    // A second termination that did its work again would save this 2 and move the file's time.
    delegate.appState.settingsStore.modify([](Settings& s) { s.edgeInset = 2; });
    delegate.applicationWillTerminate();
    EXPECT_EQ(std::filesystem::last_write_time(config.path() / "halterby" / "Halterby.Settings.v1.json"),
              writes);
}

/// Starts the real program with a private configuration and runtime directory and no display.
class HeadlessProgram : public testing::Test {
protected:
    TempDir config;
    TempDir runtime;
    // Its initializer reads config, so it has to stay declared after it.
    std::filesystem::path logPath = config.path() / "stderr.log";

    pid_t start() {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // O_APPEND matters because two launches share this log; without it, each would write at
        // its own offset and overwrite the other's lines.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        // The environment array holds pointers into these strings, so they must live until
        // posix_spawn returns. The array is the child's whole environment: with neither DISPLAY
        // nor WAYLAND_DISPLAY in it, the program starts headless even when the tests run on a
        // desktop.
        const std::string configEnv = "XDG_CONFIG_HOME=" + config.path().string();
        const std::string runtimeEnv = "XDG_RUNTIME_DIR=" + runtime.path().string();
        const std::string homeEnv = "HOME=" + config.path().string();
        char* const argv[] = {const_cast<char*>(HALTERBY_BINARY), nullptr};
        char* const envp[] = {const_cast<char*>(configEnv.c_str()), const_cast<char*>(runtimeEnv.c_str()),
                              const_cast<char*>(homeEnv.c_str()), const_cast<char*>("PATH=/usr/bin:/bin"),
                              nullptr};
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, HALTERBY_BINARY, &actions, nullptr, argv, envp), 0);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    /// Exit status, or -1 if it did not end within the bound.
    static int waitForExit(pid_t pid) {
        // Polls 500 times, 20 ms apart, so about ten seconds. A child that is still running then
        // is killed and waited for, which leaves no zombie behind.
        for (int i = 0; i < 500; ++i) {
            int status = 0;
            // A child ended by a signal gives 128, so a crash is not mistaken for a clean exit
            // with 0.
            if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            QThread::msleep(20);
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }

    [[nodiscard]] bool isListening() const {
        return std::filesystem::exists(runtime.path() / "halterby" / "instance");
    }
};

TEST_F(HeadlessProgram, StartsWithoutADisplayAndStopsCleanlyOnSigterm) {
    const pid_t pid = start();
    // Waits up to about five seconds. The second launch must not come earlier, or the two could
    // race to be the running instance.
    for (int i = 0; i < 250 && !isListening(); ++i) QThread::msleep(20);
    ASSERT_TRUE(isListening()) << readAll(logPath);

    // A second launch finds it, hands over and leaves at once; the running one is asked for its
    // main window.
    EXPECT_EQ(waitForExit(start()), 0);
    // The log is checked only when the system journal's socket is absent, as messages are expected
    // on stderr only then.
    const bool logsHere = !std::filesystem::exists("/run/systemd/journal/socket");
    const auto requested = [&] {
        return readAll(logPath).find("Main window requested") != std::string::npos;
    };
    // The second launch may exit before the first has acted on the request, so the log is polled
    // for up to five seconds.
    for (int i = 0; logsHere && i < 250 && !requested(); ++i) QThread::msleep(20);
    if (logsHere) {
        EXPECT_TRUE(requested()) << readAll(logPath);
    }

    ::kill(pid, SIGTERM);
    EXPECT_EQ(waitForExit(pid), 0);
    // Nothing was changed, so nothing was written over what another instance might have saved.
    EXPECT_FALSE(std::filesystem::exists(config.path() / "halterby" / "Halterby.Settings.v1.json"));
    // Both launches append to this log, so the lines below can come from either process.
    if (logsHere) {
        const std::string log = readAll(logPath);
        EXPECT_NE(log.find("Event tap not installed: this session does not let Halterby hold the pointer"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("Halterby is already running"), std::string::npos) << log;
        EXPECT_NE(log.find("Received SIGTERM; quitting"), std::string::npos) << log;
    }
}

}  // namespace
