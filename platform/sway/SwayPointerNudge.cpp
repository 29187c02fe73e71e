#include "platform/sway/SwayPointerNudge.h"

#include <cstdint>
#include <cstring>

#include <wayland-client.h>

#include "halterby-virtual-pointer-v1-client.h"

namespace halterby::sway {

namespace {

struct Found {
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
};

void announce(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    auto* found = static_cast<Found*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && found->seat == nullptr) {
        found->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0 &&
               found->manager == nullptr) {
        found->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }
}

void withdraw(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistryListener{announce, withdraw};

}  // namespace

std::unique_ptr<SwayPointerNudge> SwayPointerNudge::open() {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return nullptr;
    auto nudge = std::unique_ptr<SwayPointerNudge>(new SwayPointerNudge());
    nudge->display_ = display;
    Found found;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &found);
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    nudge->seat_ = found.seat;
    nudge->manager_ = found.manager;
    if (!answered || found.manager == nullptr) return nullptr;
    nudge->pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(found.manager, found.seat);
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
    if (wl_display_prepare_read(display_) == 0) {
        wl_display_read_events(display_);
    }
    wl_display_dispatch_pending(display_);
}

}  // namespace halterby::sway
