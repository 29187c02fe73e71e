#pragma once

// The one bridge from the core's observable values to widgets: apply the value now, follow
// every change, and stop following when the widget goes.

#include <functional>
#include <type_traits>
#include <utility>

#include <QObject>

#include "core/AppState.h"
#include "model/Observable.h"
#include "model/SettingsStore.h"

namespace halterby::ui {

/// Keeps one subscription alive exactly as long as its parent object.
class SubscriptionHolder final : public QObject {
public:
    SubscriptionHolder(QObject* parent, Subscription subscription)
        : QObject(parent), subscription_(std::move(subscription)) {}

private:
    Subscription subscription_;
};

/// Something observable: how to read it now and how to hear of its changes.
template <typename T>
struct Observed {
    std::function<const T&()> current;
    std::function<Subscription(std::function<void(const T&)>)> subscribe;
};

/// Calls `apply` with the current value at once and after every announced change, until
/// `owner` is destroyed.
template <typename T>
void follow(QObject* owner, const Observed<T>& source,
            std::type_identity_t<std::function<void(const T&)>> apply) {
    apply(source.current());
    new SubscriptionHolder(owner, source.subscribe(std::move(apply)));
}

template <typename T>
[[nodiscard]] Observed<T> observed(ReadOnlyObservable<T>& value) {
    return {
        [&value]() -> const T& { return value.get(); },
        [&value](std::function<void(const T&)> observer) { return value.subscribe(std::move(observer)); }};
}
[[nodiscard]] inline Observed<Settings> observed(SettingsStore& store) {
    return {[&store]() -> const Settings& { return store.settings(); },
            [&store](std::function<void(const Settings&)> observer) {
                return store.subscribe(std::move(observer));
            }};
}
/// AppState's current target.
[[nodiscard]] inline Observed<ConfinementTarget> observedTarget(AppState& state) {
    return {[&state]() -> const ConfinementTarget& { return state.currentTarget(); },
            [&state](std::function<void(const ConfinementTarget&)> observer) {
                return state.subscribeToCurrentTarget(std::move(observer));
            }};
}

/// Shorthand for the common case of a plain observable value.
template <typename T, typename Apply>
void follow(QObject* owner, ReadOnlyObservable<T>& value, Apply&& apply) {
    follow<T>(owner, observed(value), std::function<void(const T&)>(std::forward<Apply>(apply)));
}

}  // namespace halterby::ui
