/*
 * Turns the argument list into either one filled-in Command or a one-line UsageError, without
 * reading or printing anything itself. parseCommandLine looks for a help flag first, then compares
 * the first argument with the plain verbs, the two verbs that take --json, target and profile; for
 * target it hands the remaining arguments to parseTarget. Numbers go through parseNumber, which
 * accepts a text only as a whole. The first problem found ends the parse, so a caller gets a
 * complete Command or a single message.
 */
#include "ctl/CommandLine.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace halterby::ctl {

namespace {

constexpr std::string_view kUsage =
    "Usage: halterbyctl COMMAND\n"
    "Controls the running Halterby over D-Bus.\n"
    "\n"
    "Commands:\n"
    "  lock                        lock the pointer to the current target\n"
    "  release                     release the pointer\n"
    "  toggle                      release when locked, else lock\n"
    "  panic                       release at once; only a lock brings it back\n"
    "  status [--json]             print the state\n"
    "  watch [--json]              print each change until interrupted\n"
    "  target active               follow whichever window is active\n"
    "  target window ID            lock to the window with this X window id (decimal or 0x…)\n"
    "  target region [X Y W H]     lock to this region of the desktop, at least 16 × 16;\n"
    "                              without X Y W H, draw it on screen\n"
    "  target display NAME|UUID    lock to this monitor\n"
    "  profile NAME                apply this profile and lock\n"
    "  --help                      show this help\n"
    "  --version                   show the version\n"
    "\n"
    "Exit status: 0 done, 1 Halterby is not running or refused, 2 wrong usage.\n";

// Yields a value only when the whole text is the number and it fits Number. std::from_chars takes
// no leading space or plus sign, and a minus sign only for signed types, so "-5" parses as
// std::int32_t but not as std::uint32_t.
template <typename Number>
std::optional<Number> parseNumber(std::string_view text, int base = 10) {
    Number value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    // Trailing characters leave stop short of end, so "12px" is refused although 12 was read; a
    // number too large for the type sets error.
    if (error != std::errc{} || stop != end || text.empty()) return std::nullopt;
    return value;
}

/// A window id as tools print it: decimal (xdotool) or hexadecimal with 0x (xprop, wmctrl).
std::optional<std::uint32_t> parseWindow(std::string_view text) {
    // from_chars does not know the 0x prefix, so it is cut off first: "0x1f" becomes "1f" and
    // gives 31. A bare "0x" leaves an empty text, which parseNumber refuses, and "1f" without the
    // prefix fails as decimal.
    if (text.starts_with("0x") || text.starts_with("0X"))
        return parseNumber<std::uint32_t>(text.substr(2), 16);
    return parseNumber<std::uint32_t>(text);
}

Command commandFor(Action action) {
    Command command;
    command.action = action;
    return command;
}

UsageError wrongCount(std::string_view command, std::string_view expected) {
    return {"'" + std::string(command) + "' takes " + std::string(expected)};
}

std::variant<Command, UsageError> parseTarget(std::span<const std::string_view> rest) {
    if (rest.empty()) return UsageError{"'target' needs one of: active, window, region, display"};
    const std::string_view kind = rest.front();
    const auto arguments = rest.subspan(1);
    Command command;
    if (kind == "active") {
        if (!arguments.empty()) return wrongCount("target active", "no arguments");
        command.action = Action::targetActive;
    } else if (kind == "window") {
        if (arguments.size() != 1) return wrongCount("target window", "one window id");
        const auto window = parseWindow(arguments[0]);
        if (!window) return UsageError{"not a window id: '" + std::string(arguments[0]) + "'"};
        command.action = Action::targetWindow;
        command.window = *window;
    } else if (kind == "region") {
        // No numbers at all is a request to draw the region, which is an action of its own; the
        // coordinates stay at 0.
        if (arguments.empty()) {
            command.action = Action::drawRegion;
            return command;
        }
        if (arguments.size() != 4) return wrongCount("target region", "X Y WIDTH HEIGHT, or nothing");
        const auto x = parseNumber<std::int32_t>(arguments[0]);
        const auto y = parseNumber<std::int32_t>(arguments[1]);
        const auto width = parseNumber<std::uint32_t>(arguments[2]);
        const auto height = parseNumber<std::uint32_t>(arguments[3]);
        // X and Y are parsed as signed and may be negative, while a minus sign in WIDTH or HEIGHT
        // already failed in parseNumber.
        if (!x || !y) return UsageError{"the region's X and Y must be whole numbers"};
        if (!width || !height)
            return UsageError{"the region's WIDTH and HEIGHT must be whole numbers, not negative"};
        command.action = Action::targetRegion;
        command.x = *x;
        command.y = *y;
        command.width = *width;
        command.height = *height;
    } else if (kind == "display") {
        if (arguments.size() != 1) return wrongCount("target display", "one display name or UUID");
        command.action = Action::targetDisplay;
        command.name = arguments[0];
    } else {
        return UsageError{"unknown target '" + std::string(kind) +
                          "'; use active, window, region or display"};
    }
    return command;
}

}  // namespace

std::string_view usageText() {
    return kUsage;
}

std::variant<Command, UsageError> parseCommandLine(std::span<const std::string_view> arguments) {
    // A help flag wins wherever it stands, so "lock --help" shows the help instead of complaining
    // about lock's arguments. This has to run before the other checks.
    if (std::any_of(arguments.begin(), arguments.end(),
                    [](std::string_view a) { return a == "--help" || a == "-h"; })) {
        return commandFor(Action::help);
    }
    if (arguments.empty()) return UsageError{"no command given"};
    const std::string_view verb = arguments.front();
    const auto rest = arguments.subspan(1);

    struct Plain {
        std::string_view verb;
        Action action;
    };
    // These verbs take nothing after them and differ only in their action. --version counts only
    // as the first argument, unlike --help.
    static constexpr Plain kPlain[] = {{"--version", Action::version},
                                       {"lock", Action::lock},
                                       {"release", Action::release},
                                       {"toggle", Action::toggle},
                                       {"panic", Action::panic}};
    for (const Plain& plain : kPlain) {
        if (verb != plain.verb) continue;
        if (!rest.empty()) return wrongCount(verb, "no arguments");
        return commandFor(plain.action);
    }
    if (verb == "status" || verb == "watch") {
        Command command = commandFor(verb == "status" ? Action::status : Action::watch);
        // Repeating --json just sets the flag again; a different word ends the parse with an
        // error.
        for (const std::string_view option : rest) {
            if (option != "--json") return UsageError{"unknown option '" + std::string(option) + "'"};
            command.json = true;
        }
        return command;
    }
    if (verb == "target") return parseTarget(rest);
    if (verb == "profile") {
        if (rest.size() != 1) return wrongCount("profile", "one profile name");
        Command command = commandFor(Action::profile);
        // Command holds the name as a std::string of its own, so it does not depend on the
        // argument views staying valid.
        command.name = rest[0];
        return command;
    }
    return UsageError{"unknown command '" + std::string(verb) + "'"};
}

}  // namespace halterby::ctl
