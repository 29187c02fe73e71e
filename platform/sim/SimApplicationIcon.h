#pragma once

#include <vector>

#include "platform/ApplicationIcon.h"

namespace halterby::sim {

/// Records every icon set.
class SimApplicationIcon final : public ApplicationIcon {
public:
    void setApplicationIcon(const Image& image) override { sets.push_back(image); }
    std::vector<Image> sets;
};

}  // namespace halterby::sim
