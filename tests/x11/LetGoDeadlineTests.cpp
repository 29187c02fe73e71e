#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/x11/X11PointerWatchdog.h"
#include "tests/support/CaseName.h"

namespace {

using halterby::x11::LetGoDeadline;
using halterby::x11::X11PointerWatchdog;
using Clock = LetGoDeadline::Clock;
using Reason = LetGoDeadline::Reason;
using Ms = std::chrono::milliseconds;

// The watchdog as it runs, on a virtual clock: the pointer is held from `heldAt`, the main loop
// beats on the grid of its beat interval until it stops, and the watchdog reads what was sent
// only when it wakes, for its deadline or for the panic key.
struct LetGoCase {
    std::string name;
    Ms heldAt{0};
    Ms stopsAt{60'000};  // the main loop's last chance to beat
    std::optional<Ms> panicAt{};
    std::optional<Ms> releasedAt{};  // "down" sent
    Ms stampAhead{0};                // how far the beats' stamps run ahead of the watchdog's clock
    std::optional<Ms> letGoAt{};     // nothing: never let go within a minute
    Reason reason = Reason::unanswered;
};

class LetGoDeadlineTest : public testing::TestWithParam<LetGoCase> {};

TEST_P(LetGoDeadlineTest, LetsGoOnlyWhenTheLoopIsSilentOrThePanicKeyUnanswered) {
    const LetGoCase& c = GetParam();
    const Clock::time_point zero{};
    const Ms beat = std::chrono::duration_cast<Ms>(X11PointerWatchdog::heartbeatInterval);
    LetGoDeadline deadline(X11PointerWatchdog::panicGrace, X11PointerWatchdog::unansweredLimit);
    deadline.held(zero + c.heldAt, zero + c.heldAt);
    Ms nextBeat = (c.heldAt / beat + 1) * beat;
    bool pressed = false;
    bool released = false;
    std::optional<Ms> wokeAt;
    for (int wakes = 0; wakes < 1000; ++wakes) {
        const auto due = deadline.due();
        if (!due) break;
        Ms wake = std::chrono::duration_cast<Ms>(*due - zero);
        if (c.panicAt && !pressed) wake = std::min(wake, *c.panicAt);
        if (wake > Ms(60'000)) break;
        // What Halterby sent by now.
        for (; nextBeat <= wake && nextBeat <= c.stopsAt; nextBeat += beat) {
            deadline.heard(zero + nextBeat + c.stampAhead, zero + wake);
        }
        if (c.releasedAt && *c.releasedAt <= wake && !released) {
            released = true;
            deadline.released();
        }
        if (c.panicAt && *c.panicAt <= wake && !pressed) {
            pressed = true;
            deadline.panicPressed(zero + *c.panicAt);
        }
        if (const auto why = deadline.overdue(zero + wake)) {
            wokeAt = wake;
            EXPECT_EQ(*why, c.reason);
            break;
        }
    }
    EXPECT_EQ(wokeAt, c.letGoAt);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LetGoDeadlineTest,
    testing::Values(
        LetGoCase{.name = "BeatingLoopIsNeverLetGo"},
        LetGoCase{.name = "SilentRightAfterABeat", .stopsAt = Ms(3'000), .letGoAt = Ms(4'000)},
        LetGoCase{.name = "SilentRightBeforeABeat", .stopsAt = Ms(3'490), .letGoAt = Ms(4'000)},
        // Held between two beats: the watchdog reads the beats later than they were sent, and a
        // silence still counts from the last one sent.
        LetGoCase{.name = "HeldBetweenBeats", .heldAt = Ms(300), .stopsAt = Ms(2'200), .letGoAt = Ms(3'000)},
        LetGoCase{
            .name = "SilentBeforeTheFirstBeat", .heldAt = Ms(300), .stopsAt = Ms(0), .letGoAt = Ms(1'300)},
        LetGoCase{.name = "StampsAheadCountAsRead",
                  .stopsAt = Ms(3'000),
                  .stampAhead = Ms(5'000),
                  .letGoAt = Ms(4'000)},
        LetGoCase{.name = "PanicKeyWhileSilent",
                  .stopsAt = Ms(3'000),
                  .panicAt = Ms(3'200),
                  .letGoAt = Ms(3'240),
                  .reason = Reason::panic},
        LetGoCase{.name = "PanicKeyAnswered", .panicAt = Ms(3'200), .releasedAt = Ms(3'210)},
        LetGoCase{.name = "ReleasedBeforeTheDeadline", .stopsAt = Ms(3'000), .releasedAt = Ms(3'500)}),
    CaseName());

}  // namespace
