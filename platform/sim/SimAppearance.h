#pragma once

#include <optional>

#include "platform/AppearanceSource.h"
#include "platform/NotificationDispatcher.h"

namespace halterby::sim {

/// The desktop's appearance as the test sets it. `set` tells the observers even when nothing
/// changed, as a desktop that repeats itself does.
class SimAppearance final : public AppearanceSource {
public:
    [[nodiscard]] std::optional<Appearance> effectiveAppearance() override { return current; }
    [[nodiscard]] Registration observeChanges(std::function<void()> onChange) override {
        return observers_.addObserver("changed", std::move(onChange));
    }

    void set(std::optional<Appearance> appearance) {
        current = appearance;
        observers_.post("changed");
    }
    [[nodiscard]] std::size_t observerCount() const { return observers_.observerCount(); }

    std::optional<Appearance> current;

private:
    NotificationDispatcher observers_;
};

}  // namespace halterby::sim
