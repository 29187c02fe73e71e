/*
 * Joins the screens and the descriptions made from one monitor reading, index by index.
 */
#include "platform/x11/X11Screens.h"

namespace halterby::x11 {

std::vector<ScreenInfo> X11Screens::screens() const {
    const auto monitors = monitors_.read();
    auto screens = screensFromMonitors(monitors);
    auto descriptions = monitors_.describe(monitors);
    // Stops at the shorter of the two lists; a screen past it keeps the names screensFromMonitors
    // gave it.
    for (std::size_t i = 0; i < screens.size() && i < descriptions.size(); ++i) {
        screens[i].localizedName = std::move(descriptions[i].name);
        screens[i].ownName = std::move(descriptions[i].ownName);
    }
    return screens;
}

std::optional<ScreenInfo> X11Screens::mainScreen() const {
    auto all = screens();
    if (all.empty()) return std::nullopt;
    return all.front();
}

}  // namespace halterby::x11
