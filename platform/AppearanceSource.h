#pragma once

// The desktop's light or dark appearance.

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/Registration.h"

namespace halterby {

enum class Appearance : std::uint8_t { light, dark };

class AppearanceSource {
public:
    virtual ~AppearanceSource() = default;
    /// The appearance the desktop asks applications to use; nullopt when it states none.
    [[nodiscard]] virtual std::optional<Appearance> effectiveAppearance() = 0;
    /// Calls `onChange` each time the appearance may have changed, until the registration is
    /// dropped. It runs on the main thread.
    [[nodiscard]] virtual Registration observeChanges(std::function<void()> onChange) = 0;
};

}  // namespace halterby
