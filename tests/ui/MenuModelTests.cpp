/*
 * Checks the tray menu as plain data: trayMenu() turns a status text, the armed flag, the current
 * mode and the profiles into a list of MenuItem values, with no widgets involved. The first test
 * fixes the whole list as text; the later ones reach into it by position, so adding or moving an
 * entry shifts the indexes they use. Submenus are checked through their children, which the text
 * form leaves out.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/Profile.h"
#include "ui/MenuModel.h"

namespace halterby::ui {
namespace {

using Kind = MenuItem::Kind;

/// The items as one line each: kind, text, shortcut, and "(off)" for a disabled item.
std::vector<std::string> lines(const std::vector<MenuItem>& items) {
    std::vector<std::string> out;
    for (const MenuItem& item : items) {
        // The kind comes first, then the shortcut in brackets, then the disabled mark. A disabled
        // text item "Idle" without a shortcut becomes "text Idle (off)", and a separator becomes
        // "---" whatever text it carries.
        std::string line;
        switch (item.kind) {
            case Kind::separator: line = "---"; break;
            case Kind::text: line = "text " + item.text; break;
            case Kind::button: line = "button " + item.text; break;
            case Kind::submenu: line = "submenu " + item.text; break;
        }
        if (!item.shortcut.empty()) line += " [" + item.shortcut + "]";
        if (!item.isEnabled) line += " (off)";
        out.push_back(line);
    }
    return out;
}

TEST(TrayMenuModel, ItemsOrderTextsAndShortcuts) {
    // With an empty profile list the menu holds a disabled "No profiles" line where the submenu
    // would stand.
    const auto items = trayMenu({"Idle", false, ConfinementMode::focusedWindow, {}});
    EXPECT_EQ(lines(items), (std::vector<std::string>{
                                "text Idle (off)",
                                "---",
                                "button Lock cursor [Return]",
                                "button Panic release",
                                "---",
                                "submenu Mode",
                                "button Pick window\u2026",
                                "button Draw region\u2026",
                                "---",
                                "text No profiles (off)",
                                "---",
                                "button Open Halterby\u2026",
                                "button Quit Halterby [Ctrl+Q]",
                            }));
    EXPECT_TRUE(items.front().isEmphasized) << "the status line is semibold";
}

TEST(TrayMenuModel, ToggleFollowsArmedNotConfining) {
    // Armed is true while the status says standby, so the button must offer release even though
    // the cursor is not being held. Index 2 is the toggle, after the status line and a separator.
    const auto armed = trayMenu({"Standby (target not focused)", true, ConfinementMode::window, {}});
    EXPECT_EQ(armed[2].text, "Release cursor");
    EXPECT_EQ(armed[2].command, MenuCommand::toggleLock);
    EXPECT_EQ(armed[0].text, "Standby (target not focused)");
}

TEST(TrayMenuModel, ModeSubmenuDisablesOnlyTheCurrentMode) {
    struct Row {
        ConfinementMode current;
        std::vector<bool> enabled;  // window, focusedWindow, rectangle, display
    };
    // Each row switches off exactly the entry of its own mode, so the single false moves one place
    // to the right from row to row.
    for (const Row& row : {Row{ConfinementMode::window, {false, true, true, true}},
                           Row{ConfinementMode::focusedWindow, {true, false, true, true}},
                           Row{ConfinementMode::rectangle, {true, true, false, true}},
                           Row{ConfinementMode::display, {true, true, true, false}}}) {
        const auto items = trayMenu({"Off", false, row.current, {}});
        // Index 5 follows from the full list above: status, separator, toggle, panic release,
        // separator, Mode.
        const MenuItem& modes = items[5];
        ASSERT_EQ(modes.kind, Kind::submenu);
        ASSERT_EQ(modes.children.size(), 4U);
        for (std::size_t i = 0; i < 4; ++i) {
            const MenuItem& entry = modes.children[i];
            // Children must come in the order of allConfinementModes, which is also the order of
            // the enabled flags in each row.
            EXPECT_EQ(entry.mode, allConfinementModes[i]);
            EXPECT_EQ(entry.text, displayTitle(allConfinementModes[i]));
            EXPECT_EQ(entry.iconName, iconName(allConfinementModes[i]));
            EXPECT_EQ(entry.isEnabled, row.enabled[i]) << entry.text << " with " << storedString(row.current);
            EXPECT_TRUE(entry.shortcut.empty());
        }
    }
}

TEST(TrayMenuModel, ProfilesSubmenuInStoredOrderAllEnabled) {
    // Two fresh profiles supply distinct IDs, so swapped entries would show up in the profileId
    // checks.
    const Uuid a = Profile::makeNew().id;
    const Uuid b = Profile::makeNew().id;
    const auto items =
        trayMenu({"Off", false, ConfinementMode::focusedWindow, {{a, "Game"}, {b, "Editor \u2014 big"}}});
    // Index 9 is the place of the "No profiles" line in the first test; with profiles present a
    // submenu takes it over.
    const MenuItem& profiles = items[9];
    ASSERT_EQ(profiles.kind, Kind::submenu);
    EXPECT_EQ(profiles.text, "Profiles");
    ASSERT_EQ(profiles.children.size(), 2U);
    EXPECT_EQ(profiles.children[0].text, "Game");
    EXPECT_EQ(profiles.children[0].profileId, a);
    EXPECT_EQ(profiles.children[1].text, "Editor \u2014 big");
    EXPECT_EQ(profiles.children[1].profileId, b);
    for (const MenuItem& entry : profiles.children) {
        EXPECT_TRUE(entry.isEnabled);
        EXPECT_EQ(entry.command, MenuCommand::applyProfile);
    }
}

}  // namespace
}  // namespace halterby::ui
