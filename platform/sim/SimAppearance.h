#pragma once

#include <optional>

#include "platform/AppearanceSource.h"
#include "platform/ObserverList.h"

namespace halterby::sim {

/// The desktop's appearance as the test sets it. `set` tells the observers even when nothing
/// changed, as a desktop that repeats itself does.
class SimAppearance final : public AppearanceSource {
public:
    [[nodiscard]] std::optional<Appearance> effectiveAppearance() override { return current; }
    [[nodiscard]] Registration observeChanges(std::function<void()> onChange) override {
        return observers_.add(std::move(onChange));
    }

    void set(std::optional<Appearance> appearance) {
        current = appearance;
        observers_.notify();
    }
    [[nodiscard]] std::size_t observerCount() const { return observers_.size(); }

    std::optional<Appearance> current;

private:
    ObserverList<> observers_;
};

}  // namespace halterby::sim
