#pragma once

// Hands out events to their observers, for backends (and the simulated desktop) that learn of
// events themselves, and for the program's own notifications.

#include <cstddef>
#include <functional>
#include <map>
#include <utility>

#include "platform/NotificationCenter.h"
#include "platform/ObserverList.h"

namespace halterby {

/// Observers by event, called on `post`. Main thread only.
template <typename Event>
class EventDispatcher {
public:
    [[nodiscard]] Registration addObserver(Event event, std::function<void()> handler) {
        return observers_[event].add(std::move(handler));
    }

    /// Calls every observer of `event` in the order they registered; one dropped by an earlier
    /// observer during the same post is not called.
    void post(Event event) const {
        if (const auto found = observers_.find(event); found != observers_.end()) found->second.notify();
    }

    /// Number of registrations still held, for all events or for one.
    [[nodiscard]] std::size_t observerCount() const {
        std::size_t count = 0;
        for (const auto& [event, list] : observers_) count += list.size();
        return count;
    }
    [[nodiscard]] std::size_t observerCount(Event event) const {
        const auto found = observers_.find(event);
        return found == observers_.end() ? 0 : found->second.size();
    }

private:
    std::map<Event, ObserverList<>> observers_;
};

/// The system events of one desktop source.
class NotificationDispatcher : public NotificationCenter, public EventDispatcher<SystemEvent> {
public:
    [[nodiscard]] Registration addObserver(SystemEvent event, Handler handler) override {
        return EventDispatcher::addObserver(event, std::move(handler));
    }
};

}  // namespace halterby
