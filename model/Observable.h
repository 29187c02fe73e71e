#pragma once

// A value that announces its changes. Single-threaded: use it on the main thread only.

#include <functional>
#include <utility>

#include "platform/ObserverList.h"
#include "platform/Registration.h"

namespace halterby {

/// Ends a subscription when destroyed; safe to outlive the value it subscribed to.
using Subscription = Registration;

/// What a reader of an observable value may do: read it and follow its changes. Whoever holds
/// the value decides who may change it (Observable, OwnedObservable).
template <typename T>
class ReadOnlyObservable {
public:
    using Observer = std::function<void(const T&)>;

    ReadOnlyObservable(const ReadOnlyObservable&) = delete;
    ReadOnlyObservable& operator=(const ReadOnlyObservable&) = delete;

    [[nodiscard]] const T& get() const { return value_; }
    operator const T&() const { return value_; }  // NOLINT: reads like the plain field it stands for

    /// Calls `observer` after every announced change until the subscription is dropped.
    [[nodiscard]] Subscription subscribe(Observer observer) { return observers_.add(std::move(observer)); }

protected:
    ReadOnlyObservable() = default;
    explicit ReadOnlyObservable(T initial) : value_(std::move(initial)) {}
    ~ReadOnlyObservable() = default;

    /// Replaces the value; announces only when the new value differs.
    void set(T value) {
        if (value == value_) return;
        value_ = std::move(value);
        announce();
    }

    /// Changes the value in place and always announces, whatever the change was.
    template <typename F>
    void modify(F&& change) {
        std::forward<F>(change)(value_);
        announce();
    }

private:
    void announce() { observers_.notify(value_); }

    T value_{};
    ObserverList<const T&> observers_;
};

/// An observable value anyone holding it may change.
template <typename T>
class Observable : public ReadOnlyObservable<T> {
public:
    Observable() = default;
    explicit Observable(T initial) : ReadOnlyObservable<T>(std::move(initial)) {}

    using ReadOnlyObservable<T>::set;
    using ReadOnlyObservable<T>::modify;
    Observable& operator=(T value) {
        set(std::move(value));
        return *this;
    }
};

/// An observable value that only `Owner` changes, through its own operations; everyone it is
/// handed to may only read and follow it.
template <typename T, typename Owner>
class OwnedObservable : public ReadOnlyObservable<T> {
public:
    OwnedObservable() = default;
    explicit OwnedObservable(T initial) : ReadOnlyObservable<T>(std::move(initial)) {}

private:
    friend Owner;
    using ReadOnlyObservable<T>::set;
    using ReadOnlyObservable<T>::modify;
    OwnedObservable& operator=(T value) {
        set(std::move(value));
        return *this;
    }
};

}  // namespace halterby
