#include "platform/qt/QtMainQueue.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include <QMetaObject>
#include <QTimer>

namespace halterby::qt {

namespace {

/// Whole milliseconds, rounded up so that work never runs before it is due.
int toMilliseconds(Seconds duration) {
    const double ms = std::ceil(duration.count() * 1000.0);
    if (!(ms > 0)) return 0;
    if (ms >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return static_cast<int>(ms);
}

}  // namespace

QtMainQueue::QtMainQueue() : ticker_(new QTimer(&context_)) {
    ticker_->setSingleShot(true);
    ticker_->setTimerType(Qt::PreciseTimer);
    QObject::connect(ticker_, &QTimer::timeout, ticker_, [this] { tick(); });
}

QtMainQueue::~QtMainQueue() {
    // The timers are children of context_ and go with it; stop them first so none fires
    // during destruction.
    for (auto& [id, timer] : timers_) timer->stop();
    timers_.clear();
    ticker_->stop();
    repeating_.clear();
}

void QtMainQueue::post(Task task) {
    QMetaObject::invokeMethod(&context_, std::move(task), Qt::QueuedConnection);
}

WorkHandle QtMainQueue::postAfter(Seconds delay, Task task) {
    return schedule(delay, std::move(task));
}

WorkHandle QtMainQueue::repeatEvery(Seconds interval, Task task) {
    // Less than a millisecond apart is as often as the loop can tell apart anyway.
    interval = std::max(interval, Seconds(0.001));
    const std::uint64_t id = nextId_++;
    repeating_.emplace(
        id, Repeating{interval, nextOnGrid(interval, now()), std::make_shared<Task>(std::move(task))});
    armTicker();
    return WorkHandle(this, id);
}

Seconds QtMainQueue::now() const {
    return std::chrono::duration_cast<Seconds>(std::chrono::steady_clock::now() - start_);
}

WorkHandle QtMainQueue::schedule(Seconds delay, Task task) {
    const std::uint64_t id = nextId_++;
    auto* timer = new QTimer(&context_);  // owned by context_
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(true);
    timer->setInterval(toMilliseconds(delay));
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, task = std::move(task)] {
        // Forget the timer before running the task, so the task may drop its own handle or
        // schedule more work freely.
        if (auto it = timers_.find(id); it != timers_.end()) {
            QTimer* done = it->second;
            timers_.erase(it);
            retire(done);
        }
        task();
    });
    timers_.emplace(id, timer);
    timer->start();
    return WorkHandle(this, id);
}

Seconds QtMainQueue::nextOnGrid(Seconds interval, Seconds after) {
    // A point of the grid itself, computed a hair off, still counts as that point.
    return interval * (std::floor(after / interval + 1e-9) + 1.0);
}

void QtMainQueue::tick() {
    const Seconds now = this->now();
    std::vector<std::uint64_t> due;
    for (auto& [id, work] : repeating_) {
        if (work.due <= now + coalescing) due.push_back(id);
    }
    for (const std::uint64_t id : due) {
        // Work cancelled by work that ran before it in this tick does not run.
        const auto it = repeating_.find(id);
        if (it == repeating_.end()) continue;
        // A loop that was held up skips the points it missed rather than running them all now.
        it->second.due = nextOnGrid(it->second.interval, std::max(now, it->second.due));
        const std::shared_ptr<Task> task = it->second.task;
        (*task)();
    }
    armTicker();
}

void QtMainQueue::armTicker() {
    if (repeating_.empty()) {
        ticker_->stop();
        return;
    }
    Seconds first = repeating_.begin()->second.due;
    for (const auto& [id, work] : repeating_) first = std::min(first, work.due);
    ticker_->start(toMilliseconds(first - now()));
}

void QtMainQueue::cancel(std::uint64_t id) {
    if (auto it = timers_.find(id); it != timers_.end()) {
        QTimer* timer = it->second;
        timers_.erase(it);
        retire(timer);
    } else if (repeating_.erase(id) > 0) {
        armTicker();
    }
}

void QtMainQueue::retire(QTimer* timer) {
    // The timer may be the one whose timeout is running right now: delete it later.
    timer->stop();
    timer->deleteLater();
}

}  // namespace halterby::qt
