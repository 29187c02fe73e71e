// halterbyctl: controls the running Halterby over D-Bus from a shell, a key binding or a script.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ctl/CommandLine.h"
#include "ctl/ControlClient.h"

using namespace halterby::ctl;

namespace {

// These three match the exit status line in usageText(), so the two have to change together.
constexpr int kDone = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;

/// How each property shows: its label in plain output and its key in JSON.
struct Field {
    // Compared exactly with PropertyValue::name.
    std::string_view property;
    std::string_view label;
    std::string_view key;
};
// The order of the rows is the order of the output, since inFieldOrder walks this table. A
// property without a row is not printed.
constexpr Field kFields[] = {
    {"Status", "Status", "status"},          {"Armed", "Armed", "armed"},
    {"Confining", "Confining", "confining"}, {"PanicReleased", "Panic released", "panicReleased"},
    {"Target", "Target", "target"},          {"TargetMode", "Target mode", "targetMode"},
};

// Gives a pointer into the static table, or null for a property without a row, which printValues
// skips.
const Field* fieldOf(std::string_view property) {
    for (const Field& field : kFields) {
        if (field.property == property) return &field;
    }
    return nullptr;
}

/// One line of text: a window title may hold line breaks or other control characters, C1 ones
/// among them (U+009B is a terminal's CSI), or bidirectional overrides that reorder the line.
std::string oneLine(std::string_view text) {
    std::string line;
    // Reading past the end gives 0, which lies in none of the ranges tested below, so a sequence
    // cut off at the end of the text is copied as it is.
    const auto byte = [&](std::size_t i) -> unsigned char {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = byte(i);
        if (c < 0x20 || c == 0x7F) {
            line += ' ';
        } else if (c == 0xC2 && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F) {
            line += ' ';
            // A C1 control is two bytes in UTF-8, U+009B being C2 9B. This skips the second byte
            // and the loop the first, so the pair becomes a single space.
            ++i;
        } else if (c == 0xE2 && ((byte(i + 1) == 0x80 && byte(i + 2) >= 0xAA && byte(i + 2) <= 0xAE) ||
                                 (byte(i + 1) == 0x81 && byte(i + 2) >= 0xA6 && byte(i + 2) <= 0xA9))) {
            // These characters vanish without a space. U+202E is E2 80 AE: two bytes are skipped
            // here and one by the loop.
            i += 2;  // U+202A to U+202E and U+2066 to U+2069
        } else {
            line += static_cast<char>(c);
        }
    }
    return line;
}

// Returns the exit status so that callers can report and return in one statement. The reason may
// be text from a D-Bus error, hence oneLine before it reaches the terminal.
int refuse(std::string_view reason) {
    std::fprintf(stderr, "halterbyctl: %s\n", oneLine(reason).c_str());
    return kRefused;
}

void printValues(const std::vector<PropertyValue>& values, bool json) {
    if (json) {
        // ordered_json keeps the keys in the order they are added; the default json type would
        // sort them.
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        for (const PropertyValue& value : values) {
            const Field* field = fieldOf(value.name);
            if (field == nullptr) continue;
            const std::string key(field->key);
            // Visiting keeps the type: a bool becomes true or false in the JSON, where plain
            // output has yes or no.
            std::visit([&](const auto& v) { object[key] = v; }, value.value);
        }
        // An indent of -1 keeps the object on one line, so watch --json prints one object per
        // change. By default dump throws on invalid UTF-8; the replace handler puts U+FFFD there
        // instead.
        std::printf("%s\n", object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    } else {
        for (const PropertyValue& value : values) {
            const Field* field = fieldOf(value.name);
            if (field == nullptr) continue;
            const std::string text = std::holds_alternative<bool>(value.value)
                                         ? (std::get<bool>(value.value) ? "yes" : "no")
                                         : oneLine(std::get<std::string>(value.value));
            // A string_view need not end in a null byte, so its length goes in as the precision.
            std::printf("%.*s: %s\n", static_cast<int>(field->label.size()), field->label.data(),
                        text.c_str());
        }
    }
    // stdout to a pipe or file is normally fully buffered; without the flush, a script reading
    // from watch would see changes late.
    std::fflush(stdout);
}

/// The properties in the order `status` prints them, whatever order they came in.
std::vector<PropertyValue> inFieldOrder(const std::vector<PropertyValue>& values) {
    std::vector<PropertyValue> ordered;
    // Only properties present in values are returned, so a change of one property prints one line
    // rather than the whole state.
    for (const Field& field : kFields) {
        for (const PropertyValue& value : values) {
            if (value.name == field.property) ordered.push_back(value);
        }
    }
    return ordered;
}

int run(const Command& command) {
    auto connected = ControlClient::connect();
    if (auto* failure = std::get_if<Failure>(&connected)) return refuse(failure->message);
    ControlClient& client = *std::get<std::unique_ptr<ControlClient>>(connected);

    const auto finish = [](const std::optional<Failure>& failure) {
        // No failure means exit status 0; a failure is printed and gives 1.
        return failure ? refuse(failure->message) : kDone;
    };
    switch (command.action) {
        case Action::help:
        case Action::version: return kUsage;  // answered before connecting
        case Action::lock: return finish(client.call("Lock"));
        case Action::release: return finish(client.call("Release"));
        case Action::toggle: return finish(client.call("Toggle"));
        case Action::panic: return finish(client.call("PanicRelease"));
        case Action::targetActive: return finish(client.call("SetTargetActiveWindow"));
        case Action::targetWindow: return finish(client.call("SetTargetWindow", {command.window}));
        // The field types in Command set the signature: two std::int32_t and two std::uint32_t
        // make "iiuu". Changing one of them changes what is sent.
        case Action::targetRegion:
            return finish(
                client.call("SetTargetRegion", {command.x, command.y, command.width, command.height}));
        case Action::drawRegion: return finish(client.call("StartRegionPicker"));
        case Action::targetDisplay: return finish(client.call("SetTargetDisplay", {command.name}));
        case Action::profile: return finish(client.call("ApplyProfile", {command.name}));
        case Action::status: {
            auto values = client.properties();
            if (auto* failure = std::get_if<Failure>(&values)) return refuse(failure->message);
            printValues(inFieldOrder(std::get<std::vector<PropertyValue>>(values)), command.json);
            return kDone;
        }
        case Action::watch:
            // Capturing by reference is enough, because watch blocks here and command outlives the
            // call. An interrupted watch returns no failure and so exits with 0.
            return finish(client.watch([&](const std::vector<PropertyValue>& changed) {
                printValues(inFieldOrder(changed), command.json);
            }));
    }
    // Reached only for a value outside the enumerators, as each case returns.
    return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
    // Skips the program's name. The views point into argv, which lasts as long as main.
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const auto parsed = parseCommandLine(arguments);
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        std::fprintf(stderr, "halterbyctl: %s\nTry 'halterbyctl --help'.\n", oneLine(error->message).c_str());
        return kUsage;
    }
    const Command& command = std::get<Command>(parsed);
    // Help and version are answered here, before run connects, so they work without a session bus.
    if (command.action == Action::help) {
        // usageText() views a whole string literal, so data() ends in the null byte that fputs
        // needs.
        std::fputs(usageText().data(), stdout);
        return kDone;
    }
    if (command.action == Action::version) {
        std::printf("halterbyctl %s\n", HALTERBY_VERSION);
        return kDone;
    }
    return run(command);
}
