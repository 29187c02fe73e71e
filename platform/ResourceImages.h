#pragma once

#include <optional>
#include <string_view>

#include "platform/Image.h"

namespace halterby {

/// Pictures shipped with the program, by resource name.
class ResourceImages {
public:
    virtual ~ResourceImages() = default;
    /// The PNG resource `name`.png; nullopt when it is missing or unreadable.
    [[nodiscard]] virtual std::optional<Image> loadImage(std::string_view name) = 0;
};

}  // namespace halterby
