// One virtual pointer that stays for the whole run (wlroots' own example makes a new device
// per move, which is slow and re-applies the input configuration each time). Reads lines from
// standard input: "m DX DY" moves by (DX, DY), "b 1" and "b 0" press and let go of the left
// button, each answered with "ok" once sway has handled it; "q" or the end of input ends it.

#include <array>
#include <cstdint>
#include <cstdio>

#include <wayland-client.h>

#include "halterby-virtual-pointer-v1-client.h"
#include "platform/common/WaylandGlobals.h"

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "virtual-pointer: no Wayland display\n");
        return 1;
    }
    std::array<halterby::WaylandGlobal, 2> globals{
        {{&wl_seat_interface, 1}, {&zwlr_virtual_pointer_manager_v1_interface, 1}}};
    halterby::bindWaylandGlobals(display, globals);
    auto* seat = static_cast<wl_seat*>(globals[0].proxy);
    auto* manager = static_cast<zwlr_virtual_pointer_manager_v1*>(globals[1].proxy);
    if (manager == nullptr) {
        std::fprintf(stderr, "virtual-pointer: the compositor offers no virtual pointers\n");
        return 1;
    }
    zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
    wl_display_roundtrip(display);
    std::printf("ready\n");
    std::fflush(stdout);

    std::uint32_t time = 0;
    char line[128];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        double dx = 0;
        double dy = 0;
        int pressed = 0;
        if (line[0] == 'q') break;
        time += 10;
        if (std::sscanf(line, "m %lf %lf", &dx, &dy) == 2) {
            zwlr_virtual_pointer_v1_motion(pointer, time, wl_fixed_from_double(dx), wl_fixed_from_double(dy));
        } else if (std::sscanf(line, "b %d", &pressed) == 1) {
            constexpr std::uint32_t kLeftButton = 0x110;  // BTN_LEFT
            zwlr_virtual_pointer_v1_button(
                pointer, time, kLeftButton,
                pressed != 0 ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
        } else {
            continue;
        }
        zwlr_virtual_pointer_v1_frame(pointer);
        // The answer to a round trip comes after every request before it was handled.
        if (wl_display_roundtrip(display) < 0) return 1;
        std::printf("ok\n");
        std::fflush(stdout);
    }
    wl_display_disconnect(display);
    return 0;
}
