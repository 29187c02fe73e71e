#include "services/WindowService.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <unordered_set>
#include <utility>

#include "model/UnicodeText.h"

namespace halterby {

namespace {

// A value of the wrong kind counts as missing. Integers may arrive as whole real numbers, as
// a number object holding 3.0 still reads as the integer 3.
template <typename Int>
std::optional<Int> integerValue(const std::optional<WindowListValue>& value) {
    if (!value) return std::nullopt;
    if (const auto* integer = std::get_if<std::int64_t>(&*value)) {
        if (std::in_range<Int>(*integer)) return static_cast<Int>(*integer);
        return std::nullopt;
    }
    if (const auto* real = std::get_if<double>(&*value)) {
        constexpr double lowest = static_cast<double>(std::numeric_limits<Int>::min());
        // One past the largest value; exact in a double for every integer width used here.
        constexpr double beyond = static_cast<double>(std::numeric_limits<Int>::max()) + 1.0;
        if (std::isfinite(*real) && std::trunc(*real) == *real && *real >= lowest && *real < beyond) {
            return static_cast<Int>(*real);
        }
    }
    return std::nullopt;
}

// Titles and names are whatever a client set. Bytes that are not UTF-8 become U+FFFD here, as
// the stored settings would write them, so a window chosen today still matches its saved
// choice after a restart, and every text shown or sent on is valid.
std::optional<std::string> textValue(const std::optional<WindowListValue>& value) {
    if (!value) return std::nullopt;
    if (const auto* text = std::get_if<std::string>(&*value)) return validUtf8(*text);
    return std::nullopt;
}

std::optional<bool> flagValue(const std::optional<WindowListValue>& value) {
    if (!value) return std::nullopt;
    if (const auto* flag = std::get_if<bool>(&*value)) return *flag;
    return std::nullopt;
}

// A description converts only when all four entries are there and are real numbers.
std::optional<Rect> rectValue(const std::optional<WindowListValue>& value) {
    if (!value) return std::nullopt;
    const auto* description = std::get_if<RectDescription>(&*value);
    if (description == nullptr) return std::nullopt;
    double parts[4] = {};
    const char* const keys[4] = {"X", "Y", "Width", "Height"};
    for (int i = 0; i < 4; ++i) {
        const auto found = description->entries.find(keys[i]);
        if (found == description->entries.end() || !std::isfinite(found->second)) return std::nullopt;
        parts[i] = found->second;
    }
    return Rect{parts[0], parts[1], parts[2], parts[3]};
}

bool isLargeEnough(const Rect& bounds) {
    return bounds.width >= WindowService::minimumWidth && bounds.height >= WindowService::minimumHeight;
}

bool isExcludedApplication(const std::optional<std::string>& bundleIdentifier) {
    if (!bundleIdentifier) return false;
    return std::any_of(WindowService::excludedBundlePrefixes.begin(),
                       WindowService::excludedBundlePrefixes.end(),
                       [&](std::string_view prefix) { return bundleIdentifier->starts_with(prefix); });
}

// The application of a window: asked of its process, or, for a window whose process is unknown,
// as the record names it.
std::optional<std::string> applicationOf(WindowListSource& source, std::int32_t pid,
                                         const WindowListRecord& record) {
    if (pid != 0) return source.bundleIdentifier(pid);
    return textValue(record.applicationId);
}

// A size truncated toward zero, written out as a whole number.
std::string wholeNumber(double value) {
    char text[400];
    std::snprintf(text, sizeof text, "%.0f", std::trunc(value));
    return text;
}

}  // namespace

std::vector<WindowInfo> WindowService::enumerate() const {
    const std::int32_t ownPid = source_.ownProcessId();
    const auto list = source_.windowList(WindowListOption::allWindows, 0);
    if (!list) return {};

    std::vector<WindowInfo> windows;
    std::unordered_set<std::string> seenKeys;
    for (const WindowListRecord& record : *list) {
        const auto layer = integerValue<std::int64_t>(record.layer);
        if (!layer || *layer < 0) continue;
        const auto id = integerValue<std::uint32_t>(record.number);
        if (!id) continue;
        auto appName = textValue(record.ownerName);
        if (!appName) continue;
        std::string title = textValue(record.name).value_or("");
        const std::int32_t pid = integerValue<std::int32_t>(record.ownerPID).value_or(0);
        if (pid == ownPid) continue;
        const auto bounds = rectValue(record.bounds);
        if (!bounds || !isLargeEnough(*bounds)) continue;
        if (*layer > highestUntitledLayer && title.empty()) continue;
        auto bundleIdentifier = applicationOf(source_, pid, record);
        if (isExcludedApplication(bundleIdentifier)) continue;
        const bool isOnScreen = flagValue(record.isOnScreen).value_or(false);
        std::string key = std::to_string(pid) + "|" + title + "|" + wholeNumber(bounds->width) + "x" +
                          wholeNumber(bounds->height);
        if (!seenKeys.insert(std::move(key)).second) continue;
        windows.push_back({*id, std::move(*appName), std::move(title), *bounds, pid,
                           std::move(bundleIdentifier), *layer, isOnScreen});
    }

    // std::string compares bytes as unsigned, which for UTF-8 is code point order.
    std::stable_sort(windows.begin(), windows.end(), [](const WindowInfo& a, const WindowInfo& b) {
        if (a.isOnScreen != b.isOnScreen) return a.isOnScreen;
        if (a.appName != b.appName) return a.appName < b.appName;
        return a.bounds.width * a.bounds.height > b.bounds.width * b.bounds.height;
    });
    return windows;
}

std::optional<WindowInfo> WindowService::frontmostWindow() const {
    const std::int32_t ownPid = source_.ownProcessId();
    const auto list = source_.windowList(WindowListOption::onScreenOnly, 0);
    if (!list) return std::nullopt;

    for (const WindowListRecord& record : *list) {
        const auto layer = integerValue<std::int64_t>(record.layer);
        if (!layer || *layer < 0) continue;
        // A window whose process cannot be found (a remote client, a server without the means to
        // tell) is still the window the user works in; it takes part as process 0, by its number.
        const std::int32_t pid = integerValue<std::int32_t>(record.ownerPID).value_or(0);
        if (pid == ownPid) continue;
        const auto bounds = rectValue(record.bounds);
        if (!bounds || !isLargeEnough(*bounds)) continue;
        auto bundleIdentifier = applicationOf(source_, pid, record);
        if (isExcludedApplication(bundleIdentifier)) continue;
        const auto id = integerValue<std::uint32_t>(record.number);
        if (!id) continue;
        return WindowInfo{*id,
                          textValue(record.ownerName).value_or(""),
                          textValue(record.name).value_or(""),
                          *bounds,
                          pid,
                          std::move(bundleIdentifier),
                          *layer,
                          flagValue(record.isOnScreen).value_or(true)};
    }
    return std::nullopt;
}

std::optional<Rect> WindowService::currentBounds(std::uint32_t windowID) const {
    const auto list = source_.windowList(WindowListOption::includingWindow, windowID);
    if (!list || list->empty()) return std::nullopt;
    return rectValue(list->front().bounds);
}

std::optional<WindowInfo> WindowService::resolve(const WindowSelection& selection,
                                                 std::span<const WindowInfo> windows) {
    // The first window with the strictly highest score is what a stable sort would put first.
    const WindowInfo* best = nullptr;
    int bestScore = 0;
    for (const WindowInfo& window : windows) {
        const int score = selection.matchScore(window);
        if (score > bestScore) {
            best = &window;
            bestScore = score;
        }
    }
    if (best == nullptr) return std::nullopt;
    return *best;
}

}  // namespace halterby
