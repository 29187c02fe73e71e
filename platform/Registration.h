#pragma once

// Ends a registration (an observer, a subscription) when dropped.

#include <functional>
#include <utility>

namespace halterby {

/// Holds one registration with a source and ends it when destroyed or reset. Move-only; an
/// empty one ends nothing. Sources make the ending safe even when they are gone first.
class Registration {
public:
    Registration() = default;
    explicit Registration(std::function<void()> end) : end_(std::move(end)) {}
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    Registration(Registration&& other) noexcept : end_(std::exchange(other.end_, nullptr)) {}
    Registration& operator=(Registration&& other) noexcept {
        if (this != &other) {
            reset();
            end_ = std::exchange(other.end_, nullptr);
        }
        return *this;
    }
    ~Registration() { reset(); }

    void reset() {
        if (end_) std::exchange(end_, nullptr)();
    }
    [[nodiscard]] bool isActive() const { return static_cast<bool>(end_); }

private:
    std::function<void()> end_;
};

}  // namespace halterby
