#pragma once

// A value that announces its changes. Single-threaded: use it on the main thread only.

#include <functional>
#include <utility>

#include "platform/ObserverList.h"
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
    [[nodiscard]] Subscription subscribe(Observer observer) { return observers_.add(std::move(observer)); }

private:
    void announce() { observers_.notify(value_); }

    T value_{};
    ObserverList<const T&> observers_;
};

}  // namespace halterby
