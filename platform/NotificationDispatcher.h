#pragma once

// A notification center for backends (and the simulated desktop) that learn of events
// themselves and hand them out with `post`.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/NotificationCenter.h"

namespace halterby {

/// Keeps the observers by name and calls them on `post`. Main thread only.
class NotificationDispatcher : public NotificationCenter {
public:
    [[nodiscard]] Registration addObserver(std::string_view name, Handler handler) override {
        const std::uint64_t id = observers_->next++;
        observers_->list.push_back({id, std::string(name), std::make_shared<Handler>(std::move(handler))});
        std::weak_ptr<Observers> weak = observers_;
        return Registration([weak, id] {
            if (auto observers = weak.lock()) {
                std::erase_if(observers->list, [id](const Entry& entry) { return entry.id == id; });
            }
        });
    }

    /// Calls every observer of `name`, in the order they registered. An observer removed by an
    /// earlier one during the same post is not called.
    void post(std::string_view name) {
        const auto snapshot = observers_->list;
        for (const Entry& entry : snapshot) {
            if (entry.name != name || !isRegistered(entry.id)) continue;
            (*entry.handler)();
        }
    }

    /// Number of registrations still held, for all names or for one.
    [[nodiscard]] std::size_t observerCount() const { return observers_->list.size(); }
    [[nodiscard]] std::size_t observerCount(std::string_view name) const {
        return static_cast<std::size_t>(
            std::count_if(observers_->list.begin(), observers_->list.end(),
                          [name](const Entry& entry) { return entry.name == name; }));
    }

private:
    struct Entry {
        std::uint64_t id;
        std::string name;
        std::shared_ptr<Handler> handler;
    };
    struct Observers {
        std::uint64_t next = 1;
        std::vector<Entry> list;
    };

    [[nodiscard]] bool isRegistered(std::uint64_t id) const {
        return std::any_of(observers_->list.begin(), observers_->list.end(),
                           [id](const Entry& entry) { return entry.id == id; });
    }

    std::shared_ptr<Observers> observers_ = std::make_shared<Observers>();
};

}  // namespace halterby
