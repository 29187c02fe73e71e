#pragma once

// A virtual pointer of Halterby's own in sway, which only ever moves by nothing. sway clamps a
// device's motion to the region the device is mapped to, and the pointer is shared by every
// device: a motion of (0, 0) from this one brings the pointer into the locked rectangle at once,
// where otherwise it would stay outside until the user's own next move (sway cannot be asked
// where the pointer is, so Halterby cannot tell whether it needs to). Needs sway's
// zwlr_virtual_pointer_manager_v1 on the Wayland display the environment names.

#include <memory>

struct wl_display;
struct wl_seat;
struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;

namespace halterby::sway {

class SwayPointerNudge {
public:
    /// Connects to WAYLAND_DISPLAY; nullptr when there is none or it offers no virtual pointers.
    [[nodiscard]] static std::unique_ptr<SwayPointerNudge> open();
    SwayPointerNudge(const SwayPointerNudge&) = delete;
    SwayPointerNudge& operator=(const SwayPointerNudge&) = delete;
    ~SwayPointerNudge();

    /// Sends a motion of (0, 0); sway handles it after every IPC command already answered.
    void nudge();

private:
    SwayPointerNudge() = default;

    wl_display* display_ = nullptr;
    wl_seat* seat_ = nullptr;
    zwlr_virtual_pointer_manager_v1* manager_ = nullptr;
    zwlr_virtual_pointer_v1* pointer_ = nullptr;
    unsigned time_ = 0;
};

}  // namespace halterby::sway
