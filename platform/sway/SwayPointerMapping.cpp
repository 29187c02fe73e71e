/*
 * Turns sway's configuration text and device list into plain values, and builds from them the
 * command strings that confine pointers and later undo it. The configured mappings and the listed
 * devices meet in restoreCommands, while confineCommands needs nothing but the rectangle. Both
 * write mappings through one renderer and join commands with semicolons. Nothing is sent from
 * here: the caller passes the strings on, and no state is kept between calls.
 */
#include "platform/sway/SwayPointerMapping.h"

#include <cmath>
#include <limits>

#include "platform/sway/SwayConnection.h"

namespace halterby::sway {

namespace {

/// Splits one configuration line into words, as sway does: quotes group, a backslash escapes.
std::vector<std::string> words(std::string_view line) {
    std::vector<std::string> out;
    std::string current;
    // Kept apart from `current` so that a quoted empty string still counts as a word: `""` sets it
    // while `current` stays empty.
    bool inWord = false;
    char quote = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote != 0) {
            // Inside quotes a backslash takes the next character literally, so `"a\"b"` gives a"b
            // and the inner quote does not end the group.
            if (c == '\\' && i + 1 < line.size()) {
                current += line[++i];
            } else if (c == quote) {
                quote = 0;
            } else {
                current += c;
            }
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord) out.push_back(std::exchange(current, {}));
            inWord = false;
        } else {
            current += c;
            inWord = true;
        }
    }
    // The last word has no blank after it to push it; a quote left open at the end of the line
    // also ends here.
    if (inWord) out.push_back(std::move(current));
    return out;
}

std::optional<std::int64_t> wholeNumber(const std::string& text) {
    // Twelve characters are far below the 19 digits of the largest 64-bit value, and the checks
    // below leave just digits after an optional minus, so std::stoll can neither overflow nor
    // throw. A lone "-" is turned away.
    if (text.empty() || text.size() > 12) return std::nullopt;
    std::size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return std::nullopt;
    for (std::size_t j = i; j < text.size(); ++j) {
        if (text[j] < '0' || text[j] > '9') return std::nullopt;
    }
    return std::stoll(text);
}

/// Reads `map_to_output NAME` or `map_to_region X Y W H` from the words of an input setting.
std::optional<PointerMapping> mappingOf(const std::vector<std::string>& setting) {
    if (setting.size() == 2 && setting[0] == "map_to_output") {
        // The default mapping is `everywhere`, which render writes back as the same `map_to_output
        // *`.
        if (setting[1] == "*") return PointerMapping{};
        return PointerMapping{PointerMapping::Kind::output, setting[1], {}};
    }
    if (setting.size() == 5 && setting[0] == "map_to_region") {
        PointerMapping mapping{PointerMapping::Kind::region, {}, {}};
        for (std::size_t i = 0; i < 4; ++i) {
            const auto n = wholeNumber(setting[i + 1]);
            if (!n) return std::nullopt;
            mapping.region[i] = *n;
        }
        // An area without width or height is no mapping. The caller then ignores the setting, and
        // an earlier valid one for the same device stays in force.
        if (mapping.region[2] < 1 || mapping.region[3] < 1) return std::nullopt;
        return mapping;
    }
    return std::nullopt;
}

std::string render(const PointerMapping& mapping) {
    switch (mapping.kind) {
        case PointerMapping::Kind::output: return "map_to_output " + mapping.output;
        case PointerMapping::Kind::region:
            return "map_to_region " + std::to_string(mapping.region[0]) + " " +
                   std::to_string(mapping.region[1]) + " " + std::to_string(mapping.region[2]) + " " +
                   std::to_string(mapping.region[3]);
        case PointerMapping::Kind::everywhere: break;
    }
    return "map_to_output *";
}

bool isConfinedType(std::string_view type) {
    for (const auto confined : kConfinedDeviceTypes) {
        if (type == confined) return true;
    }
    return false;
}

void append(std::string& commands, const std::string& command) {
    if (!commands.empty()) commands += "; ";
    commands += command;
}

}  // namespace

// Blanks, quotes, semicolons and commas all fail, so a word that passes cannot split or end the
// command it is put into. restoreCommands depends on this because it writes names without quoting
// them. Empty words and those over 256 characters fail too.
bool isPlainWord(std::string_view word) {
    if (word.empty() || word.size() > 256) return false;
    for (const char c : word) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '-' || c == '.' || c == ':' || c == '/' || c == '+' || c == '*';
        if (!ok) return false;
    }
    return true;
}

std::map<std::string, PointerMapping> parseConfiguredMappings(std::string_view configText) {
    std::map<std::string, PointerMapping> mappings;
    std::map<std::string, std::string> variables;
    // The identifier of each open block: an `input` block's device, empty for any other block.
    std::vector<std::string> blocks;
    std::string pending;  // a line continued with a trailing backslash

    std::size_t start = 0;
    // `<=` gives the text after the last line feed its own pass, even when it is empty. That pass
    // also delivers a continued line when the text ends in a backslash and a line feed. Afterwards
    // `start` is one past the size and the loop ends.
    while (start <= configText.size()) {
        const std::size_t end = std::min(configText.find('\n', start), configText.size());
        std::string line(configText.substr(start, end - start));
        start = end + 1;
        if (!line.empty() && line.back() == '\\') {
            line.pop_back();
            pending += line;
            // No line follows to complete this one, so what has been gathered is read as it
            // stands. Otherwise the text waits in `pending` and is put in front of the next line,
            // before any splitting into words.
            if (start > configText.size())
                line = pending;
            else
                continue;
        } else if (!pending.empty()) {
            line = std::exchange(pending, {}) + line;
        }
        std::vector<std::string> w = words(line);
        if (w.empty() || w[0].starts_with('#')) continue;
        if (w[0] == "set" && w.size() >= 3 && w[1].starts_with('$')) {
            std::string value = w[2];
            for (std::size_t i = 3; i < w.size(); ++i) value += " " + w[i];
            variables[w[1]] = value;
            continue;
        }
        // Values come from `set` lines already passed, so a variable has to be defined above its
        // use. Replacing before the tests below lets an input identifier or an output name come
        // from a variable.
        for (auto& word : w) {
            if (const auto it = variables.find(word); it != variables.end()) word = it->second;
        }
        if (w.size() == 1 && w[0] == "}") {
            if (!blocks.empty()) blocks.pop_back();
            continue;
        }
        if (w.back() == "{") {
            w.pop_back();
            // `input type:pointer {` leaves two words once the brace is gone, and the second is
            // the identifier. Other blocks push an empty string, so that their closing brace pops
            // the right entry and the settings inside them are skipped, even when they are nested
            // in an input block.
            blocks.push_back(w.size() == 2 && w[0] == "input" ? w[1] : std::string());
            continue;
        }
        std::optional<std::string> identifier;
        std::vector<std::string> setting;
        if (!blocks.empty()) {
            if (blocks.back().empty()) continue;
            identifier = blocks.back();
            setting = w;
        } else if (w.size() >= 3 && w[0] == "input") {
            identifier = w[1];
            setting.assign(w.begin() + 2, w.end());
        }
        if (!identifier) continue;
        // Assigning rather than inserting makes the last readable mapping win; a setting that is
        // no mapping changes nothing.
        if (const auto mapping = mappingOf(setting)) mappings[*identifier] = *mapping;
    }
    return mappings;
}

std::vector<InputDevice> parseInputs(const nlohmann::json& reply) {
    std::vector<InputDevice> devices;
    if (!reply.is_array()) return devices;
    for (const auto& entry : reply) {
        auto identifier = stringField(entry, "identifier");
        auto type = stringField(entry, "type");
        // Both fields are needed: restoreCommands matches devices by identifier and then decides
        // by type.
        if (identifier && type) devices.push_back({std::move(*identifier), std::move(*type)});
    }
    return devices;
}

std::optional<std::string> confineCommands(const Rect& layoutRect) {
    const Rect r = layoutRect.standardized();
    // The bound is 16777216 in either direction. Testing it, together with finiteness, before
    // rounding keeps std::llround within its range.
    constexpr double limit = 1 << 24;
    for (const double v : {r.x, r.y, r.width, r.height}) {
        if (!std::isfinite(v) || std::fabs(v) > limit) return std::nullopt;
    }
    const auto x = std::llround(r.x);
    const auto y = std::llround(r.y);
    // Rounds the edges, not the size, so rectangles that share an edge still share it afterwards.
    // With x 10.4 and width 100.4 the edges become 10 and 111, giving 101, where rounding the
    // width alone would give 100.
    const auto width = std::llround(r.x + r.width) - x;
    const auto height = std::llround(r.y + r.height) - y;
    // A thin rectangle can vanish in rounding: x 0.1 and width 0.2 put both edges at 0.
    if (width < 1 || height < 1) return std::nullopt;
    const PointerMapping region{PointerMapping::Kind::region, {}, {x, y, width, height}};
    std::string commands;
    for (const auto type : kConfinedDeviceTypes)
        append(commands, "input type:" + std::string(type) + " " + render(region));
    return commands;
}

RestorePlan restoreCommands(const std::map<std::string, PointerMapping>& configured,
                            const std::vector<InputDevice>& devices) {
    RestorePlan plan;
    const auto find = [&](const std::string& key) -> const PointerMapping* {
        const auto it = configured.find(key);
        return it != configured.end() ? &it->second : nullptr;
    };
    // Also records what it turns away, so each call can add to `plan.refused`. An unusable output
    // name under "*" is listed once for each confined type that falls back to it.
    const auto safe = [&](const std::string& identifier, const PointerMapping& mapping) {
        if (!isPlainWord(identifier)) {
            plan.refused.push_back(identifier);
            return false;
        }
        if (mapping.kind == PointerMapping::Kind::output && !isPlainWord(mapping.output)) {
            plan.refused.push_back(mapping.output);
            return false;
        }
        return true;
    };
    // Types come before devices because a type's command overwrites the mappings of its devices.
    // Each type gets a command whatever the configuration says, since otherwise the confining
    // region would stay in place.
    for (const auto type : kConfinedDeviceTypes) {
        const std::string key = "type:" + std::string(type);
        const PointerMapping* mapping = find(key);
        // A type without a mapping of its own takes the one for "*", and without that the default,
        // `everywhere`.
        if (mapping == nullptr) mapping = find("*");
        const PointerMapping fallback;
        const PointerMapping& chosen = mapping != nullptr ? *mapping : fallback;
        if (!safe(key, chosen)) {
            // The configured output cannot be written into a command, so the region is lifted by
            // mapping to all outputs instead.
            append(plan.commands, "input " + key + " map_to_output *");
            continue;
        }
        append(plan.commands, "input " + key + " " + render(chosen));
    }
    for (const auto& [identifier, mapping] : configured) {
        if (identifier == "*" || identifier.starts_with("type:")) continue;
        bool isConfinedDevice = false;
        for (const auto& device : devices) {
            if (device.identifier == identifier && isConfinedType(device.type)) isConfinedDevice = true;
        }
        // The device test comes first, so identifiers of absent devices or of types that were
        // never confined are not reported as refused.
        if (!isConfinedDevice || !safe(identifier, mapping)) continue;
        append(plan.commands, "input " + identifier + " " + render(mapping));
    }
    return plan;
}

}  // namespace halterby::sway
