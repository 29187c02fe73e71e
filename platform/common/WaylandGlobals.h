#pragma once

// The globals a Wayland client needs, bound from the display's registry in one round trip. For
// the Wayland clients among the backends and their test helpers; whoever includes it links
// wayland-client.

#include <cstdint>
#include <cstring>
#include <span>

#include <wayland-client.h>

namespace halterby {

/// A global a client wants: bound at `version` from the first offer of `interface` at that
/// version or later; `proxy` stays null when none is offered.
struct WaylandGlobal {
    const wl_interface* interface = nullptr;
    std::uint32_t version = 1;
    void* proxy = nullptr;
};

/// Binds each of `wanted` as it is offered, in one round trip on `display`; the registry is
/// gone afterwards, what it bound stays. False when the display did not answer.
inline bool bindWaylandGlobals(wl_display* display, std::span<WaylandGlobal> wanted) {
    static const wl_registry_listener listener{
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
           std::uint32_t version) {
            for (WaylandGlobal& global : *static_cast<std::span<WaylandGlobal>*>(data)) {
                if (global.proxy == nullptr && version >= global.version &&
                    std::strcmp(interface, global.interface->name) == 0) {
                    global.proxy = wl_registry_bind(registry, name, global.interface, global.version);
                    return;
                }
            }
        },
        [](void*, wl_registry*, std::uint32_t) {},
    };
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &wanted);
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    return answered;
}

}  // namespace halterby
