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
    [[nodiscard]] bool announcesChanges() const override { return announces; }

    std::optional<RunningApplication> current;
    bool announces = false;
    int reads = 0;
};

}  // namespace halterby::sim
