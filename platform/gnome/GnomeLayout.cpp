/*
 * Turns JSON arrays into monitor and window records, reading fields by type so that a missing or
 * mistyped one falls back to a default instead of throwing. Text that is not an array gives
 * nullopt, while an unusable entry inside an array is skipped and the rest are kept. The functions
 * meet in the origin: parseMonitors puts the primary first, stageOrigin reads the front monitor,
 * and parseWindows subtracts the point it is given. Nothing is remembered between calls, so the
 * caller carries the origin from one to the other.
 */
#include "platform/gnome/GnomeLayout.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <utility>

namespace halterby::gnome {

namespace {

// With exceptions switched off, a syntax error comes back as a discarded value, which has to be
// tested before the result is used.
std::optional<nlohmann::json> parse(std::string_view text) {
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_array()) return std::nullopt;
    return json;
}

double number(const nlohmann::json& object, const char* key, double fallback = 0) {
    const auto it = object.find(key);
    return it != object.end() && it->is_number() ? it->get<double>() : fallback;
}

std::string text(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<std::string> optionalText(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
        return std::nullopt;
    return it->get<std::string>();
}

bool flag(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// A missing size reads as -1 and so fails the same test as a negative one; a missing x or y counts
// as 0. A zero size passes here: parseWindows keeps it, parseMonitors rejects it.
std::optional<Rect> rectOf(const nlohmann::json& object) {
    const double width = number(object, "width", -1);
    const double height = number(object, "height", -1);
    if (width < 0 || height < 0) return std::nullopt;
    return Rect{number(object, "x"), number(object, "y"), width, height};
}

WindowKind kindOf(const std::string& name) {
    static constexpr std::array<std::pair<std::string_view, WindowKind>, 11> kinds{{
        {"normal", WindowKind::normal},
        {"dialog", WindowKind::dialog},
        {"utility", WindowKind::utility},
        {"toolbar", WindowKind::toolbar},
        {"splash", WindowKind::splash},
        {"desktop", WindowKind::desktop},
        {"dock", WindowKind::dock},
        {"menu", WindowKind::menu},
        {"tooltip", WindowKind::tooltip},
        {"notification", WindowKind::notification},
        {"dragIcon", WindowKind::dragIcon},
    }};
    // An unknown name, or the empty string text() gives for a missing field, matches nothing and
    // ends as normal.
    for (const auto& [text, kind] : kinds) {
        if (text == name) return kind;
    }
    return WindowKind::normal;
}

}  // namespace

std::optional<std::vector<GnomeMonitor>> parseMonitors(std::string_view json) {
    const auto all = parse(json);
    if (!all) return std::nullopt;
    std::vector<GnomeMonitor> monitors;
    for (const auto& entry : *all) {
        if (!entry.is_object()) continue;
        const auto rect = rectOf(entry);
        if (!rect || rect->width <= 0 || rect->height <= 0) continue;
        GnomeMonitor monitor;
        // The clamp comes before the cast because converting a negative double to an unsigned
        // integer is undefined; -1 becomes 0.
        monitor.index = static_cast<std::uint32_t>(std::max(0.0, number(entry, "index")));
        monitor.rect = *rect;
        monitor.scale = number(entry, "scale", 1);
        monitor.isPrimary = flag(entry, "primary");
        monitor.connector = text(entry, "connector");
        monitor.vendor = text(entry, "vendor");
        monitor.product = text(entry, "product");
        monitor.serial = text(entry, "serial");
        monitors.push_back(std::move(monitor));
    }
    // stageOrigin relies on this order. Monitors listed as A, B (primary), C become B, A, C; with
    // no primary the order stays, and the first one listed supplies the origin.
    std::stable_partition(monitors.begin(), monitors.end(),
                          [](const GnomeMonitor& m) { return m.isPrimary; });
    return monitors;
}

Point stageOrigin(const std::vector<GnomeMonitor>& monitors) {
    if (monitors.empty()) return {};
    return {monitors.front().rect.x, monitors.front().rect.y};
}

std::optional<GnomeWindows> parseWindows(std::string_view json, Point origin) {
    const auto all = parse(json);
    if (!all) return std::nullopt;
    GnomeWindows result;
    for (const auto& entry : *all) {
        if (!entry.is_object()) continue;
        const auto id = entry.find("id");
        // The JSON library stores negative and fractional numbers as other types, so an id of -1
        // or 2.5 drops the entry here.
        if (id == entry.end() || !id->is_number_unsigned()) continue;
        WindowRecord record;
        // The shell numbers windows from 1 as they appear; a session never reaches 2^32 of them.
        record.id = static_cast<std::uint32_t>(id->get<std::uint64_t>());
        record.title = optionalText(entry, "title");
        record.applicationId = optionalText(entry, "appId");
        record.applicationName = optionalText(entry, "appName");
        if (const double pid = number(entry, "pid"); pid > 0)
            record.processId = static_cast<std::int32_t>(pid);
        if (const auto rect = rectOf(entry)) {
            // With the origin at (1920, 0), a window at stage x 2000 lands at 80. Without a usable
            // rectangle the record is still listed, its bounds left at their default.
            record.bounds = Rect{rect->x - origin.x, rect->y - origin.y, rect->width, rect->height};
        }
        record.kind = kindOf(text(entry, "kind"));
        record.isOnScreen = flag(entry, "onScreen");
        record.isFullscreen = flag(entry, "fullscreen");
        record.isKeptAbove = flag(entry, "above");
        // Should several entries carry the flag, the last one wins.
        if (flag(entry, "focused")) result.focused = record.id;
        // Both lists grow in the same pass, after the last continue, so an index means the same
        // window in each.
        result.isXwayland.push_back(flag(entry, "xwayland"));
        result.windows.push_back(std::move(record));
    }
    return result;
}

}  // namespace halterby::gnome
