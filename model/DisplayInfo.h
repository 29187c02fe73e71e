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
    // Where the display is plugged in ("DP-1"), which tells two monitors of one model apart;
    // empty when the desktop does not say, or names its displays by it already.
    std::string connector;

    friend bool operator==(const DisplayInfo&, const DisplayInfo&) = default;
};

}  // namespace halterby
