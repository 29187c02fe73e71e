#pragma once

// The application the desktop considers in front.

#include <cstdint>
#include <optional>
#include <string>

namespace halterby {

struct RunningApplication {
    std::int32_t processIdentifier = 0;
    std::optional<std::string> bundleIdentifier;  // absent when the application has none
    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

class FrontmostApplicationSource {
public:
    virtual ~FrontmostApplicationSource() = default;
    /// The frontmost application, read afresh; nullopt when there is none.
    [[nodiscard]] virtual std::optional<RunningApplication> frontmostApplication() = 0;
};

}  // namespace halterby
