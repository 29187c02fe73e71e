#pragma once

// Tells Halterby's GNOME Shell extension, while it holds the pointer for us, that the main loop
// still runs: a Halterby stopped or stuck for a second then loses its hold, in the shell, instead
// of keeping the pointer until it runs again.

#include "platform/MainQueue.h"
#include "platform/gnome/GnomeShell.h"

namespace halterby::gnome {

class GnomeHeartbeat {
public:
    /// How often the extension hears from the main loop while it holds the pointer; well within
    /// the second of silence after which it lets go.
    static constexpr Seconds interval{0.2};

    GnomeHeartbeat(GnomeShell& shell, MainQueue& queue) : shell_(shell), queue_(queue) {}

    /// The extension holds the pointer for us (true) or no longer (false).
    void holding(bool isHolding) {
        if (!isHolding) {
            beats_.cancel();
            return;
        }
        shell_.heartbeat();
        if (!beats_.isSet()) beats_ = queue_.repeatEvery(interval, [this] { shell_.heartbeat(); });
    }

private:
    GnomeShell& shell_;
    MainQueue& queue_;
    WorkHandle beats_;
};

}  // namespace halterby::gnome
