/*
 * Keeps a copy of the core keyboard's keymap and its locked XKB group, and answers from it what a
 * key types. XKB events arriving through the connection's handler only mark the copy stale or
 * update the group; the keymap is fetched from the server in the next translation. Both paths
 * write the same cached members, so a burst of mapping events costs one read at most.
 */
#include "platform/x11/X11KeyboardLayout.h"

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include "platform/common/XkbKeys.h"
#include "platform/x11/XcbXkb.h"

namespace halterby::x11 {

X11KeyboardLayout::X11KeyboardLayout(X11Connection& connection, const Log& log)
    : connection_(connection), log_(log), context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {
    xcb_connection_t* c = connection_.get();
    std::uint8_t firstEvent = 0;
    if (xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                    XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &firstEvent,
                                    nullptr) != 1) {
        // Returning here leaves `xkbFirstEvent_` at 0, which `handleEvent` and `reload` take to
        // mean that there is no XKB to talk to.
        log_.main.error("The keyboard layout cannot be read: the X server lacks XKB");
        return;
    }
    xkbFirstEvent_ = firstEvent;
    // A new keyboard or keymap makes the cached keymap stale; a group lock is a switch of layout.
    constexpr std::uint16_t kWhole = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
    xcb_xkb_select_events_details_t details{};
    // State notifications are narrowed to the locked group, so that ordinary modifier presses do
    // not wake this handler.
    details.affectState = XCB_XKB_STATE_PART_GROUP_LOCK;
    details.stateDetails = XCB_XKB_STATE_PART_GROUP_LOCK;
    isFollowing_ = connection_.check(xcb_xkb_select_events_aux_checked(
                                         c, XCB_XKB_ID_USE_CORE_KBD, kWhole | XCB_XKB_EVENT_TYPE_STATE_NOTIFY,
                                         0, kWhole, 0xff, 0xff, &details),
                                     "XkbSelectEvents");
    connection_.addHandler(lifetime_.guard([this](const xcb_generic_event_t& event) { handleEvent(event); }));
}

X11KeyboardLayout::~X11KeyboardLayout() = default;

void X11KeyboardLayout::handleEvent(const xcb_generic_event_t& event) {
    // The top bit of the response type marks an event sent by another client; masking it lets 0xD5
    // match a first event of 0x55.
    if (xkbFirstEvent_ == 0 || (event.response_type & 0x7f) != xkbFirstEvent_) return;
    // All XKB events share one code; the second byte tells which one it is.
    switch (reinterpret_cast<const std::uint8_t*>(&event)[1]) {
        case XCB_XKB_NEW_KEYBOARD_NOTIFY:
        case XCB_XKB_MAP_NOTIFY: isStale_ = true; break;
        case XCB_XKB_STATE_NOTIFY:
            group_ = reinterpret_cast<const xcb_xkb_state_notify_event_t&>(event).lockedGroup;
            break;
        default: break;
    }
}

void X11KeyboardLayout::reload() const {
    xcb_connection_t* c = connection_.get();
    keymap_.reset();
    // Without change events the copy stays stale, so each translation reads the keymap again.
    isStale_ = !isFollowing_;
    if (xkbFirstEvent_ == 0 || !context_ || connection_.isLost()) return;
    ++keymapReads_;
    const std::int32_t device = xkb_x11_get_core_keyboard_device_id(c);
    if (device < 0) return;
    // Requested before the keymap and collected after it, so the state costs no round trip of its
    // own.
    const auto stateCookie = xcb_xkb_get_state(c, static_cast<xcb_xkb_device_spec_t>(device));
    keymap_.reset(xkb_x11_keymap_new_from_device(context_.get(), c, device, XKB_KEYMAP_COMPILE_NO_FLAGS));
    const XcbReply<xcb_xkb_get_state_reply_t> state(xcb_xkb_get_state_reply(c, stateCookie, nullptr));
    if (state) group_ = state->lockedGroup;
    if (!keymap_) log_.main.error("The keyboard layout cannot be read from the X server");
}

std::optional<std::string> X11KeyboardLayout::translate(std::uint16_t keyCode) const {
    // A failed read leaves no keymap, so the next call tries again even when nothing was marked
    // stale.
    if (isStale_ || !keymap_) reload();
    return keyText(keymap_.get(), group_, keyCode);
}

std::optional<std::uint32_t> X11KeyboardLayout::keyCodeForScanCode(std::uint32_t nativeScanCode) const {
    return keyCodeForKeycode(nativeScanCode);
}

}  // namespace halterby::x11
