#pragma once

// A message bus of the test's own (dbus-daemon, started here and killed afterwards), and
// stand-in services on it that run on a thread of their own with their own connection.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/common/SdBus.h"
#include "tests/linux/TempDir.h"

extern char** environ;

/// A dbus-daemon listening in a temporary directory, with no services to activate. Only this
/// user may connect, unless `openToEveryUser` lets in every user of the machine, as a bus
/// configured carelessly would.
class PrivateBus {
public:
    explicit PrivateBus(bool openToEveryUser = false) {
        const auto config = dir_.path() / "bus.conf";
        if (openToEveryUser) {
            std::filesystem::permissions(
                dir_.path(), std::filesystem::perms::others_exec | std::filesystem::perms::group_exec,
                std::filesystem::perm_options::add);
        }
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type>"
            << "<listen>unix:path=" << (dir_.path() / "bus").string() << "</listen>"
            << "<auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "<allow own=\"*\"/>"
            << (openToEveryUser ? "<allow user=\"*\"/>" : "") << "</policy></busconfig>\n";
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // It complains about resource limits it may not raise; nothing the tests care about.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const std::string configArg = "--config-file=" + config.string();
        char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>(configArg.c_str()),
                        const_cast<char*>("--nofork"), const_cast<char*>("--print-address"), nullptr};
        const bool spawned = posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (!spawned) {
            pid_ = -1;
            ::close(out[0]);
            return;
        }
        // The daemon prints its address once it listens.
        std::string line;
        pollfd p{out[0], POLLIN, 0};
        while (line.find('\n') == std::string::npos && ::poll(&p, 1, 5000) > 0) {
            char buffer[256];
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            line.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(out[0]);
        if (const auto end = line.find('\n'); end != std::string::npos) address_ = line.substr(0, end);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    ~PrivateBus() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    /// The bus address; empty when the daemon could not be started.
    [[nodiscard]] const std::string& address() const { return address_; }

private:
    TempDir dir_;
    pid_t pid_ = -1;
    std::string address_;
};

/// A connection to the bus served on a thread of its own. Everything touching the connection
/// goes through `run`, which executes on that thread.
class BusStandIn {
public:
    explicit BusStandIn(const std::string& address) : wake_(::eventfd(0, EFD_CLOEXEC)) {
        std::promise<bool> connected;
        auto ready = connected.get_future();
        thread_ = std::thread([this, address, &connected] {
            halterby::sdbus::Bus bus;
            int r = sd_bus_new(bus.put());
            if (r >= 0) r = sd_bus_set_address(bus.get(), address.c_str());
            if (r >= 0) r = sd_bus_set_bus_client(bus.get(), 1);
            if (r >= 0) r = sd_bus_start(bus.get());
            if (r < 0) {
                connected.set_value(false);
                return;
            }
            bus_ = bus.get();
            connected.set_value(true);
            serve();
            // Closed here, on the thread that used it.
        });
        ok_ = ready.get();
    }
    BusStandIn(const BusStandIn&) = delete;
    BusStandIn& operator=(const BusStandIn&) = delete;
    ~BusStandIn() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake();
        thread_.join();
        ::close(wake_);
    }

    [[nodiscard]] bool ok() const { return ok_; }

    /// Runs `job` on the stand-in's thread and waits for it to finish.
    void run(std::function<void(sd_bus*)> job) {
        std::promise<void> done;
        auto finished = done.get_future();
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back([&job, &done](sd_bus* bus) {
                job(bus);
                done.set_value();
            });
        }
        wake();
        finished.wait();
    }

    /// Takes `name` on the bus.
    void own(const char* name) {
        run([name](sd_bus* bus) { sd_bus_request_name(bus, name, 0); });
    }

private:
    void wake() const {
        const std::uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
    }

    void serve() {
        for (;;) {
            while (sd_bus_process(bus_, nullptr) > 0) {
            }
            std::deque<std::function<void(sd_bus*)>> jobs;
            {
                std::lock_guard lock(mutex_);
                if (stop_) return;
                jobs.swap(jobs_);
            }
            for (auto& job : jobs) job(bus_);
            if (!jobs.empty()) continue;  // a job may have queued traffic to handle
            pollfd fds[2] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0},
                             {wake_, POLLIN, 0}};
            ::poll(fds, 2, timeoutMs());
            if (fds[1].revents & POLLIN) {
                std::uint64_t count = 0;
                (void)!::read(wake_, &count, sizeof count);
            }
        }
    }

    // How long sd-bus may be left alone (a call of its own timing out), in milliseconds.
    int timeoutMs() const {
        std::uint64_t until = 0;
        if (sd_bus_get_timeout(bus_, &until) < 0 || until == UINT64_MAX) return -1;
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const std::uint64_t nowUs = static_cast<std::uint64_t>(now.tv_sec) * 1000000U +
                                    static_cast<std::uint64_t>(now.tv_nsec) / 1000U;
        return until <= nowUs ? 0 : static_cast<int>((until - nowUs + 999) / 1000);
    }

    int wake_;
    bool ok_ = false;
    sd_bus* bus_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::deque<std::function<void(sd_bus*)>> jobs_;
    bool stop_ = false;
};

/// Waits for `condition`, handling the client connection's traffic, for up to five seconds.
template <typename Connection, typename Condition>
bool processUntil(Connection& connection, Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{5};
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        connection.waitAndProcess(std::chrono::milliseconds{100});
    }
    return true;
}
