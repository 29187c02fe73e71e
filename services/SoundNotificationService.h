#pragma once

// Audible and visible feedback when the cursor is locked or released: a short named sound and
// a user notification, each switched on or off by the caller's settings.

#include <random>
#include <string>
#include <string_view>

#include "platform/LifetimeToken.h"
#include "platform/MainQueue.h"
#include "platform/SoundPlayer.h"
#include "platform/UserNotificationCenter.h"

namespace halterby {

class SoundNotificationService {
public:
    static constexpr std::string_view notificationTitle = "Halterby";
    /// The kinds of notification: each new one replaces the last of its kind.
    static constexpr std::string_view confinementKind = "confinement";
    static constexpr std::string_view hotkeyKind = "hotkey";
    static constexpr std::string_view lockSound = "Tink";
    static constexpr std::string_view releaseSound = "Pop";

    SoundNotificationService(UserNotificationCenter& notifications, SoundPlayer& sounds, MainQueue& queue)
        : notifications_(notifications), sounds_(sounds), queue_(queue) {}
    SoundNotificationService(const SoundNotificationService&) = delete;
    SoundNotificationService& operator=(const SoundNotificationService&) = delete;

    /// On a later turn of the main loop, asks the user for permission to show notifications,
    /// unless the question was answered before. Returns at once; failures are silent.
    void requestNotificationAuthorizationIfNeeded();
    /// Posts one notification now, whatever the authorization; the desktop decides whether to
    /// show it. Every call gets a fresh identifier, so none replaces another.
    void notify(std::string_view title, std::string_view body, std::string_view kind = {});
    /// Plays a named sound; an unknown name plays nothing.
    void playSound(std::string_view name);

    /// Confinement started: "Tink" when `withSound`, then "Cursor locked to " + the target's
    /// summary when `withNotification`.
    void confinementStarted(std::string_view targetSummary, bool withSound, bool withNotification);
    /// The user released the lock: "Pop" and "Cursor released", each when asked for.
    void released(bool withSound, bool withNotification);
    /// The panic release: "Panic-released" when asked for; never a sound.
    void panicReleased(bool withNotification);
    /// A hotkey (`combination`, e.g. "Ctrl+Alt+L") that another program holds. When
    /// `isStillHeard`, says that Halterby hears it anyway and that it reaches that program too;
    /// otherwise that it is unavailable to `purpose` (e.g. "lock and release the pointer") and
    /// can be changed in the settings. Always posted, never a sound.
    void hotkeyTaken(std::string_view combination, std::string_view purpose, bool isStillHeard);

    /// The stored settings could not be read, in part (`inPart`) or at all; the original is kept
    /// at `keptAt`. Always posted, never a sound.
    void settingsUnreadable(bool inPart, std::string_view keptAt);
    /// The settings could not be saved (`reason`, the system's message); they stay in use and
    /// are saved with the next change. Always posted, never a sound.
    void settingsNotSaved(std::string_view reason);

private:
    /// A random UUID in upper-case 8-4-4-4-12 form.
    std::string freshIdentifier();

    UserNotificationCenter& notifications_;
    SoundPlayer& sounds_;
    MainQueue& queue_;
    std::mt19937_64 random_{std::random_device{}()};
    LifetimeToken lifetime_;
};

}  // namespace halterby
