#pragma once

// What halterbyctl is asked to do, read from its arguments without touching the bus.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace halterby::ctl {

enum class Action : std::uint8_t {
    help,
    version,
    lock,
    release,
    toggle,
    panic,
    status,
    watch,
    targetActive,
    targetWindow,
    targetRegion,
    drawRegion,
    targetDisplay,
    profile,
};

struct Command {
    Action action = Action::help;
    bool json = false;         // status, watch
    std::uint32_t window = 0;  // targetWindow
    std::int32_t x = 0;        // targetRegion, global space
    std::int32_t y = 0;        //
    std::uint32_t width = 0;   //
    std::uint32_t height = 0;  //
    std::string name;          // targetDisplay (name or UUID), profile
};

/// Why the arguments make no command, in one line.
struct UsageError {
    std::string message;
};

/// The command the arguments (without the program's name) ask for.
[[nodiscard]] std::variant<Command, UsageError> parseCommandLine(std::span<const std::string_view> arguments);

/// The text --help prints.
[[nodiscard]] std::string_view usageText();

}  // namespace halterby::ctl
