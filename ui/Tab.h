#pragma once

// The main window's sections, in sidebar order.

#include <array>
#include <cstdint>
#include <string_view>

namespace halterby::ui {

enum class Tab : std::uint8_t { home, profiles, hotkeys, appearance, general, permissions, about };

inline constexpr std::array<Tab, 7> allTabs = {Tab::home,    Tab::profiles,    Tab::hotkeys, Tab::appearance,
                                               Tab::general, Tab::permissions, Tab::about};

/// The sidebar title, e.g. "Home".
[[nodiscard]] std::string_view tabTitle(Tab tab);
/// The sidebar icon's symbol name, e.g. "house".
[[nodiscard]] std::string_view tabIconName(Tab tab);
/// The case name, the tab's identity ("home").
[[nodiscard]] std::string_view tabName(Tab tab);

}  // namespace halterby::ui
