#pragma once

// What the benchmarks that push the pointer against a held window under a compositor share:
// their command line, halterbyctl on the compositor session's bus, the places around the window
// that a user comes back in from, and the count of what the pointer readings showed.

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/Processes.h"

namespace halterby::bench {

/// How many motions a run makes and the seed that makes them: `--moves N`, `--seed S`.
struct EscapeRun {
    int moves = 5000;
    unsigned seed = 1;
};

inline EscapeRun escapeRun(int argc, char** argv) {
    EscapeRun run;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--moves") == 0) run.moves = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--seed") == 0) run.seed = static_cast<unsigned>(std::atoi(argv[i + 1]));
    }
    return run;
}

/// halterbyctl against the program on the session bus at `busAddress`; its output goes to
/// ctl.log and status.log in `dir`.
class Halterbyctl {
public:
    Halterbyctl(std::string busAddress, std::filesystem::path dir)
        : environment_{"DBUS_SESSION_BUS_ADDRESS=" + std::move(busAddress)}, dir_(std::move(dir)) {}

    /// Runs it to its end: its exit status, or -1 when it did not start or end within ten seconds.
    int run(const std::vector<std::string>& arguments) const {
        std::vector<std::string> argv{HALTERBY_CTL_BINARY};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        auto child = testproc::Child::spawn(argv, environment_, dir_ / "ctl.log");
        return child ? child->kill(0, std::chrono::seconds(10)) : -1;
    }

    /// Whether the program says it holds the pointer (false when it does not answer).
    [[nodiscard]] bool isConfining() const {
        auto child = testproc::Child::spawn({HALTERBY_CTL_BINARY, "status", "--json"}, environment_,
                                            dir_ / "status.log", false, false, true);
        const auto line = child ? child->readLine() : std::nullopt;
        return line && line->find("\"confining\":true") != std::string::npos;
    }

    /// Waits up to five seconds until isConfining() is `wanted`; false when it never was.
    [[nodiscard]] bool becomesConfining(bool wanted) const {
        return testproc::waitFor([&] { return isConfining() == wanted; });
    }

private:
    std::vector<std::string> environment_;
    std::filesystem::path dir_;
};

/// A point in region `region` (0..7, clockwise from the top-left corner) of the eight around
/// `area`: 30 to 200 px out from the edges it lies beyond, and along a side it lies beside,
/// between a tenth and nine tenths of the way. Four gaps and then two fractions are drawn from
/// `random`, whichever the region, so that a seed gives the same run each time.
template <class Area>
std::array<double, 2> pointAround(const Area& area, int region, std::mt19937& random) {
    std::uniform_int_distribution<int> gap(30, 200);
    std::uniform_real_distribution<double> along(0.1, 0.9);
    const double left = area.x - gap(random);
    const double right = area.x + area.width + gap(random);
    const double top = area.y - gap(random);
    const double bottom = area.y + area.height + gap(random);
    const double midX = area.x + along(random) * area.width;
    const double midY = area.y + along(random) * area.height;
    const std::array<std::array<double, 2>, 8> places{{{left, top},
                                                       {midX, top},
                                                       {right, top},
                                                       {right, midY},
                                                       {right, bottom},
                                                       {midX, bottom},
                                                       {left, bottom},
                                                       {left, midY}}};
    return places[static_cast<std::size_t>(region)];
}

/// The readings of the pointer while the lock holds, after each motion and as each lock comes
/// back, and the two figures they make: escapes (inside before a motion, outside after it) and
/// readings outside (as a lock came back, or after a motion that began outside).
struct EscapeTally {
    int moves = 0;
    int escapes = 0;
    int leftOutside = 0;  // motions that began outside and left the pointer there
    int unread = 0;       // motions after which the pointer could not be read
    int lockStarts = 0;
    int outsideAtLock = 0;
    bool isInside = true;  // as last read

    /// After a motion: whether the pointer is inside, nothing when it could not be read.
    void moved(std::optional<bool> inside) {
        ++moves;
        if (!inside) {
            ++unread;
            return;
        }
        if (!*inside) ++(isInside ? escapes : leftOutside);
        isInside = *inside;
    }
    /// As a lock comes back: whether the pointer is inside, nothing when it could not be read.
    void lockCameBack(std::optional<bool> inside) {
        ++lockStarts;
        if (!inside) return;
        if (!*inside) ++outsideAtLock;
        isInside = *inside;
    }
    [[nodiscard]] int readings() const { return moves + lockStarts; }
    [[nodiscard]] int outsideReadings() const { return outsideAtLock + leftOutside; }
};

}  // namespace halterby::bench
