/*
 * Couples the barrier set to its guard: each change reaches the set first, and the guard hears of
 * the outcome afterwards. The id last announced is kept in guarded_, so repeated placements stay
 * silent until that barrier is replaced.
 */
#include "platform/x11/PointerBarriers.h"

#include "platform/x11/X11Connection.h"

namespace halterby::x11 {

PointerBarriers::~PointerBarriers() {
    if (!set_.isUp()) return;
    if (connection_.isLost()) {
        forget();
    } else {
        lower();
    }
}

void PointerBarriers::guardWith(BarrierGuard* guard) {
    guard_ = guard;
    // Clearing the record makes a new guard hear of barriers that already stand.
    guarded_ = XCB_NONE;
    tellGuardUp();
}

bool PointerBarriers::raise(const Lines& lines) {
    if (!set_.place(lines)) return false;
    tellGuardUp();
    return true;
}

void PointerBarriers::place(const Lines& lines) {
    (void)set_.place(lines);
    tellGuardUp();
}

void PointerBarriers::lower() {
    set_.remove();
    tellGuardDown(true);
}

void PointerBarriers::forget() {
    // Read before the set clears its flag, or the guard would never be told.
    const bool wereUp = set_.isUp();
    set_.forget();
    tellGuardDown(wereUp);
}

bool PointerBarriers::takeError(const xcb_generic_error_t& error) {
    if (!set_.takeError(error)) return false;
    tellGuardDown(true);
    return true;
}

void PointerBarriers::tellGuardUp() {
    if (guard_ == nullptr || !set_.isUp()) return;
    const xcb_xfixes_barrier_t first = set_.ids()[0];
    // Only the first edge counts here: replacing another leaves the announced id standing.
    if (first == guarded_) return;
    guarded_ = first;
    // The guard may have to use it at any moment from now: the server must know it first.
    connection_.flush();
    guard_->barriersUp(first);
}

void PointerBarriers::tellGuardDown(bool wereUp) {
    guarded_ = XCB_NONE;
    if (wereUp && guard_ != nullptr) guard_->barriersDown();
}

}  // namespace halterby::x11
