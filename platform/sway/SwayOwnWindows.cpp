#include "platform/sway/SwayOwnWindows.h"

#include "platform/RegionPickerDesktop.h"

namespace halterby::sway {

SwayOwnWindows::SwayOwnWindows(SwayConnection& connection, std::int32_t ownProcessId) {
    connection.runCommand(rules(ownProcessId));
}

std::string SwayOwnWindows::rules(std::int32_t ownProcessId) {
    // The picker's title holds no character a regular expression reads as an operator. sway runs
    // a rule when a window appears and again when its title changes.
    const std::string process = "pid=" + std::to_string(ownProcessId);
    const std::string picker = regionPickerWindowTitle;
    return "for_window [" + process + " title=\"^(?!" + picker + "$)\"] floating enable; for_window [" +
           process + " title=\"^" + picker + "$\"] fullscreen enable global";
}

}  // namespace halterby::sway
