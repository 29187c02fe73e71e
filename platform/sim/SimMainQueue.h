#pragma once

// A main queue on a virtual clock: nothing runs until the test advances time or drains it.

#include <cstdint>
#include <map>
#include <utility>

#include "platform/MainQueue.h"

namespace halterby::sim {

class SimMainQueue final : public MainQueue {
public:
    void post(Task task) override;
    [[nodiscard]] WorkHandle postAfter(Seconds delay, Task task) override;
    [[nodiscard]] WorkHandle repeatEvery(Seconds interval, Task task) override;
    [[nodiscard]] Seconds now() const override { return now_; }

    /// Runs everything due at the current time, including work that running work posts for now.
    void runPending();
    /// Moves the clock forward, running each piece of work at its own due time, in order.
    void advance(Seconds by);
    /// Number of pieces of work still waiting (posted, delayed and repeating).
    [[nodiscard]] std::size_t pendingCount() const { return work_.size(); }
    /// Number of repeating timers still running.
    [[nodiscard]] std::size_t timerCount() const;

protected:
    void cancel(std::uint64_t id) override;

private:
    struct Work {
        std::uint64_t id;
        Task task;
        Seconds interval{0};  // > 0 for repeating work
    };
    // Keyed by due time, then by the order of posting, so equal times run in posting order.
    using Key = std::pair<Seconds, std::uint64_t>;

    std::uint64_t schedule(Seconds due, Task task, Seconds interval);
    bool runOneDueBy(Seconds limit);

    std::map<Key, Work> work_;
    Seconds now_{0};
    std::uint64_t nextId_ = 1;
};

}  // namespace halterby::sim
