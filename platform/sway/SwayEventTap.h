#pragma once

// The event tap under sway. sway hands no other program its input, so no event ever reaches
// the engine, the pointer cannot be read and the hold-to-release keys cannot be seen; what it
// does offer is confinement by sway itself: every pointer and touchpad is mapped to the
// rectangle (`map_to_region`), and sway clamps their motion there.
//
// That mapping overwrites the user's own. Before the first change the tap reads what the
// user's configuration maps (see SwayPointerMapping.h) and on release puts exactly that back
// (`map_to_output *` where nothing was mapped). It releases on every way out it can see:
// stopConfining, invalidate, its destructor. A run killed while confining cannot; it leaves a
// marker file naming the sway socket, and the next run against that sway puts the mapping back
// as it starts.
//
// sway moves a pointer into its region only with the pointer's next motion. After each new
// mapping the tap calls `bringPointerIn` (a motion of nothing from a device of Halterby's own,
// see SwayPointerNudge.h), so a lock raised with the pointer outside has it inside at once.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/EventTap.h"
#include "platform/common/Log.h"
#include "platform/sway/SwayConnection.h"
#include "platform/sway/SwayDisplays.h"
#include "platform/sway/SwayPointerMapping.h"
#include "platform/sway/SwayPointerWatchdog.h"

namespace halterby::sway {

class SwayEventTap final : public EventTap {
public:
    /// `marker` is where a confinement in progress is noted (in the user's runtime directory).
    /// `bringPointerIn` may be empty (no virtual pointer): the pointer then comes in with its
    /// next motion.
    SwayEventTap(SwayConnection& connection, SwayDisplays& displays, const Log& log,
                 std::filesystem::path marker, std::function<void()> bringPointerIn = {});
    SwayEventTap(const SwayEventTap&) = delete;
    SwayEventTap& operator=(const SwayEventTap&) = delete;
    /// Puts the user's mapping back if still confining.
    ~SwayEventTap() override;

    /// Refused only when sway is gone. Puts back a mapping a killed run left behind.
    bool create(std::uint64_t mask, Callback callback) override;
    void setEnabled(bool enabled) override { enabled_ = enabled; }
    /// Ends any confinement, putting the user's mapping back.
    void invalidate() override;
    /// `seat - cursor set`: the one warp sway offers.
    void warp(Point to) override;
    /// sway cannot tell where the pointer is.
    [[nodiscard]] std::optional<Point> cursorLocation() override { return std::nullopt; }
    void confine(const Rect& rect) override;
    void stopConfining() override;
    /// sway does not show other programs the keyboard: a mask is noted in the log and has no
    /// effect.
    void setHoldToReleaseMask(std::uint64_t mask) override;
    [[nodiscard]] std::uint64_t heldModifierFlags() const override { return 0; }

    /// True while sway holds the pointer on Halterby's behalf.
    [[nodiscard]] bool isConfining() const { return isConfining_; }
    /// The commands last sent to confine, for tests.
    [[nodiscard]] const std::optional<std::string>& confinedWith() const { return confinedWith_; }

    /// Tells `watchdog` whenever sway starts or stops holding the pointer, and confines again
    /// when the watchdog let go while Halterby did not answer; it must outlive the tap.
    void guardMapping(SwayPointerWatchdog& watchdog);

private:
    /// The commands that put the user's mapping back, for the devices there are now.
    [[nodiscard]] std::string restorePlanCommands(bool logRefusals);
    /// Reads the user's configured mappings; false when sway cannot tell them.
    bool readUserMappings();
    void release();
    void writeMarker();
    void removeMarker();

    SwayConnection& connection_;
    SwayDisplays& displays_;
    const Log& log_;
    std::filesystem::path marker_;
    std::function<void()> bringPointerIn_;
    bool enabled_ = false;
    bool isConfining_ = false;
    bool hasWarnedOfHoldKeys_ = false;
    std::optional<std::string> confinedWith_;
    std::map<std::string, PointerMapping> userMappings_;
    SwayPointerWatchdog* watchdog_ = nullptr;
};

}  // namespace halterby::sway
