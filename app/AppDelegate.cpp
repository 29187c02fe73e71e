#include "app/AppDelegate.h"

namespace halterby::app {

void AppDelegate::applicationDidFinishLaunching() {
    appState.bootstrap();
    if (onLaunchWiring) onLaunchWiring();
    openMainObserver_ = appNotifications_.addObserver(AppNotification::openMain, [this] {
        log_.main.info("Main window requested");
        if (onActivate) onActivate();
    });
    windowPickerObserver_ =
        appNotifications_.addObserver(AppNotification::openWindowPicker, [this] { openWindowPicker(); });
    regionPickerObserver_ =
        appNotifications_.addObserver(AppNotification::startRegionPicker, [this] { startRegionPicker(); });
}

void AppDelegate::openWindowPicker() {
    log_.main.info("Window picker requested");
    if (onOpenWindowPicker) onOpenWindowPicker();
}

void AppDelegate::startRegionPicker() {
    log_.main.info("Region picker requested");
    if (onStartRegionPicker) onStartRegionPicker();
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    if (!hasVisibleWindows) appNotifications_.post(AppNotification::openMain);
    return true;
}

void AppDelegate::applicationWillTerminate() {
    if (hasTerminated_) return;
    hasTerminated_ = true;
    appState.shutdown();
}

void AppDelegate::applicationWillTerminateWithTheSession() {
    if (hasTerminated_) return;
    hasTerminated_ = true;
    // Straight to the tap rather than through disarm(): a compositor that outlives the display
    // connection would otherwise keep the pointer, and announcing the release would redraw
    // the tray menu with what exit() has freed.
    tap_.stopConfining();
    appState.settingsStore.saveNow();
}

}  // namespace halterby::app
