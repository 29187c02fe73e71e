#pragma once

// The one list of observers behind every announcement in the program: observable values,
// system events and the program's own notifications. Main thread only.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/Registration.h"

namespace halterby {

template <typename... Args>
class ObserverList {
public:
    using Observer = std::function<void(Args...)>;

    ObserverList() = default;
    ObserverList(const ObserverList&) = delete;
    ObserverList& operator=(const ObserverList&) = delete;
    ObserverList(ObserverList&&) noexcept = default;
    ObserverList& operator=(ObserverList&&) noexcept = default;

    /// Calls `observer` on every `notify` until the registration is dropped. The registration
    /// may safely outlive the list.
    [[nodiscard]] Registration add(Observer observer) {
        const std::uint64_t id = entries_->next++;
        entries_->list.push_back({id, std::make_shared<Observer>(std::move(observer))});
        return Registration([weak = std::weak_ptr<Entries>(entries_), id] {
            if (const auto entries = weak.lock()) {
                std::erase_if(entries->list, [id](const Entry& entry) { return entry.id == id; });
            }
        });
    }

    /// Calls every observer in the order they were added. Observers may add or drop
    /// registrations meanwhile: one dropped by an earlier observer is not called, one added is
    /// called from the next notify on.
    void notify(Args... args) const {
        const auto snapshot = entries_->list;
        for (const Entry& entry : snapshot) {
            if (isRegistered(entry.id)) (*entry.observer)(args...);
        }
    }

    [[nodiscard]] std::size_t size() const { return entries_->list.size(); }

private:
    struct Entry {
        std::uint64_t id;
        std::shared_ptr<Observer> observer;
    };
    struct Entries {
        std::uint64_t next = 1;
        std::vector<Entry> list;
    };

    [[nodiscard]] bool isRegistered(std::uint64_t id) const {
        return std::any_of(entries_->list.begin(), entries_->list.end(),
                           [id](const Entry& entry) { return entry.id == id; });
    }

    std::shared_ptr<Entries> entries_ = std::make_shared<Entries>();
};

}  // namespace halterby
