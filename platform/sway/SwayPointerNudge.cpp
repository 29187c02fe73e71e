/*
 * Keeps a Wayland connection of its own, used just to send empty pointer motions. open() hands out
 * an object only once the virtual pointer exists, so nudge() uses pointer_ unchecked, and the
 * destructor also cleans up after an open() that stopped halfway.
 */
#include "platform/sway/SwayPointerNudge.h"

#include <array>

#include <wayland-client.h>

#include "halterby-virtual-pointer-v1-client.h"
#include "platform/common/WaylandGlobals.h"

namespace halterby::sway {

std::unique_ptr<SwayPointerNudge> SwayPointerNudge::open() {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return nullptr;
    auto nudge = std::unique_ptr<SwayPointerNudge>(new SwayPointerNudge());
    nudge->display_ = display;
    std::array<WaylandGlobal, 2> globals{
        {{&wl_seat_interface, 1}, {&zwlr_virtual_pointer_manager_v1_interface, 1}}};
    const bool answered = bindWaylandGlobals(display, globals);
    nudge->seat_ = static_cast<wl_seat*>(globals[0].proxy);
    nudge->manager_ = static_cast<zwlr_virtual_pointer_manager_v1*>(globals[1].proxy);
    // Of the two globals only the manager is required. Returning here destroys nudge, which
    // releases what was bound and disconnects.
    if (!answered || nudge->manager_ == nullptr) return nullptr;
    nudge->pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(nudge->manager_, nudge->seat_);
    // Waits until sway has handled the creation, so a refusal shows here and not at the first
    // nudge.
    if (wl_display_roundtrip(display) < 0) return nullptr;
    return nudge;
}

SwayPointerNudge::~SwayPointerNudge() {
    if (pointer_ != nullptr) zwlr_virtual_pointer_v1_destroy(pointer_);
    if (manager_ != nullptr) zwlr_virtual_pointer_manager_v1_destroy(manager_);
    if (seat_ != nullptr) wl_seat_destroy(seat_);
    if (display_ != nullptr) {
        wl_display_flush(display_);
        wl_display_disconnect(display_);
    }
}

void SwayPointerNudge::nudge() {
    time_ += 1;
    zwlr_virtual_pointer_v1_motion(pointer_, time_, wl_fixed_from_int(0), wl_fixed_from_int(0));
    zwlr_virtual_pointer_v1_frame(pointer_);
    // Nothing comes back for these; what sway sent meanwhile (a ping of the display) is read
    // without waiting, so a sway that stopped reading never holds the program up.
    wl_display_flush(display_);
    // Nonzero means events already wait in the queue; nothing is read then, and the dispatch below
    // takes those.
    if (wl_display_prepare_read(display_) == 0) {
        wl_display_read_events(display_);
    }
    wl_display_dispatch_pending(display_);
}

}  // namespace halterby::sway
