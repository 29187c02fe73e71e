#pragma once

// The pointer barriers the event tap confines with, and the one owner of them: raised on a
// rectangle's edges, placed again when the rectangle moves, lowered when the confinement ends or
// the owner goes. Whoever guards them (BarrierGuard) is told whenever they go up, are replaced
// or come down, with a barrier the server already has.

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include "platform/x11/BarrierGuard.h"
#include "platform/x11/X11BarrierSet.h"

namespace halterby::x11 {

class X11Connection;

class PointerBarriers {
public:
    using Lines = X11BarrierSet::Lines;

    /// Works on `connection`, which must outlive the barriers.
    explicit PointerBarriers(X11Connection& connection) : connection_(connection), set_(connection) {}
    PointerBarriers(const PointerBarriers&) = delete;
    PointerBarriers& operator=(const PointerBarriers&) = delete;
    /// Lowers the barriers still standing, unless the server took them with the connection.
    ~PointerBarriers();

    /// Tells `guard` (which must outlive the barriers; nullptr for none) from now on.
    void guardWith(BarrierGuard* guard);
    /// Puts all four up on `lines`, waiting for the server's answer; false, with none standing,
    /// when it refused one. Only while none stand.
    bool raise(const Lines& lines);
    /// Moves standing barriers onto `lines`, replacing only those that moved, without waiting.
    void place(const Lines& lines);
    /// Takes every barrier down (flushed to the server at once).
    void lower();
    /// The server took the barriers with the connection: forgets them without a request.
    void forget();
    /// Whether `error` answers one of the replacements: then every barrier is down.
    bool takeError(const xcb_generic_error_t& error);

    [[nodiscard]] bool isUp() const { return set_.isUp(); }
    [[nodiscard]] bool owns(xcb_xfixes_barrier_t barrier) const { return set_.owns(barrier); }
    /// The barrier the guard was last told of; XCB_NONE while none stands.
    [[nodiscard]] xcb_xfixes_barrier_t guarded() const { return guarded_; }

private:
    /// Tells the guard of a standing barrier whenever the one it knows was replaced.
    void tellGuardUp();
    /// Tells the guard the barriers are down, when it knew of any.
    void tellGuardDown(bool wereUp);

    X11Connection& connection_;
    X11BarrierSet set_;
    BarrierGuard* guard_ = nullptr;
    // It must stand: the guard ends the connection through it.
    xcb_xfixes_barrier_t guarded_ = XCB_NONE;
};

}  // namespace halterby::x11
