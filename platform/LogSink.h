#pragma once

// Where log lines end up. Messages arrive already rendered, with private arguments redacted.

#include <cstdint>
#include <string_view>

namespace halterby {

enum class LogLevel : std::uint8_t { debug, info, error };

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(LogLevel level, std::string_view subsystem, std::string_view category,
                       std::string_view message) = 0;
};

}  // namespace halterby
