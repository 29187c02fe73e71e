#pragma once

#include <map>
#include <string>

#include "platform/ResourceImages.h"

namespace halterby::sim {

/// The program's resources, as the test stocks them.
class SimResourceImages final : public ResourceImages {
public:
    [[nodiscard]] std::optional<Image> loadImage(std::string_view name) override {
        const auto found = images.find(std::string(name));
        if (found == images.end()) return std::nullopt;
        return found->second;
    }
    std::map<std::string, Image> images;
};

}  // namespace halterby::sim
