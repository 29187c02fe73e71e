/*
 * Gives a Tab's title, icon name and identity by using the enum value as an index into one
 * constant table.
 */
#include "ui/Tab.h"

namespace halterby::ui {

namespace {

struct TabNames {
    std::string_view name;
    std::string_view title;
    std::string_view icon;
};

// Rows must stand in the order of the Tab enumerators: Tab::hotkeys has the value 2 and so reads
// the third row.
constexpr std::array<TabNames, 7> kTabs = {{
    {"home", "Home", "house"},
    {"profiles", "Profiles", "person.crop.rectangle.stack"},
    {"hotkeys", "Hotkeys", "command"},
    {"appearance", "Appearance", "paintbrush"},
    {"general", "General", "gear"},
    {"permissions", "Permissions", "lock.shield"},
    {"about", "About", "info.circle"},
}};

}  // namespace

std::string_view tabTitle(Tab tab) {
    return kTabs[static_cast<std::size_t>(tab)].title;
}
std::string_view tabIconName(Tab tab) {
    return kTabs[static_cast<std::size_t>(tab)].icon;
}
std::string_view tabName(Tab tab) {
    return kTabs[static_cast<std::size_t>(tab)].name;
}

}  // namespace halterby::ui
