#pragma once

// The main thread's queue: everything in Halterby runs on it. Work can be posted now, after a
// delay, or repeatedly; delayed and repeating work is cancelled by dropping its handle.

#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

namespace halterby {

using Seconds = std::chrono::duration<double>;

class MainQueue;

/// Owns one piece of delayed or repeating work. Destroying or resetting it cancels the work
/// if it has not run yet (for a repeating timer: stops it). Move-only.
class WorkHandle {
public:
    WorkHandle() = default;
    WorkHandle(MainQueue* queue, std::uint64_t id) : queue_(queue), id_(id) {}
    WorkHandle(const WorkHandle&) = delete;
    WorkHandle& operator=(const WorkHandle&) = delete;
    WorkHandle(WorkHandle&& other) noexcept
        : queue_(std::exchange(other.queue_, nullptr)), id_(std::exchange(other.id_, 0)) {}
    WorkHandle& operator=(WorkHandle&& other) noexcept {
        if (this != &other) {
            cancel();
            queue_ = std::exchange(other.queue_, nullptr);
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    ~WorkHandle() { cancel(); }

    /// Cancels the work; harmless when it already ran or was cancelled.
    void cancel();
    /// True while the handle refers to work (it may have run already if it was one-shot).
    [[nodiscard]] bool isSet() const { return queue_ != nullptr; }

private:
    MainQueue* queue_ = nullptr;
    std::uint64_t id_ = 0;
};

class MainQueue {
public:
    using Task = std::function<void()>;
    virtual ~MainQueue() = default;

    /// Runs the task on a later turn of the main loop, after work already posted.
    virtual void post(Task task) = 0;
    /// Runs the task once after `delay`, unless the handle is dropped first.
    [[nodiscard]] virtual WorkHandle postAfter(Seconds delay, Task task) = 0;
    /// Runs the task every `interval` until the handle is dropped.
    [[nodiscard]] virtual WorkHandle repeatEvery(Seconds interval, Task task) = 0;
    /// Monotonic time, for measuring intervals.
    [[nodiscard]] virtual Seconds now() const = 0;

protected:
    friend class WorkHandle;
    virtual void cancel(std::uint64_t id) = 0;
};

inline void WorkHandle::cancel() {
    if (queue_ != nullptr) {
        std::exchange(queue_, nullptr)->cancel(std::exchange(id_, 0));
    }
}

}  // namespace halterby
