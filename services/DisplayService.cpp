/*
 * Joins two sources by display id: the display source gives the online ids, UUIDs and bounds, the
 * screen source the names and connectors. enumerate() builds its records through uuid() and
 * displayName(), and resolve() searches a fresh enumeration.
 */
#include "services/DisplayService.h"

#include <algorithm>

namespace halterby {

std::string DisplayService::uuidText(const DisplayUuid& uuid) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        // Dashes go before bytes 4, 6, 8 and 10. The high half of a byte is written first, so 0x3F
        // becomes "3F".
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(digits[uuid[i] >> 4]);
        text.push_back(digits[uuid[i] & 0x0F]);
    }
    return text;
}

std::string DisplayService::uuid(std::uint32_t displayId) const {
    if (const auto bytes = displays_.displayUuid(displayId)) return uuidText(*bytes);
    return std::to_string(displayId);
}

std::string DisplayService::displayName(std::uint32_t displayId) const {
    if (const auto main = screens_.mainScreen(); main && main->displayId == displayId) {
        // Read again for the name: the main screen may have gone in the meantime.
        const auto current = screens_.mainScreen();
        return current ? current->localizedName : "Main Display";
    }
    for (const ScreenInfo& screen : screens_.screens()) {
        if (screen.displayId == displayId) return screen.localizedName;
    }
    return "Display " + std::to_string(displayId);
}

std::vector<DisplayInfo> DisplayService::enumerate() const {
    // The first call passes no room for ids and serves only to size the buffer of the second.
    const DisplayListResult counted = displays_.onlineDisplayList({});
    if (counted.error != 0 || counted.count == 0) return {};
    std::vector<std::uint32_t> ids(counted.count, 0);
    const DisplayListResult listed = displays_.onlineDisplayList(ids);
    if (listed.error != 0) return {};
    // The displays may change between the two calls: with 2 counted and 1 now listed, the leftover
    // zero id is cut off; with 3 listed, only 2 are kept.
    ids.resize(std::min<std::size_t>(listed.count, ids.size()));

    std::vector<DisplayInfo> result;
    result.reserve(ids.size());
    for (const std::uint32_t id : ids) {
        std::string connector;
        for (const ScreenInfo& screen : screens_.screens()) {
            if (screen.displayId == id && screen.connector != screen.localizedName)
                connector = screen.connector;
        }
        result.push_back({id, uuid(id), displayName(id), displays_.displayBounds(id), std::move(connector)});
    }
    return result;
}

std::optional<DisplayInfo> DisplayService::resolve(std::string_view wanted) const {
    // A display without a UUID is found by its decimal id, since uuid() put that text in the
    // record.
    for (DisplayInfo& display : enumerate()) {
        if (display.uuid == wanted) return std::move(display);
    }
    return std::nullopt;
}

}  // namespace halterby
