// Cost of one tapped event in the engine, for the three paths that matter while locked: a
// move that stays inside, a move that must be clamped and warped, a press outside that is
// swallowed. Run: build/bench/bench_engine

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "core/ConfinementEngine.h"
#include "platform/sim/SimEventTap.h"
#include "platform/sim/SimLogSink.h"

// The replaced global allocator pairs malloc with free itself; GCC cannot see that across inlining.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Every allocation in the process is counted, to show that handling an event makes none.
namespace {
std::atomic<std::uint64_t> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using namespace halterby;

/// A tap whose warp only counts, so the figure is the engine's own cost.
class CountingTap final : public EventTap {
public:
    bool create(std::uint64_t, Callback) override { return true; }
    void setEnabled(bool) override {}
    void invalidate() override {}
    void warp(Point to) override {
        last = to;
        ++warps;
    }
    std::optional<Point> cursorLocation() override { return Point{150, 150}; }
    void confine(const Rect&) override {}
    void stopConfining() override {}
    void setHoldToReleaseMask(std::uint64_t) override {}
    std::uint64_t heldModifierFlags() const override { return 0; }
    Point last;
    std::uint64_t warps = 0;
};

struct Rig {
    CountingTap tap;
    sim::SimLogSink sink;
    Log log{sink};
    ConfinementEngine engine{tap, log};
    Rig() {
        engine.installTap();
        engine.engage({100, 100, 800, 600});
    }
};

void runEvents(benchmark::State& state, std::uint32_t type, Point at, std::uint32_t followUp) {
    Rig rig;
    TapEvent event{};
    const std::uint64_t allocationsBefore = allocations.load();
    for (auto _ : state) {
        event.type = type;
        event.location = at;
        benchmark::DoNotOptimize(rig.engine.handle(type, event));
        if (followUp != 0) {
            // Keep the swallowed-press bookkeeping in its steady state: press, then release.
            event.type = followUp;
            benchmark::DoNotOptimize(rig.engine.handle(followUp, event));
        }
        benchmark::ClobberMemory();
    }
    const auto events = static_cast<double>(state.iterations() * (followUp != 0 ? 2 : 1));
    state.SetItemsProcessed(static_cast<std::int64_t>(events));
    state.counters["allocs_per_event"] = static_cast<double>(allocations.load() - allocationsBefore) / events;
    state.counters["time_per_event"] =
        benchmark::Counter(events, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_MoveInsidePasses(benchmark::State& state) {
    runEvents(state, eventtype::mouseMoved, {400, 300}, 0);
}
void BM_MoveOutsideClampsAndWarps(benchmark::State& state) {
    runEvents(state, eventtype::mouseMoved, {1500, 900}, 0);
}
void BM_PressOutsideSwallowedWithRelease(benchmark::State& state) {
    runEvents(state, eventtype::leftMouseDown, {20, 20}, eventtype::leftMouseUp);
}

BENCHMARK(BM_MoveInsidePasses);
BENCHMARK(BM_MoveOutsideClampsAndWarps);
BENCHMARK(BM_PressOutsideSwallowedWithRelease);

}  // namespace

BENCHMARK_MAIN();
