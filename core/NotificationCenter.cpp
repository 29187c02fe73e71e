#include "core/NotificationCenter.h"

#include <algorithm>

namespace halterby {

void NotificationCenter::post(std::string_view name) {
    // An observer may start or stop observing while being told: work on a snapshot and skip
    // those that left meanwhile.
    const auto snapshot = observers_->list;
    for (const Entry& entry : snapshot) {
        if (entry.name != name) continue;
        const bool stillThere = std::any_of(observers_->list.begin(), observers_->list.end(),
                                            [&](const Entry& e) { return e.id == entry.id; });
        if (stillThere) (*entry.observer)();
    }
}

Subscription NotificationCenter::observe(std::string_view name, std::function<void()> observer) {
    const std::uint64_t id = observers_->next++;
    observers_->list.push_back(
        {id, std::string(name), std::make_shared<std::function<void()>>(std::move(observer))});
    std::weak_ptr<Observers> weak = observers_;
    return Subscription([weak, id] {
        if (auto observers = weak.lock()) {
            std::erase_if(observers->list, [id](const Entry& e) { return e.id == id; });
        }
    });
}

}  // namespace halterby
