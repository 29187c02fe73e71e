/*
 * Runs tasks against a virtual clock. Posting, delaying and repeating all end in schedule(), which
 * files the work in a map sorted by due time and then by number. runOneDueBy() takes the front
 * entry and moves the clock to its due time; runPending() and advance() repeat that until nothing
 * more is due.
 */
#include "platform/sim/SimMainQueue.h"

#include <algorithm>

namespace halterby::sim {

void SimMainQueue::post(Task task) {
    schedule(now_, std::move(task), Seconds{0});
}

WorkHandle SimMainQueue::postAfter(Seconds delay, Task task) {
    return {this, schedule(now_ + std::max(delay, Seconds{0}), std::move(task), Seconds{0})};
}

WorkHandle SimMainQueue::repeatEvery(Seconds interval, Task task) {
    // A zero interval would spin forever on one instant of virtual time.
    const Seconds step = std::max(interval, Seconds{1e-6});
    return {this, schedule(now_ + step, std::move(task), step)};
}

std::size_t SimMainQueue::timerCount() const {
    return static_cast<std::size_t>(std::count_if(
        work_.begin(), work_.end(), [](const auto& entry) { return entry.second.interval > Seconds{0}; }));
}

void SimMainQueue::cancel(std::uint64_t id) {
    std::erase_if(work_, [id](const auto& entry) { return entry.second.id == id; });
}

std::uint64_t SimMainQueue::schedule(Seconds due, Task task, Seconds interval) {
    const std::uint64_t id = nextId_++;
    work_.emplace(Key{due, id}, Work{id, std::move(task), interval});
    return id;
}

bool SimMainQueue::runOneDueBy(Seconds limit) {
    if (work_.empty() || work_.begin()->first.first > limit) return false;
    // The entry leaves the map before its task runs, so the task can post or cancel work without
    // destroying itself.
    auto node = work_.extract(work_.begin());
    now_ = std::max(now_, node.key().first);
    Work& item = node.mapped();
    if (item.interval > Seconds{0}) {
        // Re-arm before running, under the same id, so the task may cancel its own timer.
        Task copy = item.task;
        const std::uint64_t id = item.id;
        // The fresh number in the key puts the timer behind work already posted for that instant,
        // while Work keeps the old id that cancel() looks for.
        work_.emplace(Key{now_ + item.interval, nextId_++}, Work{id, std::move(item.task), item.interval});
        copy();
    } else {
        item.task();
    }
    return true;
}

void SimMainQueue::runPending() {
    while (runOneDueBy(now_)) {
    }
}

void SimMainQueue::advance(Seconds by) {
    const Seconds target = now_ + by;
    // With the clock at 0, advancing by 5 runs a timer of interval 2 at 2 and 4; the clock then
    // ends at 5.
    while (runOneDueBy(target)) {
    }
    now_ = target;
}

}  // namespace halterby::sim
