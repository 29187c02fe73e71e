#include "platform/x11/X11Screens.h"

namespace halterby::x11 {

std::vector<ScreenInfo> X11Screens::screens() const {
    return screensFromMonitors(monitors_.read());
}

std::optional<ScreenInfo> X11Screens::mainScreen() const {
    auto all = screens();
    if (all.empty()) return std::nullopt;
    return all.front();
}

}  // namespace halterby::x11
