#include "platform/x11/X11HotkeyRegistrar.h"

#include <algorithm>
#include <utility>

#include <xcb/xcb_keysyms.h>

#include "platform/x11/KeyCodeMap.h"
#include "platform/x11/XcbXkb.h"

namespace halterby::x11 {

namespace {

constexpr xcb_keysym_t kNumLockKeysym = 0xff7f;

// The hotkey modifier bits and the X modifiers that stand for them.
constexpr std::uint32_t kCmdKey = 0x100;
constexpr std::uint32_t kShiftKey = 0x200;
constexpr std::uint32_t kOptionKey = 0x800;
constexpr std::uint32_t kControlKey = 0x1000;

std::uint16_t xModifiers(std::uint32_t bits) {
    std::uint16_t mods = 0;
    if ((bits & kCmdKey) != 0) mods |= XCB_MOD_MASK_4;
    if ((bits & kOptionKey) != 0) mods |= XCB_MOD_MASK_1;
    if ((bits & kControlKey) != 0) mods |= XCB_MOD_MASK_CONTROL;
    if ((bits & kShiftKey) != 0) mods |= XCB_MOD_MASK_SHIFT;
    return mods;
}

// The eight modifier bits of a key event's state; the rest are pointer buttons.
constexpr std::uint16_t kModifierBits = 0xff;

std::vector<std::uint16_t> without(const std::vector<std::uint16_t>& from,
                                   const std::vector<std::uint16_t>& drop) {
    std::vector<std::uint16_t> rest;
    for (const std::uint16_t v : from) {
        if (std::find(drop.begin(), drop.end(), v) == drop.end()) rest.push_back(v);
    }
    return rest;
}

}  // namespace

X11HotkeyRegistrar::X11HotkeyRegistrar(const std::string& display, MainQueue& queue, const Log& log)
    : queue_(queue), log_(log), connection_(X11Connection::open(display, log.hotkey)) {
    if (!connection_) return;
    xcb_connection_t* c = connection_->get();
    if (const auto xkb = connection_->firstEvent(xcb_xkb_id)) {
        const auto useCookie = xcb_xkb_use_extension(c, 1, 0);
        // Auto-repeat then shows as presses without releases in between, which tells a held
        // combination from one pressed again.
        const auto flagsCookie = xcb_xkb_per_client_flags(
            c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
            XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0);
        const XcbReply<xcb_xkb_use_extension_reply_t> use(xcb_xkb_use_extension_reply(c, useCookie, nullptr));
        const XcbReply<xcb_xkb_per_client_flags_reply_t> flags(
            xcb_xkb_per_client_flags_reply(c, flagsCookie, nullptr));
        if (use && use->supported != 0) {
            xkbFirstEvent_ = *xkb;
            constexpr std::uint16_t kEvents =
                XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
            const xcb_xkb_select_events_details_t details{};
            connection_->check(xcb_xkb_select_events_aux_checked(c, XCB_XKB_ID_USE_CORE_KBD, kEvents, 0,
                                                                 kEvents, 0xff, 0xff, &details),
                               "XkbSelectEvents");
        }
    }
    readNumLockMask();
    connection_->addHandler([this](const xcb_generic_event_t& event) { handleEvent(event); });
    connection_->flush();
}

X11HotkeyRegistrar::~X11HotkeyRegistrar() = default;

std::int32_t X11HotkeyRegistrar::installPressHandler(PressHandler handler) {
    if (!connection_ || connection_->isLost()) return noServerStatus;
    handler_ = std::move(handler);
    return 0;
}

HotkeyRegistration X11HotkeyRegistrar::registerHotkey(std::uint32_t keyCode, std::uint32_t modifiers,
                                                      HotkeyIdentifier identifier) {
    if (!connection_ || connection_->isLost()) return {noServerStatus, std::nullopt};
    const auto evdev = evdevFromMacKeyCode(keyCode);
    if (!evdev || *evdev + kX11KeycodeOffset > 255) return {unknownKeyStatus, std::nullopt};
    Grab grab;
    grab.keycode = static_cast<xcb_keycode_t>(*evdev + kX11KeycodeOffset);
    grab.modifiers = xModifiers(modifiers);
    grab.identifier = identifier;
    // The server lets a client grab what it already holds, and the second grab would vanish
    // with the first's release: a combination registered twice is refused as taken.
    for (const auto& [ref, held] : grabs_) {
        if (held.keycode == grab.keycode && held.modifiers == grab.modifiers) {
            return {hotKeyExistsStatus, std::nullopt};
        }
    }
    const auto variants = variantsOf(grab.modifiers);
    if (const std::int32_t status = grabAll(grab.keycode, variants); status != 0) {
        return {status, std::nullopt};
    }
    grab.variants = variants;
    const HotkeyRef ref = nextRef_++;
    grabs_.emplace(ref, std::move(grab));
    return {0, ref};
}

void X11HotkeyRegistrar::unregisterHotkey(HotkeyRef ref) {
    const auto found = grabs_.find(ref);
    if (found == grabs_.end()) return;
    ungrabAll(found->second.keycode, found->second.variants);
    grabs_.erase(found);
}

void X11HotkeyRegistrar::handleEvent(const xcb_generic_event_t& event) {
    const std::uint8_t type = event.response_type & 0x7f;
    if (type == XCB_KEY_PRESS) {
        onKeyPress(reinterpret_cast<const xcb_key_press_event_t&>(event));
    } else if (type == XCB_KEY_RELEASE) {
        held_.erase(reinterpret_cast<const xcb_key_release_event_t&>(event).detail);
    } else if (type == XCB_MAPPING_NOTIFY) {
        if (reinterpret_cast<const xcb_mapping_notify_event_t&>(event).request != XCB_MAPPING_POINTER) {
            scheduleRegrab();
        }
    } else if (xkbFirstEvent_ != 0 && type == xkbFirstEvent_) {
        // All XKB events share one code; the second byte tells which one it is.
        const std::uint8_t xkbType = reinterpret_cast<const std::uint8_t*>(&event)[1];
        if (xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkbType == XCB_XKB_MAP_NOTIFY) scheduleRegrab();
    }
}

void X11HotkeyRegistrar::onKeyPress(const xcb_key_press_event_t& event) {
    if (event.event != connection_->root()) return;
    const std::uint16_t mods = event.state & kModifierBits & ~(numLockMask_ | XCB_MOD_MASK_LOCK);
    for (const auto& [ref, grab] : grabs_) {
        if (grab.keycode != event.detail || grab.modifiers != mods || grab.variants.empty()) continue;
        if (!held_.insert(event.detail).second) {
            ++repeatCount_;  // auto-repeat of a held combination
            return;
        }
        if (handler_) handler_({0, grab.identifier});
        return;
    }
}

void X11HotkeyRegistrar::scheduleRegrab() {
    // A layout switch brings a burst of mapping events; renew once, after the last.
    regrabTimer_ = queue_.postAfter(regrabDelay, [this] { regrabAll(); });
}

void X11HotkeyRegistrar::regrabAll() {
    if (!connection_ || connection_->isLost()) return;
    ++regrabCount_;
    readNumLockMask();
    // Grabs are held by key code, which a new layout does not change; what may change is the
    // NumLock modifier, and with it the variants. Take the new ones before letting the old go,
    // so the combination is never free for another client in between.
    for (auto& [ref, grab] : grabs_) {
        const auto wanted = variantsOf(grab.modifiers);
        const auto added = without(wanted, grab.variants);
        if (const std::int32_t status = grabAll(grab.keycode, added); status != 0) {
            log_.hotkey.error("Renewing the grab of hotkey %d after a keyboard change failed status=%d",
                              {std::int64_t{grab.identifier.id}, std::int64_t{status}});
            continue;
        }
        ungrabAll(grab.keycode, without(grab.variants, wanted));
        grab.variants = wanted;
    }
    connection_->flush();
}

void X11HotkeyRegistrar::readNumLockMask() {
    xcb_connection_t* c = connection_->get();
    const auto mapCookie = xcb_get_modifier_mapping(c);
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    const XcbReply<xcb_keycode_t> numLockCodes(
        symbols != nullptr ? xcb_key_symbols_get_keycode(symbols, kNumLockKeysym) : nullptr);
    if (symbols != nullptr) xcb_key_symbols_free(symbols);
    const XcbReply<xcb_get_modifier_mapping_reply_t> map(
        xcb_get_modifier_mapping_reply(c, mapCookie, nullptr));
    std::uint16_t mask = 0;
    if (map && numLockCodes) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map.get());
        const int perModifier = map->keycodes_per_modifier;
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int i = 0; i < perModifier; ++i) {
                const xcb_keycode_t code = codes[modifier * perModifier + i];
                if (code == 0) continue;
                for (const xcb_keycode_t* n = numLockCodes.get(); *n != XCB_NO_SYMBOL; ++n) {
                    if (*n == code) mask |= static_cast<std::uint16_t>(1U << modifier);
                }
            }
        }
    }
    numLockMask_ = mask;
}

std::vector<std::uint16_t> X11HotkeyRegistrar::variantsOf(std::uint16_t modifiers) const {
    std::vector<std::uint16_t> variants;
    for (const std::uint16_t locks : {std::uint16_t{0}, numLockMask_, std::uint16_t{XCB_MOD_MASK_LOCK},
                                      static_cast<std::uint16_t>(numLockMask_ | XCB_MOD_MASK_LOCK)}) {
        const auto variant = static_cast<std::uint16_t>(modifiers | locks);
        if (std::find(variants.begin(), variants.end(), variant) == variants.end())
            variants.push_back(variant);
    }
    return variants;
}

std::int32_t X11HotkeyRegistrar::grabAll(xcb_keycode_t keycode, const std::vector<std::uint16_t>& variants) {
    xcb_connection_t* c = connection_->get();
    std::vector<xcb_void_cookie_t> cookies;
    cookies.reserve(variants.size());
    for (const std::uint16_t mods : variants) {
        cookies.push_back(xcb_grab_key_checked(c, 0, connection_->root(), mods, keycode, XCB_GRAB_MODE_ASYNC,
                                               XCB_GRAB_MODE_ASYNC));
    }
    std::int32_t status = 0;
    std::vector<std::uint16_t> taken;
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        const XcbReply<xcb_generic_error_t> error(xcb_request_check(c, cookies[i]));
        if (!error) {
            taken.push_back(variants[i]);
        } else if (status == 0) {
            status = error->error_code == XCB_ACCESS ? hotKeyExistsStatus : std::int32_t{error->error_code};
        }
    }
    // A broken connection answers every check with "no error".
    if (status == 0 && xcb_connection_has_error(c) != 0) status = noServerStatus;
    if (status != 0) ungrabAll(keycode, taken);
    return status;
}

void X11HotkeyRegistrar::ungrabAll(xcb_keycode_t keycode, const std::vector<std::uint16_t>& variants) {
    for (const std::uint16_t mods : variants)
        xcb_ungrab_key(connection_->get(), keycode, connection_->root(), mods);
    connection_->flush();
}

}  // namespace halterby::x11
