// halterbyctl as a user runs it: against the program on the simulated desktop over a private
// bus, against a bus where no Halterby runs, without any bus, and with wrong arguments.

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "tests/app/ControlOnBus.h"
#include "tests/linux/TempDir.h"
#include "tests/support/CaseName.h"

using namespace halterby;

// Starts the real command-line binary as a child process, keeps its two output streams in files,
// and compares its exit code and text with the expected ones. RunningCtl owns one such child, and
// its outcome counts once hasEnded() has reaped it. Commands that get no answer are waited for
// with plain sleeps. Commands that do get one are waited for in pumpUntil(), because the program's
// state lives in this test process and has to be kept going while the child waits. Success ends
// with 0, a refusal or an unreachable program with 1, and wrong arguments with 2.
extern char** environ;

namespace {

using testing_control::ControlOnBus;
using testing_control::kBrowser;

// A file that is empty or cannot be opened gives an empty string: the insertion then only sets the
// fail bit of `s`, which str() ignores.
std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Outcome {
    int exitCode = -1;  // -1: did not end in time
    std::string out;
    std::string err;
};

/// halterbyctl started with `arguments`, on the bus at `busAddress`, its output kept in files.
class RunningCtl {
public:
    // The child writes to files rather than pipes, so it cannot block on a full pipe, and a test
    // may read its output again and again while it runs.
    RunningCtl(const std::vector<std::string>& arguments, const std::string& busAddress) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (dir_.path() / "out").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir_.path() / "err").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> argv{HALTERBY_CTL_BINARY};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> argp;
        // These pointers lead into the strings of `argv`, so `argv` must be complete before this
        // loop and stay untouched until the spawn; growing it would leave them dangling.
        for (auto& a : argv) argp.push_back(a.data());
        argp.push_back(nullptr);
        // Only what it needs: no XDG_RUNTIME_DIR, so no bus but the given one can be found.
        std::string bus = "DBUS_SESSION_BUS_ADDRESS=" + busAddress;
        // This list replaces the caller's environment instead of adding to it. Its first entry
        // points into `bus`, which therefore has to live until posix_spawn() returns.
        char* envp[] = {bus.data(), const_cast<char*>("LC_ALL=C.UTF-8"), nullptr};
        // A fatal ASSERT cannot be used in a constructor, so a failed start is recorded and the
        // test goes on.
        EXPECT_EQ(posix_spawn(&pid_, HALTERBY_CTL_BINARY, &actions, nullptr, argp.data(), envp), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    // A copy would kill and reap the same child a second time. With no move either, lists of these
    // hold unique_ptr.
    RunningCtl(const RunningCtl&) = delete;
    RunningCtl& operator=(const RunningCtl&) = delete;
    ~RunningCtl() {
        // kill() with -1 would signal every process the user may signal, hence the test of the
        // pid. A child already reaped is left alone, since its number may belong to another
        // process by now.
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    /// True once it has ended (reaped here).
    bool hasEnded() {
        // With WNOHANG, waitpid() returns 0 while the child runs and its pid once it has ended.
        // That works a single time per child, so `ended_` remembers it and later calls skip the
        // wait.
        if (!ended_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
        return ended_;
    }
    // Only for a child that hasEnded() has not yet reaped; after that the pid may be reused.
    void signal(int number) const { ::kill(pid_, number); }
    // May be called while the child runs; it then gives what has been written so far, which can
    // stop in the middle of a line.
    [[nodiscard]] std::string out() const { return readAll(dir_.path() / "out"); }
    // The exit code is also -1 for a child ended by a signal: WIFEXITED is false then, and there
    // is no exit status to report.
    [[nodiscard]] Outcome outcome() const {
        return {ended_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1, out(),
                readAll(dir_.path() / "err")};
    }

private:
    // Members are destroyed after the destructor's body, so the child is gone before its directory
    // object is.
    TempDir dir_;
    pid_t pid_ = -1;
    // The raw wait status, meaningful only once `ended_` is true.
    int status_ = 0;
    bool ended_ = false;
};

/// Runs it to its end without a program to serve it (at most five seconds).
Outcome runAlone(const std::vector<std::string>& arguments, const std::string& busAddress) {
    RunningCtl ctl(arguments, busAddress);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!ctl.hasEnded() && std::chrono::steady_clock::now() < deadline) ::poll(nullptr, 0, 10);
    // A child still running at the deadline is reported with -1, and then killed as `ctl` goes out
    // of scope.
    return ctl.outcome();
}

// ----- Without a program to talk to -----

struct UsageCase {
    std::string name;
    std::vector<std::string> arguments;
    // The message without the "halterbyctl: " before it and the line break after it.
    std::string reason;
};

class WrongUsage : public testing::TestWithParam<UsageCase> {};

// No bus exists at this address, and failing to reach one ends with 1. Getting 2 therefore shows
// that the arguments were judged first.
TEST_P(WrongUsage, ExitsWithTwoBeforeTouchingTheBus) {
    const UsageCase& c = GetParam();
    const Outcome outcome = runAlone(c.arguments, "unix:path=/nonexistent/bus");
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(outcome.err, "halterbyctl: " + c.reason + "\nTry 'halterbyctl --help'.\n");
    EXPECT_EQ(outcome.out, "");
}

// The window ids probe the edges of the parser: "12ab" begins with digits but must be refused
// whole, "0x" has no digits after its prefix, and 4294967296 is 2^32, one more than 32 bits can
// hold. In the last case the line break comes out as a space, so the message keeps to one line.
INSTANTIATE_TEST_SUITE_P(
    Halterbyctl, WrongUsage,
    testing::Values(
        UsageCase{"NoCommand", {}, "no command given"},
        UsageCase{"UnknownCommand", {"frobnicate"}, "unknown command 'frobnicate'"},
        UsageCase{"ArgumentToLock", {"lock", "now"}, "'lock' takes no arguments"},
        UsageCase{"UnknownOption", {"status", "--yaml"}, "unknown option '--yaml'"},
        UsageCase{"TargetWithoutKind", {"target"}, "'target' needs one of: active, window, region, display"},
        UsageCase{"UnknownTarget",
                  {"target", "floor"},
                  "unknown target 'floor'; use active, window, region or display"},
        UsageCase{"WindowWithoutId", {"target", "window"}, "'target window' takes one window id"},
        UsageCase{"WindowNotANumber", {"target", "window", "12ab"}, "not a window id: '12ab'"},
        UsageCase{"WindowBareHexPrefix", {"target", "window", "0x"}, "not a window id: '0x'"},
        UsageCase{"WindowTooLarge", {"target", "window", "4294967296"}, "not a window id: '4294967296'"},
        UsageCase{"RegionShort",
                  {"target", "region", "1", "2", "3"},
                  "'target region' takes X Y WIDTH HEIGHT, or nothing"},
        UsageCase{"RegionNegativeSize",
                  {"target", "region", "0", "0", "-5", "10"},
                  "the region's WIDTH and HEIGHT must be whole numbers, not negative"},
        UsageCase{"RegionFraction",
                  {"target", "region", "0.5", "0", "100", "100"},
                  "the region's X and Y must be whole numbers"},
        UsageCase{"ProfileWithoutName", {"profile"}, "'profile' takes one profile name"},
        UsageCase{"LineBreakInCommand", {"lo\nck"}, "unknown command 'lo ck'"}),
    CaseName{});

TEST(Halterbyctl, HelpAndVersionNeedNoBus) {
    // Without --help, a bare `target` is wrong usage and ends with 2; the option takes precedence.
    const Outcome help = runAlone({"target", "--help"}, "unix:path=/nonexistent/bus");
    EXPECT_EQ(help.exitCode, 0);
    // rfind() from position 0 can match only at the start, so this is a "begins with" test.
    EXPECT_EQ(help.out.rfind("Usage: halterbyctl COMMAND\n", 0), 0U) << help.out;
    const Outcome version = runAlone({"--version"}, "unix:path=/nonexistent/bus");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "halterbyctl " HALTERBY_VERSION "\n");
}

TEST(Halterbyctl, SaysHalterbyIsNotRunningWithOne) {
    PrivateBus bus;
    if (bus.address().empty()) GTEST_SKIP() << "dbus-daemon cannot be started";
    // The first element spells out its type because the bare brace lists after it have none to
    // deduce from.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"lock"}, {"status", "--json"}, {"watch"}, {"profile", "Games"}}) {
        const Outcome outcome = runAlone(command, bus.address());
        EXPECT_EQ(outcome.exitCode, 1) << command.front();
        EXPECT_EQ(outcome.err, "halterbyctl: Halterby is not running\n") << command.front();
    }
    const Outcome noBus = runAlone({"lock"}, "unix:path=/nonexistent/bus");
    EXPECT_EQ(noBus.exitCode, 1);
    // Only the beginning is compared; what follows the colon is the reason for the failed
    // connection.
    EXPECT_EQ(noBus.err.rfind("halterbyctl: Halterby is not running (no D-Bus session bus: ", 0), 0U)
        << noBus.err;
}

// ----- Against the program -----

class CtlAgainstProgram : public ControlOnBus {
protected:
    /// Runs halterbyctl to its end while the program answers it.
    Outcome run(const std::vector<std::string>& arguments) {
        // `arguments` must not be empty, since the failure message names its first element.
        RunningCtl ctl(arguments, bus->address());
        EXPECT_TRUE(pumpUntil([&] { return ctl.hasEnded(); })) << arguments.front() << " did not end";
        return ctl.outcome();
    }
};

// A program that holds its name but reads nothing, as one stopped with SIGSTOP or stuck in a
// long task: every command gives up after its wait and says so.
TEST_F(CtlAgainstProgram, SaysHalterbyIsNotAnsweringWhenItReadsNothing) {
    // All three are started before any is waited for, so their waits overlap and one deadline of
    // twenty seconds covers them together.
    std::vector<std::unique_ptr<RunningCtl>> commands;
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"lock"}, {"status"}, {"profile", "Browsing"}}) {
        commands.push_back(std::make_unique<RunningCtl>(arguments, bus->address()));
    }
    // The wait below sleeps in poll() and must not use pumpUntil(), which would let the program
    // answer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (const auto& command : commands) {
        while (!command->hasEnded() && std::chrono::steady_clock::now() < deadline) ::poll(nullptr, 0, 20);
        const Outcome outcome = command->outcome();
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(outcome.err, "halterbyctl: Halterby is not answering (it is stopped or stuck)\n");
    }
    EXPECT_FALSE(state().isArmed.get());
}

struct CommandCase {
    std::string name;
    std::vector<std::string> arguments;
    int exitCode;
    // The whole of the error output, prefix and line break included, unlike UsageCase::reason.
    std::string err;
    // Called after the command has ended, with the state it was meant to change or leave alone.
    std::function<void(AppState&)> check;
};

// The fixture already derives from testing::Test; TestWithParam would bring in that base a second
// time, so only the parameter interface is added.
class Commands : public CtlAgainstProgram, public testing::WithParamInterface<CommandCase> {};

TEST_P(Commands, ReachTheProgramAndTellTheOutcome) {
    const CommandCase& c = GetParam();
    const Outcome outcome = run(c.arguments);
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(outcome.out, "");
    c.check(state());
}

// 0x15 is 21 in decimal and has to select the browser's window. The two refused commands are well
// formed, so they end with 1 rather than 2, carry the program's own reason, and leave it unarmed.
INSTANTIATE_TEST_SUITE_P(
    Halterbyctl, Commands,
    testing::Values(
        CommandCase{"Lock", {"lock"}, 0, "", [](AppState& s) { EXPECT_TRUE(s.engine.isConfining.get()); }},
        CommandCase{"Toggle", {"toggle"}, 0, "", [](AppState& s) { EXPECT_TRUE(s.isArmed.get()); }},
        CommandCase{"Panic", {"panic"}, 0, "", [](AppState& s) { EXPECT_TRUE(s.isPanicReleased.get()); }},
        CommandCase{"WindowInHex",
                    {"target", "window", "0x15"},
                    0,
                    "",
                    [](AppState& s) { EXPECT_EQ(s.trackedWindowID.get(), kBrowser); }},
        CommandCase{"Display",
                    {"target", "display", "Left"},
                    0,
                    "",
                    [](AppState& s) { EXPECT_EQ(s.currentTarget().mode, ConfinementMode::display); }},
        CommandCase{
            "Profile", {"profile", "Browsing"}, 0, "", [](AppState& s) { EXPECT_TRUE(s.isArmed.get()); }},
        CommandCase{"RefusedRegion",
                    {"target", "region", "0", "0", "10", "10"},
                    1,
                    "halterbyctl: A region must be at least 16 × 16; 10 × 10 is smaller\n",
                    [](AppState& s) { EXPECT_FALSE(s.isArmed.get()); }},
        CommandCase{"RefusedProfile",
                    {"profile", "Games"},
                    1,
                    "halterbyctl: No profile is named \"Games\"\n",
                    [](AppState& s) { EXPECT_FALSE(s.isArmed.get()); }}),
    CaseName{});

class CtlWithoutBackend : public testing_control::WithoutBackend {
protected:
    Outcome run(const std::vector<std::string>& arguments) {
        RunningCtl ctl(arguments, bus->address());
        EXPECT_TRUE(pumpUntil([&] { return ctl.hasEnded(); })) << arguments.front() << " did not end";
        return ctl.outcome();
    }
};

TEST_F(CtlWithoutBackend, ALockTheSessionCannotHoldEndsWithOneAndTheReason) {
    const std::string said = std::string("halterbyctl: This session cannot hold the pointer: ") +
                             testing_control::kNoBackendReason + "\n";
    // The last command gives no numbers, a form the argument check accepts, so it too must get as
    // far as the session's refusal.
    for (const std::vector<std::string>& command : {std::vector<std::string>{"lock"},
                                                    {"target", "region", "0", "0", "640", "480"},
                                                    {"target", "region"}}) {
        const Outcome outcome = run(command);
        EXPECT_EQ(outcome.exitCode, 1) << command.front();
        EXPECT_EQ(outcome.err, said) << command.front();
    }
    EXPECT_FALSE(state().isArmed.get());
    // Letting go succeeds even where holding is impossible.
    EXPECT_EQ(run({"release"}).exitCode, 0);
}

TEST_F(CtlAgainstProgram, StatusPrintsEveryPropertyAsTextAndAsJson) {
    // Armed first, so that the output has both yes and no among its values.
    state().arm();
    const Outcome text = run({"status"});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_EQ(text.out,
              "Status: Locked: Whichever window is active\n"
              "Armed: yes\n"
              "Confining: yes\n"
              "Panic released: no\n"
              "Target: Whichever window is active\n"
              "Target mode: focusedWindow\n");

    const Outcome json = run({"status", "--json"});
    EXPECT_EQ(json.exitCode, 0);
    // Comparing parsed values leaves the order of keys and the spacing open, while the text form
    // above is compared byte for byte.
    EXPECT_EQ(nlohmann::json::parse(json.out),
              (nlohmann::json{{"status", "Locked: Whichever window is active"},
                              {"armed", true},
                              {"confining", true},
                              {"panicReleased", false},
                              {"target", "Whichever window is active"},
                              {"targetMode", "focusedWindow"}}));
}

TEST_F(CtlAgainstProgram, StatusPrintsATitleAsTextNeverAsControls) {
    constexpr std::uint32_t kHostile = 0x33;
    // The names carry U+009B and ESC, which begin terminal control sequences, BEL, which ends one,
    // and U+202E, which turns the direction of the text so that "gnp.exe" would be shown as
    // "exe.png".
    desktop.openWindow({kHostile, "Files\u009B", "holiday\u202Egnp.exe\x1B]0;x\x07",
                        testing_control::kBrowserBounds, 300, true},
                       "org.example.Files");
    WindowSelection selection{"org.example.Files", "Files\u009B", "holiday\u202Egnp.exe\x1B]0;x\x07"};
    state().setCurrentTarget({ConfinementMode::window, selection, std::nullopt, std::nullopt});
    const Outcome text = run({"status"});
    EXPECT_EQ(text.exitCode, 0);
    // The control characters are dropped and nothing else: "]0;x" stays behind as harmless
    // printable text, and "gnp.exe" follows "holiday" in its stored order.
    EXPECT_NE(text.out.find("Target: Files — holidaygnp.exe]0;x\n"), std::string::npos) << text.out;
    for (const std::string hostile : {"\u009B", "\u202E", "\x1B", "\x07"}) {
        EXPECT_EQ(text.out.find(hostile), std::string::npos) << text.out;
    }
}

TEST_F(CtlAgainstProgram, WatchPrintsChangesUntilInterrupted) {
    RunningCtl watch({"watch", "--json"}, bus->address());
    // The watcher prints only what changes once it listens; change until it shows.
    ASSERT_TRUE(pumpUntil([&] {
        // The condition itself makes the change. It flips the state at each call, so a change
        // missed while the watcher was starting is followed by another.
        if (state().isArmed.get()) {
            state().disarm();
        } else {
            state().arm();
        }
        return watch.out().find("\"armed\"") != std::string::npos;
    }));
    // Further flips may have added lines by now, so only the first is parsed.
    const std::string firstLine = watch.out().substr(0, watch.out().find('\n'));
    const auto change = nlohmann::json::parse(firstLine);
    // One flip alters several properties, and they have to arrive together in a single object.
    EXPECT_TRUE(change.contains("status") && change.contains("armed") && change.contains("confining"))
        << firstLine;
    watch.signal(SIGINT);
    ASSERT_TRUE(pumpUntil([&] { return watch.hasEnded(); }));
    // Had the signal simply killed the watcher, the exit code would be -1; 0 shows that it ended
    // by itself.
    EXPECT_EQ(watch.outcome().exitCode, 0);
}

TEST_F(CtlAgainstProgram, WatchEndsWithOneWhenHalterbyQuits) {
    RunningCtl watch({"watch"}, bus->address());
    ASSERT_TRUE(pumpUntil([&] {
        // Switches between two modes at each call, so there is a new change to print until the
        // watcher shows one.
        state().chooseMode(state().currentTarget().mode == ConfinementMode::display
                               ? ConfinementMode::rectangle
                               : ConfinementMode::display);
        return watch.out().find("Target mode: ") != std::string::npos;
    }));
    // Dropping these two stands for the program quitting. The bus stays up, so the watcher has to
    // notice the program's absence rather than a lost connection.
    service.reset();
    server.reset();
    ASSERT_TRUE(pumpUntil([&] { return watch.hasEnded(); }));
    const Outcome outcome = watch.outcome();
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err, "halterbyctl: Halterby quit\n");
}

}  // namespace
