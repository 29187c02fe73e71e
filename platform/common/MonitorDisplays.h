#pragma once

// Screens and displays read from a compositor's list of monitors (sway's outputs, GNOME Shell's
// monitors). Global space puts the primary monitor's top-left corner at (0, 0), wherever the
// compositor has it.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/DisplaySource.h"
#include "platform/GeometryTypes.h"
#include "platform/ScreenSource.h"

namespace halterby {

struct ListedMonitor {
    std::uint32_t display = 0;  // the display id; never 0, which means none elsewhere
    Rect rect;                  // in the compositor's coordinates
    std::string label;          // the name the user knows it by
    std::string connector;      // where it is plugged in, when known
};

class MonitorDisplays : public ScreenSource, public DisplaySource {
public:
    [[nodiscard]] std::vector<ScreenInfo> screens() const override {
        const auto all = listedMonitors();
        std::vector<ScreenInfo> screens;
        screens.reserve(all.size());
        for (const auto& monitor : all)
            screens.push_back(ScreenInfo{.frame = inGlobal(monitor.rect, all),
                                         .displayId = monitor.display,
                                         .localizedName = monitor.label,
                                         .connector = monitor.connector});
        return screens;
    }

    /// The primary monitor's screen.
    [[nodiscard]] std::optional<ScreenInfo> mainScreen() const override {
        auto all = screens();
        if (all.empty()) return std::nullopt;
        return all.front();
    }

    /// Fails (error 1) only when the compositor is gone.
    [[nodiscard]] DisplayListResult onlineDisplayList(std::span<std::uint32_t> displays) override {
        const auto all = listedMonitors();
        if (isGone()) return {1, 0};
        if (displays.empty()) return {0, static_cast<std::uint32_t>(all.size())};
        const std::size_t written = std::min(all.size(), displays.size());
        for (std::size_t i = 0; i < written; ++i) displays[i] = all[i].display;
        return {0, static_cast<std::uint32_t>(written)};
    }

    [[nodiscard]] Rect displayBounds(std::uint32_t display) override {
        const auto all = listedMonitors();
        const auto found = std::find_if(all.begin(), all.end(),
                                        [display](const ListedMonitor& m) { return m.display == display; });
        return found != all.end() ? inGlobal(found->rect, all) : Rect{};
    }

protected:
    /// The monitors now, the primary first; empty when the compositor cannot be asked.
    [[nodiscard]] virtual std::vector<ListedMonitor> listedMonitors() const = 0;
    /// True once the compositor is gone for good.
    [[nodiscard]] virtual bool isGone() const = 0;

private:
    static Rect inGlobal(const Rect& r, const std::vector<ListedMonitor>& all) {
        const Rect& primary = all.front().rect;
        return {r.x - primary.x, r.y - primary.y, r.width, r.height};
    }
};

}  // namespace halterby
