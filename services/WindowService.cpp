#include "services/WindowService.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <utility>

#include "platform/common/UnicodeText.h"

namespace halterby {

namespace {

// Titles and names are whatever a client set. Bytes that are not UTF-8 become U+FFFD here, as
// the stored settings would write them, so a window chosen today still matches its saved
// choice after a restart, and every text shown or sent on is valid.
std::optional<std::string> validText(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return validUtf8(*text);
}

// A rectangle that is not made of finite numbers is no place to hold the pointer.
std::optional<Rect> usableBounds(const std::optional<Rect>& bounds) {
    if (!bounds) return std::nullopt;
    for (const double part : {bounds->x, bounds->y, bounds->width, bounds->height}) {
        if (!std::isfinite(part)) return std::nullopt;
    }
    return bounds;
}

// Small windows are mostly helpers, but a game's window or a dialog may be small too: those say
// what they are.
bool isLargeEnough(const WindowRecord& window, const Rect& bounds) {
    if (window.kind == WindowKind::normal || window.kind == WindowKind::dialog) {
        return bounds.width > 0 && bounds.height > 0;
    }
    return bounds.width >= WindowService::minimumWidth && bounds.height >= WindowService::minimumHeight;
}

// A size truncated toward zero, written out as a whole number.
std::string wholeNumber(double value) {
    char text[400];
    std::snprintf(text, sizeof text, "%.0f", std::trunc(value));
    return text;
}

}  // namespace

bool WindowService::isExcluded(const WindowRecord& window, std::int32_t ownProcessId) {
    if (window.processId && *window.processId == ownProcessId) return true;
    return std::find(excludedKinds.begin(), excludedKinds.end(), window.kind) != excludedKinds.end();
}

std::int64_t WindowService::layerOf(const WindowRecord& window) {
    if (window.isFullscreen) return fullscreenLayer;
    if (window.isKeptAbove) return keptAboveLayer;
    return normalLayer;
}

std::vector<WindowInfo> WindowService::enumerate() const {
    const std::int32_t ownPid = source_.ownProcessId();
    const auto list = source_.listWindows();
    if (!list) return {};

    std::vector<WindowInfo> windows;
    std::unordered_set<std::string> seenKeys;
    for (const WindowRecord& record : *list) {
        if (isExcluded(record, ownPid)) continue;
        auto appName = validText(record.applicationName);
        if (!appName) continue;
        std::string title = validText(record.title).value_or("");
        const auto bounds = usableBounds(record.bounds);
        if (!bounds || !isLargeEnough(record, *bounds)) continue;
        const std::int64_t layer = layerOf(record);
        if (layer > highestUntitledLayer && title.empty()) continue;
        const std::int32_t pid = record.processId.value_or(0);
        std::string key = std::to_string(pid) + "|" + title + "|" + wholeNumber(bounds->width) + "x" +
                          wholeNumber(bounds->height);
        if (!seenKeys.insert(std::move(key)).second) continue;
        windows.push_back({record.id, std::move(*appName), std::move(title), *bounds, pid,
                           record.applicationId, layer, record.isOnScreen});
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
    const auto record = source_.firstWindow([ownPid](const WindowRecord& window) {
        if (!window.isOnScreen || isExcluded(window, ownPid)) return false;
        const auto bounds = usableBounds(window.bounds);
        return bounds && isLargeEnough(window, *bounds);
    });
    if (!record) return std::nullopt;
    // A window whose process cannot be found (a remote client, a server without the means to
    // tell) is still the window the user works in; it takes part as process 0, by its number.
    return WindowInfo{record->id,
                      validText(record->applicationName).value_or(""),
                      validText(record->title).value_or(""),
                      *usableBounds(record->bounds),
                      record->processId.value_or(0),
                      record->applicationId,
                      layerOf(*record),
                      true};
}

std::optional<std::string_view> WindowService::refusal(const WindowRecord& window,
                                                       std::int32_t ownProcessId) {
    if (window.processId && *window.processId == ownProcessId) return "Halterby's own window";
    switch (window.kind) {
        case WindowKind::desktop: return "the desktop";
        case WindowKind::dock: return "a panel";
        case WindowKind::notification: return "a notification";
        case WindowKind::menu: return "a menu";
        case WindowKind::tooltip: return "a tooltip";
        case WindowKind::dragIcon: return "an icon being dragged";
        default: break;
    }
    const auto bounds = usableBounds(window.bounds);
    if (!bounds) return "a window without a place on screen";
    if (!isLargeEnough(window, *bounds)) return "a helper window smaller than 200×150";
    return std::nullopt;
}

std::optional<std::string_view> WindowService::frontmostRefusal() const {
    const std::int32_t ownPid = source_.ownProcessId();
    // The desktop, panels and Halterby's own windows are always there, and never what the user
    // has just brought to the front.
    const auto record = source_.firstWindow([ownPid](const WindowRecord& window) {
        return window.isOnScreen && window.kind != WindowKind::desktop && window.kind != WindowKind::dock &&
               !(window.processId && *window.processId == ownPid);
    });
    if (!record) return std::nullopt;
    return refusal(*record, ownPid);
}

std::optional<std::string_view> WindowService::refusal(std::uint32_t windowID) const {
    const auto window = source_.readWindow(windowID);
    if (!window) return std::nullopt;
    return refusal(*window, source_.ownProcessId());
}

std::optional<Rect> WindowService::currentBounds(std::uint32_t windowID) const {
    const auto bounds = source_.readPlace(windowID);
    if (!bounds) return std::nullopt;
    return usableBounds(bounds);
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
