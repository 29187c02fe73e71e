#pragma once

// A value that announces its changes. Single-threaded: use it on the main thread only.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/Registration.h"

namespace halterby {

/// Ends a subscription when destroyed; safe to outlive the value it subscribed to.
using Subscription = Registration;

template <typename T>
class Observable {
public:
    using Observer = std::function<void(const T&)>;

    Observable() = default;
    explicit Observable(T initial) : value_(std::move(initial)) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    [[nodiscard]] const T& get() const { return value_; }
    operator const T&() const { return value_; }  // NOLINT: reads like the plain field it stands for

    /// Replaces the value; announces only when the new value differs.
    void set(T value) {
        if (value == value_) return;
        value_ = std::move(value);
        announce();
    }
    Observable& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    /// Changes the value in place and always announces, whatever the change was.
    template <typename F>
    void modify(F&& change) {
        std::forward<F>(change)(value_);
        announce();
    }

    /// Calls `observer` after every announced change until the subscription is dropped.
    [[nodiscard]] Subscription subscribe(Observer observer) {
        const std::uint64_t id = observers_->next++;
        observers_->list.emplace_back(id, std::make_shared<Observer>(std::move(observer)));
        std::weak_ptr<Observers> weak = observers_;
        return Subscription([weak, id] {
            if (auto observers = weak.lock()) {
                std::erase_if(observers->list, [id](const auto& entry) { return entry.first == id; });
            }
        });
    }

private:
    struct Observers {
        std::uint64_t next = 1;
        std::vector<std::pair<std::uint64_t, std::shared_ptr<Observer>>> list;
    };

    void announce() {
        // Observers may subscribe or unsubscribe while being told; work on a snapshot and
        // skip any that left in the meantime.
        const auto snapshot = observers_->list;
        for (const auto& [id, observer] : snapshot) {
            const bool stillThere = std::any_of(observers_->list.begin(), observers_->list.end(),
                                                [id = id](const auto& entry) { return entry.first == id; });
            if (stillThere) (*observer)(value_);
        }
    }

    T value_{};
    std::shared_ptr<Observers> observers_ = std::make_shared<Observers>();
};

}  // namespace halterby
