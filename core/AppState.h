#pragma once

// The heart of the program: owns every service and the engine for the life of the process,
// holds the state the menu, the windows and the overlays follow, and decides at every trigger
// whether the cursor is to be held (recomputeEngagement).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ConfinementEngine.h"
#include "core/Geometry.h"
#include "model/HotkeyManager.h"
#include "model/LaunchAtLoginService.h"
#include "model/Observable.h"
#include "model/ProfileStore.h"
#include "model/SettingsStore.h"
#include "platform/LifetimeToken.h"
#include "platform/NotificationDispatcher.h"
#include "platform/common/Log.h"
#include "services/AppIconAppearance.h"
#include "services/DisplayService.h"
#include "services/FocusMonitor.h"
#include "services/PermissionsService.h"
#include "services/ScreenSaverMonitor.h"
#include "services/SoundNotificationService.h"
#include "services/WindowService.h"
#include "services/WindowThumbnailService.h"

namespace halterby {

/// The program-wide requests that views post and the application shell answers.
enum class AppNotification {
    openMain,           // present the main window
    openWindowPicker,   // show the window picker
    startRegionPicker,  // start dragging out a region
};
using AppNotifications = EventDispatcher<AppNotification>;

/// Everything AppState needs of the desktop; each must outlive the AppState.
struct AppPorts {
    MainQueue& queue;
    const Log& log;
    UserDefaults& userDefaults;
    SystemPermissions& permissions;
    WindowListSource& windowList;
    DisplaySource& displays;
    const ScreenSource& screens;
    WindowCapture& windowCapture;
    FrontmostApplicationSource& frontmostApplication;
    NotificationCenter& workspaceNotifications;
    NotificationCenter& systemNotifications;
    HotkeyRegistrar& hotkeyRegistrar;
    const KeyboardLayout& keyboardLayout;
    EventTap& eventTap;
    LoginItemRegistry& loginItems;
    UserNotificationCenter& userNotifications;
    SoundPlayer& sounds;
    ResourceImages& resourceImages;
    AppearanceSource& appearance;
    ApplicationIcon& applicationIcon;
    AppNotifications& appNotifications;
};

namespace status {
inline constexpr std::string_view idle = "Idle";
inline constexpr std::string_view engineNotRunning = "Engine not running — Accessibility required";
inline constexpr std::string_view panicReleased = "Released (panic key)";
inline constexpr std::string_view off = "Off";
inline constexpr std::string_view paused = "Paused (screen locked / saver)";
inline constexpr std::string_view waiting = "Waiting on target…";
/// Put between "Waiting on target…" and the reason, where one is known.
inline constexpr std::string_view reasonSeparator = " — ";
inline constexpr std::string_view displayNotConnected = "the display is not connected";
inline constexpr std::string_view regionMonitorNotConnected = "the region's monitor is not connected";
inline constexpr std::string_view regionNotShown = "no monitor shows the region";
/// Followed by why the window in front cannot be locked onto, e.g. "a menu".
inline constexpr std::string_view frontWindowRefusedPrefix = "the window in front is ";
inline constexpr std::string_view standby = "Standby (target not focused)";
inline constexpr std::string_view lockedPrefix = "Locked: ";
}  // namespace status

class AppState {
public:
    /// Creates every service, in order; the settings are loaded here.
    explicit AppState(const AppPorts& ports);
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    /// The start-up sequence: icon follower, permission poll, the tap, the monitors, the hotkeys,
    /// arming on launch if asked, the notification question.
    void bootstrap();
    /// Lock: clears a panic release, arms and recomputes.
    void arm();
    /// Release: disarms and stands down, with the release sound and notification if enabled.
    void disarm();
    /// Release at once and stay released until arm() or a profile arms again.
    void panicRelease();
    /// (Re)registers the three global hotkeys from the settings; while they are suspended, or
    /// once shut down, only lets go of them.
    void wireHotkeys();
    /// The one decision whether to hold the cursor; `reason` goes to the log. It reads the
    /// window list at most once.
    void recomputeEngagement(std::string_view reason);

    /// The target's rectangle in global space, or nothing when it cannot be found.
    [[nodiscard]] std::optional<Rect> resolveTargetRect();
    [[nodiscard]] bool focusIsOnTarget();
    [[nodiscard]] bool targetAppIsFrontmost();
    /// The focus monitor's change callback: profile auto-apply, then a recompute.
    void handleFocusChange();
    /// The app-switch chord was seen: the click shield stays down until the target is in front.
    void suspendClickShieldForIntentionalSwitch();
    /// A region was drawn (global space): it becomes the target, on the display holding most of it.
    void setRectangleTarget(const Rect& rect);
    /// Assigns the target (even an equal one): stores it as the last target, schedules a save and
    /// recomputes with "target changed".
    void setCurrentTarget(ConfinementTarget target);

    // The user's choices, as the menu, the pickers and the D-Bus interface make them.

    /// The lock command: disarm() while armed, else arm().
    void toggle();
    /// Another mode for the target, keeping every mode's own choice (window, region, display).
    void chooseMode(ConfinementMode mode);
    /// A window picked by its number: the listed window becomes the target (its application and
    /// title), it is tracked, and the lock is armed. False, with nothing changed, when no listed
    /// window has that number.
    [[nodiscard]] bool chooseWindow(std::uint32_t windowID);
    /// A drawn region narrower or lower than this is taken for a click and refused.
    static constexpr double minimumRegionSide = 16;
    enum class RegionChoice : std::uint8_t { chosen, tooSmall, offScreen };
    /// A drawn region (global space): it becomes the target and the lock is armed, unless it is
    /// smaller than minimumRegionSide either way or no screen shows any of it.
    RegionChoice chooseRegion(const Rect& rect);
    enum class DisplayChoice : std::uint8_t { chosen, unknown, ambiguous };
    /// The display whose UUID (in any case) or name is `nameOrUuid` becomes the target, in Whole
    /// Display mode. Nothing changes when no display, or more than one by that name, fits.
    DisplayChoice chooseDisplay(std::string_view nameOrUuid);
    /// A profile chosen by hand: its target among the current windows, then arm(), whether or not
    /// it activates by itself.
    void applyProfile(const Profile& profile);
    [[nodiscard]] const ConfinementTarget& currentTarget() const { return currentTarget_.get(); }

    // The settings whose change the program acts on at once: each is stored (saved a moment
    // later) and takes effect before the call returns.

    /// How far inside the target's edges the pointer is held; the lock takes it at once.
    void setEdgeInset(double inset);
    /// The keys that free the pointer while held down; the lock takes them at once.
    void setHoldToReleaseModifier(ModifierKey key);
    /// A hotkey's combination (an empty Hotkey for none): stored, and the three registered again,
    /// so a refusal (a combination another program holds) is reported at once. While the hotkeys
    /// are suspended it is only stored (a cleared one's refusal goes), and registered when they
    /// resume.
    void setHotkey(HotkeyManager::Role role, const Hotkey& hotkey);
    /// Lets go of every global hotkey, the panic one too, until resumeHotkeys(): a combination
    /// being recorded must reach Halterby's window, not its own grab. Settings changed meanwhile
    /// (here or on disk) are registered on resuming.
    void suspendHotkeys();
    /// Registers the hotkeys again after suspendHotkeys(); nothing when they were not suspended.
    void resumeHotkeys();
    [[nodiscard]] bool areHotkeysSuspended() const { return areHotkeysSuspended_; }
    /// The combination stored for a hotkey (empty for none).
    [[nodiscard]] const Hotkey& hotkey(HotkeyManager::Role role) const;
    /// The end of the program: releases the pointer, removes the tap, stops the monitors, lets
    /// go of the hotkeys and writes a pending settings save at once. Runs its steps once, however
    /// often called; nothing grabs or confines again afterwards.
    void shutdown();
    [[nodiscard]] bool isShutDown() const { return isShutDown_; }

    // Owned services, in the order they are created.
    SettingsStore settingsStore;
    PermissionsService permissions;
    WindowService windowService;
    DisplayService displayService;
    WindowThumbnailService thumbnailService;
    FocusMonitor focusMonitor;
    HotkeyManager hotkeyManager;
    ProfileStore profileStore;
    ConfinementEngine engine;
    LaunchAtLoginService launchAtLogin;
    SoundNotificationService soundNotification;
    ScreenSaverMonitor screenSaverMonitor;
    AppIconAppearance appIconAppearance;

    // Observable state: read and followed by everyone, changed only by the operations above.
    template <typename T>
    using State = OwnedObservable<T, AppState>;
    State<bool> isArmed{false};
    State<bool> isPanicReleased{false};
    State<std::optional<std::uint32_t>> trackedWindowID;
    State<std::optional<std::uint32_t>> focusedTrackedWindowID;
    /// While the active window is held (the lock follows whichever is active): that window as
    /// "Application — title", so the user can see which one it is; nullopt otherwise.
    State<std::optional<std::string>> heldActiveWindow;
    State<std::optional<Rect>> overlayRect;
    State<std::optional<Rect>> clickShieldRect;
    State<bool> clickShieldSuspendedUntilTargetFocus{false};
    State<std::string> engagementStatus{std::string(status::idle)};
    /// Subscribe to hear of target changes; assign through setCurrentTarget().
    [[nodiscard]] Subscription subscribeToCurrentTarget(Observable<ConfinementTarget>::Observer observer) {
        return currentTarget_.subscribe(std::move(observer));
    }

private:
    /// The window list as one decision sees it: read at the first question and shared by the
    /// rest, so a recompute and the helpers it calls ask the window server at most once.
    class WindowReading {
    public:
        explicit WindowReading(const WindowService& service) : service_(service) {}
        /// The listed windows (WindowService::enumerate) of this reading.
        [[nodiscard]] const std::vector<WindowInfo>& windows();

    private:
        const WindowService& service_;
        std::optional<std::vector<WindowInfo>> windows_;
    };

    void recomputeEngagement(std::string_view reason, WindowReading& windows);
    void setCurrentTarget(ConfinementTarget target, WindowReading& windows);
    [[nodiscard]] std::optional<Rect> resolveTargetRect(WindowReading& windows);
    [[nodiscard]] bool focusIsOnTarget(WindowReading& windows);
    [[nodiscard]] bool targetAppIsFrontmost(WindowReading& windows);
    [[nodiscard]] std::optional<std::string> describeHeldActiveWindow() const;
    [[nodiscard]] std::optional<WindowInfo> matchTargetWindow(bool track, WindowReading& windows);
    void standDown();
    /// Checks, on a later turn, whether the window the lock is drawn from has moved; several
    /// reports within one turn make one check.
    void schedulePlaceCheck();
    /// Recomputes when the window behind a held rectangle is no longer where it was.
    void followTargetPlace();
    /// Decides again, on a later turn, once the monitors have changed; several reports within
    /// one turn make one decision.
    void scheduleMonitorCheck();
    /// Where a saved region lies now: moved with its display, cut to what the monitors show;
    /// nothing (and the reason why) when no monitor shows any of it.
    [[nodiscard]] std::optional<Rect> placeRegion(const SavedRect& saved);
    /// Where a saved region lies now, moved with its display; nothing when that display is gone.
    [[nodiscard]] std::optional<Rect> movedRegion(const SavedRect& saved) const;
    /// The target's summary as the status and the lock notification give it: a display is
    /// named, a region told where it lies now.
    [[nodiscard]] std::string lockedSummary() const;
    void setStatus(std::string_view text);
    void pushSettingsIntoEngine();
    /// Tells the user, once per start for each role and combination, of a hotkey another
    /// program holds.
    void tellHotkeyTaken(const HotkeyManager::Refusal& refusal);
    [[nodiscard]] const Settings& settings() const { return settingsStore.settings(); }

    const Log& log_;
    MainQueue& queue_;
    const ScreenSource& screens_;
    AppNotifications& appNotifications_;
    Observable<ConfinementTarget> currentTarget_;
    std::vector<std::pair<HotkeyManager::Role, Hotkey>> toldTakenHotkeys_;
    Registration placeWatch_;
    bool isPlaceCheckPending_ = false;
    Registration displayWatch_;
    bool isMonitorCheckPending_ = false;
    // Why the last resolveTargetRect() found nothing, where it knows; empty otherwise.
    std::string waitingReason_;
    bool areHotkeysSuspended_ = false;
    bool isShutDown_ = false;
    LifetimeToken lifetime_;
};

}  // namespace halterby
