#pragma once

#include <cstdint>
#include <string>

#include "platform/GeometryTypes.h"

namespace halterby {

/// One online display. Compared over all fields; identified by `id`.
struct DisplayInfo {
    std::uint32_t id = 0;  // valid only while the display stays connected
    std::string uuid;      // the stable key stored in targets
    std::string name;
    Rect boundsCG;  // global space

    friend bool operator==(const DisplayInfo&, const DisplayInfo&) = default;
};

}  // namespace halterby
