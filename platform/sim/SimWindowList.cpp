#include "platform/sim/SimWindowList.h"

namespace halterby::sim {

RectDescription SimWindowList::describe(const Rect& rect) {
    return {{{"X", rect.x}, {"Y", rect.y}, {"Width", rect.width}, {"Height", rect.height}}};
}

WindowListRecord SimWindowList::record(const Window& window) {
    WindowListRecord r;
    r.layer = window.layer;
    r.number = std::int64_t{window.number};
    r.ownerName = window.ownerName;
    r.name = window.title;
    r.ownerPID = std::int64_t{window.pid};
    r.bounds = describe(window.bounds);
    r.isOnScreen = window.isOnScreen;
    return r;
}

std::optional<std::vector<WindowListRecord>> SimWindowList::windowList(WindowListOption option,
                                                                       std::uint32_t relativeToWindow) {
    queries.push_back(option);
    if (!listAvailable) return std::nullopt;
    std::vector<WindowListRecord> out;
    for (const WindowListRecord& r : windows) {
        switch (option) {
            case WindowListOption::allWindows: out.push_back(r); break;
            case WindowListOption::onScreenOnly:
                if (r.isOnScreen != WindowListValue{false}) out.push_back(r);
                break;
            case WindowListOption::includingWindow:
                if (r.number == WindowListValue{std::int64_t{relativeToWindow}}) out.push_back(r);
                break;
        }
    }
    return out;
}

std::optional<std::string> SimWindowList::bundleIdentifier(std::int32_t pid) {
    bundleLookups.push_back(pid);
    const auto found = bundleIdentifiers.find(pid);
    if (found == bundleIdentifiers.end()) return std::nullopt;
    return found->second;
}

}  // namespace halterby::sim
