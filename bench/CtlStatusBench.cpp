// How long `halterbyctl status` takes, from start to exit, against the real program on a private
// session bus (no X display: the program runs headless, which changes nothing on the bus side),
// beside what starting halterbyctl costs without a bus and the D-Bus round trip itself (one
// GetAll on a kept connection).
//
//   bench_ctl_status [--runs N]

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/ControlNames.h"
#include "platform/common/SdBus.h"
#include "tests/linux/PrivateBus.h"
#include "tests/linux/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Figures in milliseconds, as spreadOf() picks them from one series of timings. Each is a sample
// that really occurred, with no averaging between neighbours.
struct Spread {
    double median;
    double p90;
    double slowest;
};

// Takes its own copy, so sorting leaves the caller's order alone. Needs at least one sample, which
// main() ensures by keeping `runs` at 1 or more. With 200 samples the median is index 100 and p90
// index 180; with a single sample all three figures are that one.
Spread spreadOf(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[samples.size() * 9 / 10], samples.back()};
}

// Starts `program` with exactly the given environment, inheriting nothing from the benchmark's
// own, and returns its pid or -1. The pointer arrays refer into the by-value strings, which live
// until the call returns; both arrays must end in a null pointer.
pid_t spawn(const char* program, std::vector<std::string> argv, std::vector<std::string> env) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opened in the child, so what it prints neither mixes with the results nor costs terminal
    // time.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn reports failure through its return value and may leave `pid` unspecified, hence
    // the reset.
    if (posix_spawn(&pid, program, &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Asks the bus daemon itself, which replies with an error while nobody owns the name, so a
// negative result simply means "not yet".
bool hasOwner(sd_bus* bus) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    halterby::sdbus::Message reply;
    const int r =
        sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetNameOwner", &error, reply.put(), "s", halterby::control::busName);
    sd_bus_error_free(&error);
    return r >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 200;
    // Stops one short of the end because the flag needs a value after it.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    }

    PrivateBus bus;
    if (bus.address().empty()) {
        std::fprintf(stderr, "dbus-daemon cannot be started\n");
        return 1;
    }
    TempDir home;
    const std::string busVariable = "DBUS_SESSION_BUS_ADDRESS=" + bus.address();
    // With no display variable and no QT_QPA_PLATFORM here, the program picks Qt's offscreen
    // platform. The temporary runtime directory keeps its instance socket apart from that of a
    // Halterby already running in the user's session.
    const std::vector<std::string> environment{
        busVariable, "HOME=" + home.path().string(), "XDG_CONFIG_HOME=" + home.path().string(),
        "XDG_RUNTIME_DIR=" + home.path().string(), "PATH=/usr/bin:/bin"};
    const pid_t program = spawn(HALTERBY_BINARY, {HALTERBY_BINARY}, environment);

    halterby::sdbus::Bus client;
    // The address and the bus-client flag must be set before sd_bus_start(), which opens the
    // connection and begins the Hello exchange a message bus requires.
    if (program < 0 || sd_bus_new(client.put()) < 0 ||
        sd_bus_set_address(client.get(), bus.address().c_str()) < 0 ||
        sd_bus_set_bus_client(client.get(), 1) < 0 || sd_bus_start(client.get()) < 0) {
        std::fprintf(stderr, "cannot start the program or connect to the bus\n");
        return 1;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!hasOwner(client.get())) {
        if (Clock::now() > deadline) {
            std::fprintf(stderr, "the program never took %s\n", halterby::control::busName);
            ::kill(program, SIGKILL);
            return 1;
        }
        // The timeout is in microseconds, so this waits at most 10 ms before asking again.
        sd_bus_wait(client.get(), 10'000);
    }

    std::vector<double> commands;
    int failures = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        const pid_t ctl = spawn(HALTERBY_CTL_BINARY, {HALTERBY_CTL_BINARY, "status"}, environment);
        int status = 0;
        ::waitpid(ctl, &status, 0);
        commands.push_back(milliseconds(Clock::now() - start));
        // Death by a signal counts as a failure just as a nonzero exit does; the timing stays
        // among the samples either way.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
    }

    // What starting the program costs with no bus at all: the floor under the figure above.
    std::vector<double> starts;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        const pid_t ctl = spawn(HALTERBY_CTL_BINARY, {HALTERBY_CTL_BINARY, "--version"}, environment);
        ::waitpid(ctl, nullptr, 0);
        starts.push_back(milliseconds(Clock::now() - start));
    }

    std::vector<double> roundTrips;
    // Round trips are short, so five times as many are taken: 1000 by default.
    for (int i = 0; i < runs * 5; ++i) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        halterby::sdbus::Message reply;
        const auto start = Clock::now();
        sd_bus_call_method(client.get(), halterby::control::busName, halterby::control::objectPath,
                           "org.freedesktop.DBus.Properties", "GetAll", &error, reply.put(), "s",
                           halterby::control::interfaceName);
        // Taken before the error and reply are released, so that cleanup is not timed.
        roundTrips.push_back(milliseconds(Clock::now() - start));
        sd_bus_error_free(&error);
    }
    // Waiting for the program below lets it finish shutting down while `bus` and `home`, destroyed
    // when main() returns, still exist.
    client.reset();
    ::kill(program, SIGTERM);
    ::waitpid(program, nullptr, 0);

    const Spread command = spreadOf(commands);
    const Spread trip = spreadOf(roundTrips);
    const Spread alone = spreadOf(starts);
    // The target is checked on the unrounded median, so 4.996 prints as 5.00 yet counts as met.
    std::printf(
        "halterbyctl status, start to exit (%d runs, %d failed): median %.2f ms, 90%% %.2f ms, "
        "slowest %.2f ms (target: a median under 5 ms, %s)\n",
        runs, failures, command.median, command.p90, command.slowest,
        command.median < 5.0 ? "met" : "missed");
    std::printf("halterbyctl --version, the process alone (%d runs): median %.2f ms, 90%% %.2f ms\n", runs,
                alone.median, alone.p90);
    std::printf("GetAll on a kept connection (%d calls): median %.3f ms, 90%% %.3f ms, slowest %.3f ms\n",
                runs * 5, trip.median, trip.p90, trip.slowest);
    std::printf("command: %s status, with DBUS_SESSION_BUS_ADDRESS=%s\n", HALTERBY_CTL_BINARY,
                bus.address().c_str());
    // Only failed `status` runs affect the exit code; a missed target does not.
    return failures == 0 ? 0 : 1;
}
