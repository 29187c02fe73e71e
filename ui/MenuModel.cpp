/*
 * Turns a snapshot of the state into the complete list of tray menu items, without keeping
 * anything between calls. The small helpers each make one kind of item, and trayMenu() puts them
 * in order. An item carries its command as data, plus a mode or profile id where the command needs
 * one, so whoever shows the menu can act on a choice without looking at its text.
 */
#include "ui/MenuModel.h"

namespace halterby::ui {

namespace {

MenuItem separator() {
    MenuItem item;
    item.kind = MenuItem::Kind::separator;
    return item;
}

// The kind is not set because a new MenuItem is already an enabled button.
MenuItem button(std::string text, MenuCommand command, std::string shortcut = {}) {
    MenuItem item;
    item.text = std::move(text);
    item.command = command;
    item.shortcut = std::move(shortcut);
    return item;
}

/// Text that cannot be chosen; shown dimmed.
MenuItem inactiveText(std::string text) {
    MenuItem item;
    item.kind = MenuItem::Kind::text;
    item.text = std::move(text);
    item.isEnabled = false;
    return item;
}

}  // namespace

std::vector<MenuItem> trayMenu(const MenuInputs& inputs) {
    std::vector<MenuItem> items;
    MenuItem status = inactiveText(inputs.engagementStatus);
    // The status line stands out although it is disabled like other inactive text.
    status.isEmphasized = true;
    items.push_back(std::move(status));
    items.push_back(separator());
    // Only the label depends on isArmed; the command is the same toggle either way.
    items.push_back(
        button(inputs.isArmed ? "Release cursor" : "Lock cursor", MenuCommand::toggleLock, "Return"));
    items.push_back(button("Panic release", MenuCommand::panicRelease));
    items.push_back(separator());

    MenuItem modes;
    modes.kind = MenuItem::Kind::submenu;
    modes.text = "Mode";
    for (const ConfinementMode mode : allConfinementModes) {
        MenuItem entry = button(std::string(displayTitle(mode)), MenuCommand::chooseMode);
        entry.iconName = std::string(iconName(mode));
        entry.mode = mode;
        // The current mode cannot be chosen again; there is no check mark.
        entry.isEnabled = mode != inputs.currentMode;
        modes.children.push_back(std::move(entry));
    }
    items.push_back(std::move(modes));
    items.push_back(button("Pick window\u2026", MenuCommand::pickWindow));
    items.push_back(button("Draw region\u2026", MenuCommand::drawRegion));
    items.push_back(separator());

    if (inputs.profiles.empty()) {
        items.push_back(inactiveText("No profiles"));
    } else {
        MenuItem profiles;
        profiles.kind = MenuItem::Kind::submenu;
        profiles.text = "Profiles";
        for (const MenuProfile& profile : inputs.profiles) {
            MenuItem entry = button(profile.name, MenuCommand::applyProfile);
            // The id tells the profiles apart, so two with the same name still lead to different
            // choices.
            entry.profileId = profile.id;
            profiles.children.push_back(std::move(entry));
        }
        items.push_back(std::move(profiles));
    }
    items.push_back(separator());
    items.push_back(button("Open Halterby\u2026", MenuCommand::openMainWindow));
    items.push_back(button("Quit Halterby", MenuCommand::quit, "Ctrl+Q"));
    return items;
}

}  // namespace halterby::ui
