#pragma once

// Callbacks that outlive their receiver (timer ticks, posted work, system callbacks) must do
// nothing once it is gone. A service keeps one token and wraps such callbacks with `guard`.

#include <memory>
#include <utility>

namespace halterby {

class LifetimeToken {
public:
    LifetimeToken() = default;
    LifetimeToken(const LifetimeToken&) = delete;
    LifetimeToken& operator=(const LifetimeToken&) = delete;

    /// Wraps `f` so that calling the result runs `f` only while this token exists; the result
    /// holds the token weakly.
    template <typename F>
    [[nodiscard]] auto guard(F f) const {
        return [weak = std::weak_ptr<const char>(alive_), f = std::move(f)](auto&&... args) mutable {
            if (const auto alive = weak.lock()) f(std::forward<decltype(args)>(args)...);
        };
    }

    /// Like `guard`, for a callback whose caller needs an answer: `f`'s result while this token
    /// exists, else `fallback`.
    template <typename R, typename F>
    [[nodiscard]] auto guardOr(R fallback, F f) const {
        return [weak = std::weak_ptr<const char>(alive_), fallback = std::move(fallback),
                f = std::move(f)](auto&&... args) mutable -> R {
            if (const auto alive = weak.lock()) return f(std::forward<decltype(args)>(args)...);
            return fallback;
        };
    }

private:
    std::shared_ptr<const char> alive_ = std::make_shared<const char>('\0');
};

}  // namespace halterby
