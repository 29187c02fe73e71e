#pragma once

// A whole simulated desktop: one of every simulated port, wired into the AppPorts that
// AppState takes, plus helpers that play what a user does.

#include <string>
#include <vector>

#include "core/AppState.h"
#include "platform/sim/SimAppearance.h"
#include "platform/sim/SimApplicationIcon.h"
#include "platform/sim/SimDisplays.h"
#include "platform/sim/SimEventTap.h"
#include "platform/sim/SimFrontmostApplication.h"
#include "platform/sim/SimHotkeyRegistrar.h"
#include "platform/sim/SimInstalledApplications.h"
#include "platform/sim/SimKeyboardLayout.h"
#include "platform/sim/SimLogSink.h"
#include "platform/sim/SimLoginItemRegistry.h"
#include "platform/sim/SimMainQueue.h"
#include "platform/sim/SimNotificationCenter.h"
#include "platform/sim/SimPermissions.h"
#include "platform/sim/SimResourceImages.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/SimSoundPlayer.h"
#include "platform/sim/SimUserDefaults.h"
#include "platform/sim/SimUserNotifications.h"
#include "platform/sim/SimWindowCapture.h"
#include "platform/sim/SimWindowList.h"

namespace halterby::sim {

struct SimDesktop {
    SimMainQueue queue;
    SimLogSink logSink;
    Log log{logSink};
    SimUserDefaults userDefaults;
    SimPermissions permissions;
    SimWindowList windowList;
    SimDisplays displays;
    SimScreens screens{"1920x1080+0+0"};
    SimWindowCapture windowCapture{queue};
    SimFrontmostApplication frontmost;
    SimNotificationCenter workspace;
    SimNotificationCenter systemWide;
    SimHotkeyRegistrar hotkeys;
    SimKeyboardLayout keyboard = SimKeyboardLayout::usQwerty();
    SimEventTap tap;
    SimLoginItemRegistry loginItems;
    SimUserNotifications userNotifications;
    SimSoundPlayer sounds;
    SimResourceImages resources;
    SimAppearance appearance;
    SimApplicationIcon icon;
    AppNotifications appNotifications;
    /// Not one of AppState's ports: the interface offers them to pick from.
    SimInstalledApplications applications;

    SimDesktop() { permissions.accessibility = true; }

    [[nodiscard]] AppPorts ports() {
        return AppPorts{queue,      log,           userDefaults,    permissions,       windowList, displays,
                        screens,    windowCapture, frontmost,       workspace,         systemWide, hotkeys,
                        keyboard,   tap,           loginItems,      userNotifications, sounds,     resources,
                        appearance, icon,          appNotifications};
    }

    /// Opens a window at the front of the stack; `applicationId` names its application.
    void openWindow(SimWindowList::Window window, std::optional<std::string> applicationId = {}) {
        if (applicationId) window.applicationId = std::move(applicationId);
        windowList.windows.insert(windowList.windows.begin(), SimWindowList::record(window));
    }
    void closeWindow(std::uint32_t number) {
        std::erase_if(windowList.windows, [&](const WindowRecord& r) { return r.id == number; });
    }
    /// Brings the window to the front and makes its application frontmost, telling the
    /// workspace, as activating it would.
    void activate(std::uint32_t number) {
        auto found = std::find_if(windowList.windows.begin(), windowList.windows.end(),
                                  [&](const WindowRecord& r) { return r.id == number; });
        if (found == windowList.windows.end()) return;
        frontmost.current = RunningApplication{found->processId.value_or(0), found->applicationId};
        std::rotate(windowList.windows.begin(), found, found + 1);
        workspace.post(SystemEvent::applicationActivated);
        queue.runPending();
    }
    /// Presses a registered hotkey and lets the queue run its handler.
    void pressHotkey(const Hotkey& hotkey) {
        hotkeys.press(hotkey.keyCode, hotkey.modifiers);
        queue.runPending();
    }
};

}  // namespace halterby::sim
