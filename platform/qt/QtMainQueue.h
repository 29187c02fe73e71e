#pragma once

// The main queue on Qt's event loop of the thread that creates it (the main thread). Needs a
// QCoreApplication; work runs only while its event loop runs.
//
// Repeating work runs on a grid: work repeating every `interval` is due at the whole multiples
// of `interval` counted from the queue's creation, and all repeating work due at about the same
// moment runs in one wake-up of the loop. A program locked all day then wakes once for its
// heartbeat, its focus poll and its slower checks together rather than once for each: at
// intervals of 0.5 s and 1 s, twice a second in all. The first run comes at the next point of
// the grid, which may be sooner than `interval`.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>

#include <QObject>

#include "platform/MainQueue.h"

class QTimer;

namespace halterby::qt {

class QtMainQueue final : public MainQueue {
public:
    QtMainQueue();
    QtMainQueue(const QtMainQueue&) = delete;
    QtMainQueue& operator=(const QtMainQueue&) = delete;
    /// Drops all waiting work; handles still held must not be used afterwards.
    ~QtMainQueue() override;

    void post(Task task) override;
    [[nodiscard]] WorkHandle postAfter(Seconds delay, Task task) override;
    [[nodiscard]] WorkHandle repeatEvery(Seconds interval, Task task) override;
    [[nodiscard]] Seconds now() const override;

    /// Delayed and repeating work still waiting (for tests).
    [[nodiscard]] std::size_t timerCount() const { return timers_.size() + repeating_.size(); }

    /// Repeating work due within this much of the first due runs with it, a little early.
    static constexpr Seconds coalescing{0.01};

protected:
    void cancel(std::uint64_t id) override;

private:
    struct Repeating {
        Seconds interval;
        Seconds due;
        // Shared so that a task that drops its own handle is not destroyed while it runs.
        std::shared_ptr<Task> task;
    };

    WorkHandle schedule(Seconds interval, Task task);
    void retire(QTimer* timer);
    /// The first point of `interval`'s grid after `after`.
    [[nodiscard]] static Seconds nextOnGrid(Seconds interval, Seconds after);
    /// Runs the repeating work that is due and sets the ticker for the next.
    void tick();
    void armTicker();

    // Receiver of posted work and parent of the timers: destroying it drops both.
    QObject context_;
    std::unordered_map<std::uint64_t, QTimer*> timers_;
    std::map<std::uint64_t, Repeating> repeating_;
    QTimer* ticker_;  // child of context_; single-shot, set for the first repeating work due
    std::uint64_t nextId_ = 1;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace halterby::qt
