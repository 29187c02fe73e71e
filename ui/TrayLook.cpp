/*
 * Turns four flags into a tray state with its symbol and label, and a state plus the desktop's
 * appearance into a picture path.
 */
#include "ui/TrayLook.h"

namespace halterby::ui {

TrayLook trayLook(bool isTapInstalled, bool isPanicReleased, bool isConfining, bool isArmed) {
    if (!isTapInstalled) {
        return {TrayState::notPermitted, "exclamationmark.triangle.fill",
                "Halterby: Accessibility not granted"};
    }
    // The order of the tests is the priority: armed and panic-released together give
    // panicReleased.
    if (isPanicReleased)
        return {TrayState::panicReleased, "exclamationmark.lock", "Halterby: panic-released"};
    // Asked before isArmed, so standby means armed but not confining.
    if (isConfining) return {TrayState::locked, "lock.fill", "Halterby: locked"};
    if (isArmed) return {TrayState::standby, "lock.open", "Halterby: armed (standby)"};
    return {TrayState::off, "lock.slash", "Halterby: off"};
}

std::string_view stateName(TrayState state) {
    switch (state) {
        case TrayState::notPermitted: return "not-permitted";
        case TrayState::panicReleased: return "panic-released";
        case TrayState::locked: return "locked";
        case TrayState::standby: return "standby";
        case TrayState::off: return "off";
    }
    // Reached only by a value outside the enumerators.
    return "off";
}

std::string trayIconPath(TrayState state, std::optional<Appearance> appearance) {
    // An absent appearance is not equal to dark, so standby then gives
    // ":/tray/halterby-standby-light.svg".
    const std::string_view variant = appearance == Appearance::dark ? "dark" : "light";
    return ":/tray/halterby-" + std::string(stateName(state)) + "-" + std::string(variant) + ".svg";
}

}  // namespace halterby::ui
