#pragma once

// The main queue on Qt's event loop of the thread that creates it (the main thread). Needs a
// QCoreApplication; work runs only while its event loop runs.

#include <chrono>
#include <cstdint>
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
    [[nodiscard]] std::size_t timerCount() const { return timers_.size(); }

protected:
    void cancel(std::uint64_t id) override;

private:
    WorkHandle schedule(Seconds interval, bool repeating, Task task);
    void retire(QTimer* timer);

    // Receiver of posted work and parent of the timers: destroying it drops both.
    QObject context_;
    std::unordered_map<std::uint64_t, QTimer*> timers_;
    std::uint64_t nextId_ = 1;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace halterby::qt
