/*
 * Holds the pointer in a rectangle by asking the shell to do it, converting between global space
 * and stage coordinates with the displays' origin. wanted_ and wantedHoldMask_ keep what the
 * caller asked for, confinedTo_ and holdMask_ what the shell accepted; they part when a call fails
 * or the shell lets go, and handOverAgain then sends the wanted values anew. callback_ receives
 * only the moves built from pointerOutside.
 */
#include "platform/gnome/GnomeEventTap.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "platform/EventFlags.h"
#include "platform/EventTypes.h"

namespace halterby::gnome {

namespace {

// Clutter's modifier bits.
constexpr std::uint32_t kShiftMask = 1U << 0;
constexpr std::uint32_t kControlMask = 1U << 2;
constexpr std::uint32_t kMod1Mask = 1U << 3;  // Alt
constexpr std::uint32_t kMod4Mask = 1U << 6;
constexpr std::uint32_t kSuperMask = 1U << 26;

}  // namespace

std::uint32_t clutterModifiers(std::uint64_t flags) {
    std::uint32_t mask = 0;
    if (flags & eventflag::shift) mask |= kShiftMask;
    if (flags & eventflag::control) mask |= kControlMask;
    if (flags & eventflag::option) mask |= kMod1Mask;
    if (flags & eventflag::command) mask |= kSuperMask;
    return mask;
}

std::uint64_t eventFlagsFromClutter(std::uint32_t modifiers) {
    std::uint64_t flags = 0;
    if (modifiers & kShiftMask) flags |= eventflag::shift;
    if (modifiers & kControlMask) flags |= eventflag::control;
    if (modifiers & kMod1Mask) flags |= eventflag::option;
    // Either bit reads as command, but clutterModifiers sets only kSuperMask, so a mask with just
    // kMod4Mask does not survive a round trip.
    if (modifiers & (kSuperMask | kMod4Mask)) flags |= eventflag::command;
    return flags;
}

std::optional<StageBox> stageBoxFor(const Rect& rect, Point origin) {
    // Written as a negation so that a NaN size is refused as well.
    if (!(rect.width > 0 && rect.height > 0)) return std::nullopt;
    // Rounds inwards: with origin 0, x 0.5 and width 100 give left 1 and right floor(99.5) = 99, a
    // box 99 wide.
    const double left = std::ceil(rect.x + origin.x);
    const double top = std::ceil(rect.y + origin.y);
    const double right = std::floor(rect.x + origin.x + rect.width - 1);
    const double bottom = std::floor(rect.y + origin.y + rect.height - 1);
    constexpr double lo = std::numeric_limits<std::int32_t>::min() / 2;
    constexpr double hi = std::numeric_limits<std::int32_t>::max() / 2;
    if (left > right || top > bottom || left < lo || top < lo || right > hi || bottom > hi)
        return std::nullopt;
    return StageBox{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left + 1),
                    static_cast<int>(bottom - top + 1)};
}

GnomeEventTap::GnomeEventTap(GnomeShell& shell, GnomeDisplays& displays, const Log& log)
    : shell_(shell), displays_(displays), log_(log) {
    modifiers_ =
        shell_.modifiersChanged.add([this](std::uint32_t mods) { heldFlags_ = eventFlagsFromClutter(mods); });
    returned_ = shell_.returned.add([this] { handOverAgain(); });
    letGo_ = shell_.letGo.add([this](const std::string& reason) {
        // The panic key let go in the shell; its press, told beside, ends the lock here too.
        if (reason != "unanswered" || !confinedTo_) return;
        log_.engine.error(
            "The pointer was let go: Halterby did not answer for a second while it held the pointer");
        handOverAgain();
    });
    outside_ = shell_.pointerOutside.add([this](int x, int y) {
        // A report that arrives after the hold has ended is dropped, or the engine would pull back
        // a free pointer.
        if (!callback_ || !confinedTo_) return;
        const Point o = displays_.origin();
        // Stage to global: with the origin at 1920, stage x 2000 becomes 80.
        TapEvent moved{eventtype::mouseMoved, 0, heldFlags_, {x - o.x, y - o.y}};
        callback_(moved.type, moved);
    });
}

void GnomeEventTap::handOverAgain() {
    // Cleared before anything can return early, so that a later confine with the same box is sent
    // and not skipped as unchanged.
    confinedTo_.reset();
    if (wantedHoldMask_) {
        holdMask_.reset();
        if (shell_.setHoldModifiers(*wantedHoldMask_)) holdMask_ = wantedHoldMask_;
    }
    if (!wanted_) return;
    // Placed anew: the monitors may have changed, and were unknown while the extension was away.
    const auto box = stageBoxFor(*wanted_, displays_.origin());
    if (!box) return;
    // The pointer roamed while nothing held it (the lock screen, say); barriers raised around
    // it outside would keep it out, so it is brought in first, as a lock that begins brings it.
    const auto at = shell_.pointer();
    // Held open means every bit of the mask is down: for control and Alt, 4 | 8 = 12, control
    // alone gives 4 and does not count. The test against 0 is needed because an empty mask would
    // otherwise always match.
    const bool isHeldOpen = at && holdMask_ && *holdMask_ != 0 && (at->modifiers & *holdMask_) == *holdMask_;
    if (at && !isHeldOpen) {
        // The last pixel inside is x + width - 1: a box at 100, 50 wide, takes a pointer at 200 to
        // 149.
        const int x = std::clamp(at->x, box->x, box->x + box->width - 1);
        const int y = std::clamp(at->y, box->y, box->y + box->height - 1);
        if (x != at->x || y != at->y) shell_.warp(x, y);
    }
    sendConfinement(*box);
}

// Calls onHolding if the pointer is still held, so whatever that function uses must outlive the
// tap.
GnomeEventTap::~GnomeEventTap() {
    stopConfining();
}

bool GnomeEventTap::create(std::uint64_t, Callback callback) {
    if (shell_.isLost()) {
        log_.engine.error(shell_.isKWin()
                              ? "KWin event tap refused: Halterby's KWin plugin is not answering"
                              : "GNOME Shell event tap refused: Halterby's Shell extension is not answering");
        return false;
    }
    callback_ = std::move(callback);
    return true;
}

void GnomeEventTap::invalidate() {
    stopConfining();
    callback_ = nullptr;
}

void GnomeEventTap::warp(Point to) {
    const Point o = displays_.origin();
    shell_.warp(static_cast<int>(std::lround(to.x + o.x)), static_cast<int>(std::lround(to.y + o.y)));
}

std::optional<Point> GnomeEventTap::cursorLocation() {
    const auto reading = shell_.pointer();
    if (!reading) return std::nullopt;
    // Reading the pointer also refreshes the flags heldModifierFlags reports.
    heldFlags_ = eventFlagsFromClutter(reading->modifiers);
    const Point o = displays_.origin();
    return Point{reading->x - o.x, reading->y - o.y};
}

void GnomeEventTap::confine(const Rect& rect) {
    const auto box = stageBoxFor(rect, displays_.origin());
    // A rectangle that cannot be held ends the earlier hold as well; the old box does not stay in
    // force.
    if (!box) {
        log_.engine.error("Cannot hold the pointer in a rectangle without a whole pixel inside");
        stopConfining();
        return;
    }
    // Stored before the shell is asked, and in global space, so handOverAgain can retry after a
    // refusal and place it by the current origin.
    wanted_ = rect;
    // Compared with what the shell holds, not with the last request, so a box it refused is sent
    // again.
    if (box == confinedTo_) return;
    sendConfinement(*box);
}

void GnomeEventTap::sendConfinement(const StageBox& box) {
    if (shell_.confine(box.x, box.y, box.width, box.height)) {
        log_.engine.debug(
            "GNOME Shell holds the pointer in %d,%d %dx%d",
            {std::int64_t{box.x}, std::int64_t{box.y}, std::int64_t{box.width}, std::int64_t{box.height}});
        confinedTo_ = box;
        // Follows each accepted box, also one that replaces another, so the receiver must bear
        // repeated true calls.
        if (onHolding) onHolding(true);
    } else {
        confinedTo_.reset();
    }
}

void GnomeEventTap::stopConfining() {
    // Cleared even when nothing is held; otherwise handOverAgain would raise a hold the caller has
    // given up.
    wanted_.reset();
    if (!confinedTo_) return;
    confinedTo_.reset();
    shell_.release();
    if (onHolding) onHolding(false);
}

void GnomeEventTap::setHoldToReleaseMask(std::uint64_t mask) {
    const std::uint32_t clutter = clutterModifiers(mask);
    wantedHoldMask_ = clutter;
    // holdMask_ changes only on success, so a mask the shell did not take is sent again on the
    // next call.
    if (holdMask_ == clutter) return;
    if (shell_.setHoldModifiers(clutter)) holdMask_ = clutter;
}

}  // namespace halterby::gnome
