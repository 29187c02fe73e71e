#include "core/AppState.h"

#include <algorithm>

#include "platform/common/UnicodeText.h"

namespace halterby {

namespace {

// What each hotkey does, as the end of "choose another combination to …".
std::string_view purposeOf(HotkeyManager::Role role) {
    switch (role) {
        case HotkeyManager::Role::toggle: return "lock and release the pointer";
        case HotkeyManager::Role::pickWindow: return "pick a window";
        case HotkeyManager::Role::panic: return "release the pointer at once";
    }
    // Reached only by a value outside the enumeration; the empty text keeps the function from
    // running off its end.
    return "";
}

// The setting a hotkey is registered from.
Hotkey Settings::*hotkeyField(HotkeyManager::Role role) {
    switch (role) {
        case HotkeyManager::Role::toggle: return &Settings::toggleHotkey;
        case HotkeyManager::Role::pickWindow: return &Settings::pickWindowHotkey;
        case HotkeyManager::Role::panic: return &Settings::panicHotkey;
    }
    return &Settings::toggleHotkey;
}

}  // namespace

AppState::AppState(const AppPorts& ports)
    : settingsStore(ports.userDefaults, ports.queue, ports.log),
      permissions(ports.permissions, ports.queue),
      windowService(ports.windowList),
      displayService(ports.displays, ports.screens),
      thumbnailService(ports.windowCapture),
      focusMonitor(windowService, ports.frontmostApplication, ports.workspaceNotifications, ports.queue),
      hotkeyManager(ports.hotkeyRegistrar, ports.queue, ports.keyboardLayout, ports.log),
      profileStore(settingsStore),
      engine(ports.eventTap, ports.log),
      launchAtLogin(ports.loginItems),
      soundNotification(ports.userNotifications, ports.sounds, ports.queue),
      screenSaverMonitor(ports.systemNotifications, ports.workspaceNotifications, ports.queue),
      appIconAppearance(ports.resourceImages, ports.appearance, ports.applicationIcon, ports.queue,
                        ports.log),
      log_(ports.log),
      queue_(ports.queue),
      screens_(ports.screens),
      appNotifications_(ports.appNotifications),
      currentTarget_(settingsStore.settings().lastTarget) {
    hotkeyManager.installHandler();
    hotkeyManager.onRefused =
        lifetime_.guard([this](const HotkeyManager::Refusal& refusal) { tellHotkeyTaken(refusal); });
}

void AppState::standDown() {
    engine.disengage();
    overlayRect = std::nullopt;
    clickShieldRect = std::nullopt;
    clickShieldSuspendedUntilTargetFocus = false;
    heldActiveWindow = std::nullopt;
}

void AppState::setStatus(std::string_view text) {
    // A recompute often ends where the last one did; comparing first leaves the observable
    // untouched in that case.
    if (engagementStatus.get() != text) engagementStatus.set(std::string(text));
}

void AppState::pushSettingsIntoEngine() {
    // Runs at the start of each recompute, before engage(), so a changed inset or release key
    // counts from the next decision on.
    engine.inset = settings().edgeInset;
    engine.setHoldToReleaseMask(eventFlagMask(settings().holdToReleaseModifier));
}

const std::vector<WindowInfo>& AppState::WindowReading::windows() {
    // The optional tells "not read yet" from "read and empty", so an empty list is not asked for
    // again. The returned reference lives only as long as this reading.
    if (!windows_) windows_ = service_.enumerate();
    return *windows_;
}

void AppState::recomputeEngagement(std::string_view reason) {
    // Made anew for each decision: a reading never refreshes itself, so one kept for later would
    // answer with old windows.
    WindowReading windows(windowService);
    recomputeEngagement(reason, windows);
}

void AppState::recomputeEngagement(std::string_view reason, WindowReading& windows) {
    pushSettingsIntoEngine();
    const Settings& s = settings();
    std::optional<std::string> heldActive;
    if (!engine.isTapInstalled.get()) {
        standDown();
        setStatus(status::engineNotRunning);
    } else if (isPanicReleased.get()) {
        standDown();
        setStatus(status::panicReleased);
    } else if (!isArmed.get()) {
        standDown();
        setStatus(status::off);
    } else if (s.pauseWhenScreenSaverActive &&
               (screenSaverMonitor.isScreenSaverActive() || screenSaverMonitor.isScreenLocked())) {
        standDown();
        setStatus(status::paused);
    } else if (const std::optional<Rect> r = resolveTargetRect(windows); !r) {
        standDown();
        if (waitingReason_.empty()) {
            setStatus(status::waiting);
        } else {
            setStatus(std::string(status::waiting) + std::string(status::reasonSeparator) + waitingReason_);
        }
    } else {
        const ConfinementMode mode = currentTarget().mode;
        bool focused = false;
        bool appInFront = false;
        if (mode == ConfinementMode::rectangle || mode == ConfinementMode::display ||
            focusIsOnTarget(windows)) {
            focused = true;
        } else {
            appInFront = targetAppIsFrontmost(windows);
        }

        if (focused || appInFront) {
            clickShieldSuspendedUntilTargetFocus = false;
            clickShieldRect = *r;
        } else {
            clickShieldRect =
                clickShieldSuspendedUntilTargetFocus.get() ? std::nullopt : std::optional<Rect>(*r);
        }

        if (!focused) {
            engine.disengage();
            overlayRect = std::nullopt;
            setStatus(status::standby);
        } else {
            const bool wasConfining = engine.isConfining.get();
            engine.engage(*r);
            overlayRect = *r;
            const std::string summary = lockedSummary();
            setStatus(std::string(status::lockedPrefix) + summary);
            if (mode == ConfinementMode::focusedWindow) heldActive = describeHeldActiveWindow();
            if (!wasConfining) soundNotification.confinementStarted(summary, s.soundOnLock, s.notifyOnLock);
        }
    }
    heldActiveWindow = heldActive;
    log_.recompute(reason, engagementStatus.get());
}

std::optional<std::string> AppState::describeHeldActiveWindow() const {
    // The focus monitor read the front window with its names when it found it; that is the
    // window held, and no second reading of the list is needed.
    const auto id = focusedTrackedWindowID.get();
    const auto& window = focusMonitor.frontmostWindow();
    if (!id || !window || window->id != *id) return std::nullopt;
    if (window->title.empty()) return window->appName;
    if (window->appName.empty()) return window->title;
    return window->appName + " \u2014 " + window->title;
}

void AppState::arm() {
    // A hotkey may come before the news of a window made active just before it has been taken
    // in; the front window is read afresh, so the lock goes where the user is.
    focusMonitor.refresh();
    // Both flags are set before the recompute, as its panic and off branches would otherwise stand
    // down again.
    isPanicReleased = false;
    isArmed = true;
    recomputeEngagement("armed");
}

void AppState::disarm() {
    // The pointer goes free first: whoever hears of the change (the tray, the bus) may take
    // its time, and the user waits for the pointer, not for them.
    standDown();
    isArmed = false;
    setStatus(status::off);
    soundNotification.released(settings().soundOnUnlock, settings().notifyOnUnlock);
}

void AppState::panicRelease() {
    standDown();
    isPanicReleased = true;
    isArmed = false;
    setStatus(status::panicReleased);
    soundNotification.panicReleased(settings().notifyOnUnlock);
}

void AppState::toggle() {
    if (isArmed.get()) {
        disarm();
    } else {
        arm();
    }
}

void AppState::wireHotkeys() {
    using Role = HotkeyManager::Role;
    hotkeyManager.unregisterAll();
    if (areHotkeysSuspended_ || isShutDown_) return;
    hotkeyManager.registerHotkey(Role::toggle, settings().toggleHotkey);
    hotkeyManager.registerHotkey(Role::pickWindow, settings().pickWindowHotkey);
    hotkeyManager.registerHotkey(Role::panic, settings().panicHotkey);
    hotkeyManager.setHandler(Role::toggle, lifetime_.guard([this] { toggle(); }));
    hotkeyManager.setHandler(Role::pickWindow, lifetime_.guard([this] {
        appNotifications_.post(AppNotification::openWindowPicker);
    }));
    hotkeyManager.setHandler(Role::panic, lifetime_.guard([this] { panicRelease(); }));
    // The pointer goes free as soon as the key is heard, not once the turns already waiting
    // (a window list read anew, a picker drawing its tiles) have run; the rest follows then.
    hotkeyManager.setImmediateHandler(Role::panic, lifetime_.guard([this] { engine.disengage(); }));
}

const Hotkey& AppState::hotkey(HotkeyManager::Role role) const {
    return settings().*hotkeyField(role);
}

void AppState::setHotkey(HotkeyManager::Role role, const Hotkey& hotkey) {
    settingsStore.modify([&](Settings& s) { s.*hotkeyField(role) = hotkey; });
    if (!areHotkeysSuspended_) {
        wireHotkeys();
        return;
    }
    // Nothing is grabbed while suspended; a combination cleared meanwhile takes the refusal
    // shown beside it along.
    if (!hotkey.isSet()) hotkeyManager.registerHotkey(role, hotkey);
}

void AppState::suspendHotkeys() {
    if (areHotkeysSuspended_) return;
    areHotkeysSuspended_ = true;
    hotkeyManager.unregisterAll();
}

void AppState::resumeHotkeys() {
    if (!areHotkeysSuspended_) return;
    areHotkeysSuspended_ = false;
    wireHotkeys();
}

void AppState::setEdgeInset(double inset) {
    settingsStore.modify([inset](Settings& s) { s.edgeInset = inset; });
    recomputeEngagement("inset");
}

void AppState::setHoldToReleaseModifier(ModifierKey key) {
    settingsStore.modify([key](Settings& s) { s.holdToReleaseModifier = key; });
    // The engine takes the modifier at the next decision; make that now, not at the next focus
    // change.
    recomputeEngagement("hold-to-release modifier");
}

void AppState::shutdown() {
    if (isShutDown_) return;
    disarm();
    isShutDown_ = true;
    engine.uninstallTap();
    focusMonitor.stop();
    screenSaverMonitor.stop();
    hotkeyManager.unregisterAll();
    settingsStore.stopFollowingChanges();
    settingsStore.saveNow();
}

void AppState::tellHotkeyTaken(const HotkeyManager::Refusal& refusal) {
    // Only a combination another program holds is the user's to act on; without an X server or
    // with a key this keyboard lacks, the log says why.
    if (refusal.status != hotkeyTakenStatus) return;
    // The hotkeys are wired again after every change in the settings; a warning on each would
    // nag about what the user already knows.
    const std::pair told{refusal.role, refusal.hotkey};
    // The role and the combination are compared together. If toggle is refused on one combination,
    // the user is told once; moving toggle to a second taken combination tells them again, while
    // returning to the first stays silent.
    if (std::find(toldTakenHotkeys_.begin(), toldTakenHotkeys_.end(), told) != toldTakenHotkeys_.end())
        return;
    toldTakenHotkeys_.push_back(told);
    soundNotification.hotkeyTaken(refusal.description, purposeOf(refusal.role), refusal.isStillHeard);
}

void AppState::bootstrap() {
    settingsStore.setTroubleHandler(lifetime_.guard([this](const SettingsTrouble& trouble) {
        if (trouble.kind == SettingsTrouble::Kind::notSaved) {
            soundNotification.settingsNotSaved(trouble.detail);
        } else {
            soundNotification.settingsUnreadable(trouble.kind == SettingsTrouble::Kind::partlyUnreadable,
                                                 trouble.detail);
        }
    }));
    settingsStore.onChangedOutside = lifetime_.guard([this](const Settings& before) {
        const Settings& now = settings();
        if (now.toggleHotkey != before.toggleHotkey || now.pickWindowHotkey != before.pickWindowHotkey ||
            now.panicHotkey != before.panicHotkey) {
            wireHotkeys();
        }
        recomputeEngagement("settings changed");
    });
    settingsStore.startFollowingChanges();
    permissions.startMonitoring();
    permissions.onAccessibilityGranted = lifetime_.guard([this] {
        if (isShutDown_) return;
        log_.accessibilityGrantedRetrying();
        const bool installed = engine.installTap();
        log_.tapInstallRetry(installed ? "success" : "failed");
        recomputeEngagement("accessibility granted");
    });
    permissions.onScreenRecordingGranted = lifetime_.guard([this] { thumbnailService.clearCache(); });
    pushSettingsIntoEngine();
    engine.onIntentionalAppSwitch = lifetime_.guard([this] { suspendClickShieldForIntentionalSwitch(); });
    // Without the tap nothing below will ever recompute until the user acts; the status says
    // why at once instead of "Idle".
    if (!engine.installTap()) recomputeEngagement("tap refused");
    screenSaverMonitor.onChange = lifetime_.guard([this] { recomputeEngagement("screensaver changed"); });
    screenSaverMonitor.start();
    placeWatch_ = windowService.watchPlaces(lifetime_.guard([this] { schedulePlaceCheck(); }));
    displayWatch_ = displayService.watchChanges(lifetime_.guard([this] { scheduleMonitorCheck(); }));
    wireHotkeys();
    // The application icon is decoded from its picture; no window shows it before the loop
    // runs, so the hotkeys do not wait for it.
    appIconAppearance.start();
    // The first look at the front application reads the window list and the desktop entries;
    // the hotkeys need neither, and no press is handled before this returns.
    focusMonitor.onChange = lifetime_.guard([this] { handleFocusChange(); });
    focusMonitor.start();
    if (settings().autoStartConfinementOnLaunch) arm();
    soundNotification.requestNotificationAuthorizationIfNeeded();
}

void AppState::schedulePlaceCheck() {
    if (isPlaceCheckPending_) return;
    isPlaceCheckPending_ = true;
    queue_.post(lifetime_.guard([this] {
        // Cleared before the check, so a move reported while the check runs queues another one
        // instead of being swallowed.
        isPlaceCheckPending_ = false;
        followTargetPlace();
    }));
}

void AppState::scheduleMonitorCheck() {
    if (isMonitorCheckPending_) return;
    isMonitorCheckPending_ = true;
    queue_.post(lifetime_.guard([this] {
        isMonitorCheckPending_ = false;
        // A display or a region may have gone, come back, been resized or moved with the
        // primary monitor; the same decision as at any other trigger finds where it is now.
        recomputeEngagement("monitors changed");
    }));
}

std::optional<Rect> AppState::movedRegion(const SavedRect& saved) const {
    if (!saved.displayUUID || !saved.displayOrigin) return saved.rect();
    const auto display = displayService.resolve(*saved.displayUUID);
    if (!display) return std::nullopt;
    return saved.rect(display->boundsCG.origin());
}

std::optional<Rect> AppState::placeRegion(const SavedRect& saved) {
    const auto moved = movedRegion(saved);
    if (!moved) {
        waitingReason_ = status::regionMonitorNotConnected;
        return std::nullopt;
    }
    const Rect region = *moved;
    // What no monitor shows cannot be reached or seen: the server would pin the pointer to the
    // edge of the screen.
    std::optional<Rect> shown;
    for (const ScreenInfo& screen : screens_.screens()) {
        const Rect part = intersection(screen.frame, region);
        if (part.isEmpty()) continue;
        if (!shown) {
            shown = part;
            continue;
        }
        const double left = std::min(shown->x, part.x);
        const double top = std::min(shown->y, part.y);
        shown = Rect{left, top, std::max(shown->maxX(), part.maxX()) - left,
                     std::max(shown->maxY(), part.maxY()) - top};
    }
    if (!shown) waitingReason_ = status::regionNotShown;
    return shown;
}

std::string AppState::lockedSummary() const {
    const ConfinementTarget& target = currentTarget();
    if (target.mode == ConfinementMode::rectangle && target.rectangle) {
        // Where the region lies now, which a change of primary monitor moves in global space.
        ConfinementTarget placed = target;
        if (const auto moved = movedRegion(*target.rectangle)) placed.rectangle = SavedRect::from(*moved, {});
        return placed.summary();
    }
    if (target.mode != ConfinementMode::display || !target.displayUUID) return target.summary();
    const auto display = displayService.resolve(*target.displayUUID);
    if (!display) return target.summary();
    return target.summary() + std::string(status::reasonSeparator) + display->name;
}

void AppState::followTargetPlace() {
    // A window target's rectangle is wherever the window is now. Waiting for the next focus
    // change would leave the barriers and the border behind a window being dragged.
    const std::optional<Rect> held = clickShieldRect.get() ? clickShieldRect.get() : overlayRect.get();
    // Neither rectangle is set while stood down, or while the shield is suspended with the target
    // out of focus; then there is nothing to move.
    if (!held) return;
    std::optional<std::uint32_t> window;
    // The identifiers were stored when the last decision resolved the target. Drawn regions and
    // displays have no window to follow.
    switch (currentTarget().mode) {
        case ConfinementMode::window: window = trackedWindowID.get(); break;
        case ConfinementMode::focusedWindow: window = focusedTrackedWindowID.get(); break;
        case ConfinementMode::rectangle:
        case ConfinementMode::display: return;
    }
    if (!window) return;
    const std::optional<Rect> now = windowService.currentBounds(*window);
    if (now == held) return;
    if (!now) {
        // Without bounds there is nowhere to move to, so a full decision takes over; it may match
        // another window or fall back to waiting.
        recomputeEngagement("target window gone");
        return;
    }
    // Only the place changed: focus, the match and the settings are as the last decision found
    // them. A drag reports dozens of moves a second, so this neither reads the whole list again
    // nor logs each step.
    if (overlayRect.get()) {
        // overlayRect is set only while the engine is engaged, so the barriers move only then. In
        // standby just the shield below follows the window, and the pointer stays free.
        engine.engage(*now);
        overlayRect = *now;
    }
    if (clickShieldRect.get()) clickShieldRect = *now;
}

void AppState::setCurrentTarget(ConfinementTarget target) {
    WindowReading windows(windowService);
    setCurrentTarget(std::move(target), windows);
}

void AppState::setCurrentTarget(ConfinementTarget target, WindowReading& windows) {
    // Copied here and moved into the settings on the next line, so the order of the two matters.
    // The recompute comes last because it reads currentTarget().
    currentTarget_ = target;
    settingsStore.modify([&](Settings& s) { s.lastTarget = std::move(target); });
    recomputeEngagement("target changed", windows);
}

std::optional<WindowInfo> AppState::matchTargetWindow(bool track, WindowReading& windows) {
    const auto& selection = currentTarget().windowSelection;
    if (!selection) return std::nullopt;
    auto match = WindowService::resolve(*selection, windows.windows());
    // A miss leaves the previous trackedWindowID standing. Callers that only ask a question pass
    // false for track, so that asking changes no observable state.
    if (match && track) trackedWindowID = match->id;
    return match;
}

std::optional<Rect> AppState::resolveTargetRect() {
    WindowReading windows(windowService);
    return resolveTargetRect(windows);
}

std::optional<Rect> AppState::resolveTargetRect(WindowReading& windows) {
    waitingReason_.clear();
    const ConfinementTarget& target = currentTarget();
    switch (target.mode) {
        case ConfinementMode::window: {
            const auto match = matchTargetWindow(true, windows);
            if (!match) return std::nullopt;
            // The window may have moved since it was listed; the lock, the border and the
            // shield go where it is now.
            return windowService.currentBounds(match->id).value_or(match->bounds);
        }
        case ConfinementMode::focusedWindow: {
            const auto front = focusMonitor.frontmostWindowID.get();
            if (!front) {
                if (const auto why = windowService.frontmostRefusal()) {
                    waitingReason_ = std::string(status::frontWindowRefusedPrefix) + std::string(*why);
                }
                return std::nullopt;
            }
            focusedTrackedWindowID = *front;
            return windowService.currentBounds(*front);
        }
        case ConfinementMode::rectangle:
            if (!target.rectangle) return std::nullopt;
            return placeRegion(*target.rectangle);
        case ConfinementMode::display: {
            if (!target.displayUUID) return std::nullopt;
            const auto display = displayService.resolve(*target.displayUUID);
            if (!display || display->boundsCG.isEmpty()) {
                waitingReason_ = status::displayNotConnected;
                return std::nullopt;
            }
            return display->boundsCG;
        }
    }
    return std::nullopt;
}

bool AppState::focusIsOnTarget() {
    WindowReading windows(windowService);
    return focusIsOnTarget(windows);
}

bool AppState::focusIsOnTarget(WindowReading& windows) {
    switch (currentTarget().mode) {
        case ConfinementMode::rectangle:
        case ConfinementMode::display: return true;
        case ConfinementMode::focusedWindow: return focusMonitor.frontmostWindowID.get().has_value();
        case ConfinementMode::window: {
            const auto match = matchTargetWindow(true, windows);
            if (!match) return false;
            const auto pid = focusMonitor.frontmostPID.get();
            const auto windowID = focusMonitor.frontmostWindowID.get();
            // Both the process and the window must agree, and an unknown front process or window
            // counts as not focused. Another window of the same process fails here and is left to
            // targetAppIsFrontmost().
            return pid && *pid == match->pid && windowID && *windowID == match->id;
        }
    }
    return false;
}

bool AppState::targetAppIsFrontmost() {
    WindowReading windows(windowService);
    return targetAppIsFrontmost(windows);
}

bool AppState::targetAppIsFrontmost(WindowReading& windows) {
    switch (currentTarget().mode) {
        case ConfinementMode::rectangle:
        case ConfinementMode::display: return true;
        case ConfinementMode::focusedWindow: return focusMonitor.frontmostWindowID.get().has_value();
        case ConfinementMode::window: {
            const auto match = matchTargetWindow(false, windows);
            if (!match) return false;
            const auto pid = focusMonitor.frontmostPID.get();
            // Process 0 is a window whose process is unknown; two such windows share nothing.
            if (pid && *pid != 0 && *pid == match->pid) return true;
            // windowSelection is certain to be set, as matchTargetWindow() gives no match without
            // it. Comparing bundles catches an application with several processes: a target in
            // process 42 and a front window in process 57 still count as one application when both
            // carry the same identifier.
            const auto& savedBundle = currentTarget().windowSelection->bundleIdentifier;
            const auto& frontBundle = focusMonitor.frontmostBundleID.get();
            return savedBundle && frontBundle && *savedBundle == *frontBundle;
        }
    }
    return false;
}

void AppState::handleFocusChange() {
    // The profile's choice and the decisions after it are made on one reading of the list.
    WindowReading windows(windowService);
    if (const auto& bundle = focusMonitor.frontmostBundleID.get()) {
        if (const auto profile = profileStore.profile(*bundle)) {
            ConfinementTarget target = profile->toTarget(windows.windows());
            if (!(target == currentTarget())) {
                // Copies: the assignment recomputes, and the monitor's fields are read again there.
                const std::string bundleCopy = *bundle;
                setCurrentTarget(std::move(target), windows);
                log_.profileAutoApplied(profile->name, bundleCopy);
            }
            isArmed = true;
            isPanicReleased = false;
        }
    }
    // The shield is there so that a stray click cannot take the focus from the target. The
    // focus went elsewhere all the same (a program starting, a dialog, a window manager's
    // key): shielding now would only swallow the clicks meant for the window in front, which
    // then looks frozen. As after the app-switch keys, the shield returns with the target.
    clickShieldSuspendedUntilTargetFocus = true;
    recomputeEngagement("focus changed", windows);
}

void AppState::suspendClickShieldForIntentionalSwitch() {
    // Only the shield is taken down here; the engine and the overlay wait for the next decision.
    // The flag is what stops that decision from raising the shield again while a different
    // application is in front.
    clickShieldSuspendedUntilTargetFocus = true;
    clickShieldRect = std::nullopt;
}

void AppState::setRectangleTarget(const Rect& rect) {
    const Rect drawn{rect.x, rect.y, std::fabs(rect.width), std::fabs(rect.height)};
    std::optional<std::string> uuid;
    std::optional<Point> displayOrigin;
    if (const auto screen = Geometry(screens_).screenContainingCGRect(drawn);
        screen && screen->displayId != 0) {
        uuid = displayService.uuid(screen->displayId);
        if (const auto display = displayService.resolve(*uuid)) displayOrigin = display->boundsCG.origin();
    }
    ConfinementTarget target = currentTarget();
    target.mode = ConfinementMode::rectangle;
    target.rectangle = SavedRect::from(drawn, uuid, displayOrigin);
    setCurrentTarget(std::move(target));
}

void AppState::chooseMode(ConfinementMode mode) {
    ConfinementTarget target = currentTarget();
    target.mode = mode;
    setCurrentTarget(std::move(target));
}

bool AppState::chooseWindow(std::uint32_t windowID) {
    const auto windows = windowService.enumerate();
    const auto window =
        std::find_if(windows.begin(), windows.end(), [&](const WindowInfo& w) { return w.id == windowID; });
    if (window == windows.end()) return false;
    ConfinementTarget target = currentTarget();
    target.mode = ConfinementMode::window;
    target.windowSelection = WindowSelection::from(*window);
    setCurrentTarget(std::move(target));
    trackedWindowID = windowID;
    arm();
    return true;
}

AppState::RegionChoice AppState::chooseRegion(const Rect& rect) {
    // Written as a negated "large enough" so that a width or height that is not a number is
    // refused too. A region of 300 by 10 is too small, while 16 by 16 passes.
    if (!(rect.width >= minimumRegionSide && rect.height >= minimumRegionSide)) return RegionChoice::tooSmall;
    // A region no screen shows would hold the pointer where nobody can see or reach it.
    // Screen frames are in global space already, as the region is.
    const auto screens = screens_.screens();
    // Any overlap with one screen is enough. On a single screen of 1920 by 1080 at the origin, a
    // region 200 wide starting at x 1900 shows 20 of its width and is accepted; one starting at x
    // 2000 is refused.
    const bool shown = std::any_of(screens.begin(), screens.end(), [&](const ScreenInfo& screen) {
        return !intersection(screen.frame, rect).isEmpty();
    });
    if (!shown) return RegionChoice::offScreen;
    setRectangleTarget(rect);
    // Follows the new target, so that arming takes hold of this region and not of the one before
    // it.
    arm();
    return RegionChoice::chosen;
}

AppState::DisplayChoice AppState::chooseDisplay(std::string_view nameOrUuid) {
    const auto displays = displayService.enumerate();
    const auto screens = screens_.screens();
    const auto isUuid = [&](const DisplayInfo& d) { return upperCased(nameOrUuid) == d.uuid; };
    // A monitor goes by the name the desktop shows and by its own, which the user may have given
    // it (xrandr --setmonitor LEFT …) and which differs from its output's.
    const auto isNamed = [&](const DisplayInfo& d) {
        if (sameText(d.name, nameOrUuid)) return true;
        return std::any_of(screens.begin(), screens.end(), [&](const ScreenInfo& screen) {
            return screen.displayId == d.id && !screen.ownName.empty() &&
                   sameText(screen.ownName, nameOrUuid);
        });
    };
    // Where it is plugged in is one monitor's alone, as its UUID is.
    const auto isPluggedIn = [&](const DisplayInfo& d) {
        return !d.connector.empty() && sameText(d.connector, nameOrUuid);
    };
    auto chosen = std::find_if(displays.begin(), displays.end(), isUuid);
    if (chosen == displays.end()) chosen = std::find_if(displays.begin(), displays.end(), isPluggedIn);
    if (chosen == displays.end()) {
        chosen = std::find_if(displays.begin(), displays.end(), isNamed);
        if (chosen == displays.end()) return DisplayChoice::unknown;
        // Two monitors of one model carry one name; only the UUID tells them apart.
        if (std::count_if(displays.begin(), displays.end(), isNamed) > 1) return DisplayChoice::ambiguous;
    }
    ConfinementTarget target = currentTarget();
    target.mode = ConfinementMode::display;
    target.displayUUID = chosen->uuid;
    setCurrentTarget(std::move(target));
    return DisplayChoice::chosen;
}

void AppState::applyProfile(const Profile& profile) {
    const auto windows = windowService.enumerate();
    // Assigned even when it equals the current target, whereas handleFocusChange() skips an equal
    // one.
    setCurrentTarget(profile.toTarget(windows));
    arm();
}

}  // namespace halterby
