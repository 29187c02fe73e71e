// KWin's fake input for the tests, one connection for the whole run. Reads lines from standard
// input: "m DX DY" moves the pointer by (DX, DY), "a X Y" puts it at (X, Y) as a tablet or a touch
// screen does, "k CODE 1|0" presses or releases the key with evdev code CODE, "b CODE 1|0" the
// button; each is answered "ok" once KWin has handled it. "q" or the end of input ends it.

#include <cstdint>
#include <cstdio>

#include <wayland-client.h>

#include "halterby-fake-input-client.h"
#include "platform/common/WaylandGlobals.h"

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "fake-input: no Wayland display\n");
        return 1;
    }
    halterby::WaylandGlobal global{&org_kde_kwin_fake_input_interface, 4};
    halterby::bindWaylandGlobals(display, {&global, 1});
    auto* input = static_cast<org_kde_kwin_fake_input*>(global.proxy);
    if (input == nullptr) {
        std::fprintf(stderr, "fake-input: KWin offers no fake input (KWIN_WAYLAND_NO_PERMISSION_CHECKS?)\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(input, "Halterby tests", "drives the pointer in tests");
    wl_display_roundtrip(display);
    std::printf("ready\n");
    std::fflush(stdout);

    char line[128];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        double a = 0;
        double b = 0;
        unsigned code = 0;
        unsigned state = 0;
        if (line[0] == 'q') break;
        if (std::sscanf(line, "m %lf %lf", &a, &b) == 2) {
            org_kde_kwin_fake_input_pointer_motion(input, wl_fixed_from_double(a), wl_fixed_from_double(b));
        } else if (std::sscanf(line, "a %lf %lf", &a, &b) == 2) {
            org_kde_kwin_fake_input_pointer_motion_absolute(input, wl_fixed_from_double(a),
                                                            wl_fixed_from_double(b));
        } else if (std::sscanf(line, "b %u %u", &code, &state) == 2) {
            org_kde_kwin_fake_input_button(input, code, state);
        } else if (std::sscanf(line, "k %u %u", &code, &state) == 2) {
            org_kde_kwin_fake_input_keyboard_key(input, code, state);
        } else {
            continue;
        }
        // The answer to a round trip comes after every request before it was handled.
        if (wl_display_roundtrip(display) < 0) return 1;
        std::printf("ok\n");
        std::fflush(stdout);
    }
    wl_display_disconnect(display);
    return 0;
}
