#pragma once

#include <optional>

#include "platform/FrontmostApplicationSource.h"

namespace halterby::sim {

/// The frontmost application is whatever the test sets; it counts the reads.
class SimFrontmostApplication final : public FrontmostApplicationSource {
public:
    [[nodiscard]] std::optional<RunningApplication> frontmostApplication() override {
        ++reads;
        return current;
    }

    std::optional<RunningApplication> current;
    int reads = 0;
};

}  // namespace halterby::sim
