#include "platform/qt/QtMainQueue.h"

#include <cmath>
#include <limits>
#include <utility>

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

QtMainQueue::QtMainQueue() = default;

QtMainQueue::~QtMainQueue() {
    // The timers are children of context_ and go with it; stop them first so none fires
    // during destruction.
    for (auto& [id, timer] : timers_) timer->stop();
    timers_.clear();
}

void QtMainQueue::post(Task task) {
    QMetaObject::invokeMethod(&context_, std::move(task), Qt::QueuedConnection);
}

WorkHandle QtMainQueue::postAfter(Seconds delay, Task task) {
    return schedule(delay, false, std::move(task));
}

WorkHandle QtMainQueue::repeatEvery(Seconds interval, Task task) {
    return schedule(interval, true, std::move(task));
}

Seconds QtMainQueue::now() const {
    return std::chrono::duration_cast<Seconds>(std::chrono::steady_clock::now() - start_);
}

WorkHandle QtMainQueue::schedule(Seconds interval, bool repeating, Task task) {
    const std::uint64_t id = nextId_++;
    auto* timer = new QTimer(&context_);  // owned by context_
    // The repeating polls may each fire a little early or late, so that Qt wakes the program
    // once for all of them rather than once for each: a program that sits locked all day
    // should cost next to nothing.
    timer->setTimerType(repeating ? Qt::CoarseTimer : Qt::PreciseTimer);
    timer->setSingleShot(!repeating);
    timer->setInterval(toMilliseconds(interval));
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, repeating, task = std::move(task)] {
        if (!repeating) {
            // Forget the timer before running the task, so the task may drop its own handle
            // or schedule more work freely.
            if (auto it = timers_.find(id); it != timers_.end()) {
                QTimer* done = it->second;
                timers_.erase(it);
                retire(done);
            }
        }
        task();
    });
    timers_.emplace(id, timer);
    timer->start();
    return WorkHandle(this, id);
}

void QtMainQueue::cancel(std::uint64_t id) {
    if (auto it = timers_.find(id); it != timers_.end()) {
        QTimer* timer = it->second;
        timers_.erase(it);
        retire(timer);
    }
}

void QtMainQueue::retire(QTimer* timer) {
    // The timer may be the one whose timeout is running right now: delete it later.
    timer->stop();
    timer->deleteLater();
}

}  // namespace halterby::qt
