#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ScreenSource.h"

namespace halterby::sim {

/// Monitors described the way X lays them out, e.g. "1920x1080+0+0,1280x1024+1920+0": each
/// WxH+X+Y is in root-window pixels, the first is primary. Frames are reported in global space.
class SimScreens final : public ScreenSource {
public:
    SimScreens() = default;
    explicit SimScreens(std::string_view layout) { setLayout(layout); }

    /// Replaces the monitors; display ids are 1, 2, … in order and names "SIM-1", "SIM-2", ….
    /// Throws on a malformed layout.
    void setLayout(std::string_view layout);
    /// Replaces the screens with these, as given (global space, the primary first).
    void setScreens(std::vector<ScreenInfo> screens) { screens_ = std::move(screens); }
    /// Tells where the screen at `index` is plugged in.
    void setConnector(std::size_t index, std::string connector) {
        screens_.at(index).connector = std::move(connector);
    }
    /// Renames the screen at `index` into screens().
    void setLocalizedName(std::size_t index, std::string name) {
        screens_.at(index).localizedName = std::move(name);
    }

    [[nodiscard]] std::vector<ScreenInfo> screens() const override { return screens_; }
    [[nodiscard]] std::optional<ScreenInfo> mainScreen() const override;

    /// Index into screens() of the main screen; nullopt means there is none.
    std::optional<std::size_t> mainIndex = 0;

private:
    std::vector<ScreenInfo> screens_;
};

}  // namespace halterby::sim
