#include "platform/x11/X11HotkeyRegistrar.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include <xcb/xcb_keysyms.h>
#include <xcb/xinput.h>

#include "platform/common/KeyCodeMap.h"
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

// Raw events reach every client that selected them, whatever the grabs, from XInput 2.1 on; the
// version asked for is the one the event tap speaks.
constexpr std::uint16_t kXInputMajor = 2;
constexpr std::uint16_t kXInputMinor = 3;
constexpr std::uint16_t kRawEventsUngrabbedMinor = 1;

// One select-events entry: the header followed by a single mask word.
struct EventMask {
    xcb_input_event_mask_t head;
    std::uint32_t bits;
};

// The core protocol's names of its errors, by code; a grab gives no extension's errors.
std::string xErrorText(std::int32_t code) {
    static constexpr std::array<std::string_view, 18> names = {
        "",          "BadRequest", "BadValue",    "BadWindow",   "BadPixmap", "BadAtom",
        "BadCursor", "BadFont",    "BadMatch",    "BadDrawable", "BadAccess", "BadAlloc",
        "BadColor",  "BadGC",      "BadIDChoice", "BadName",     "BadLength", "BadImplementation"};
    if (code > 0 && code < static_cast<std::int32_t>(names.size()))
        return "X error " + std::string(names[static_cast<std::size_t>(code)]);
    return "X error " + std::to_string(code);
}

// What a failed grab of every variant comes to, as the log tells it.
std::string grabRefusal(std::int32_t status) {
    if (status == X11HotkeyRegistrar::hotKeyExistsStatus)
        return "X error BadAccess: another client grabbed it first";
    if (status == X11HotkeyRegistrar::noServerStatus) return "the connection to the X server broke";
    return xErrorText(status);
}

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
    xcb_prefetch_extension_data(c, &xcb_xkb_id);
    xcb_prefetch_extension_data(c, &xcb_input_id);
    if (const auto xinput = connection_->majorOpcode(xcb_input_id)) {
        const XcbReply<xcb_input_xi_query_version_reply_t> version(xcb_input_xi_query_version_reply(
            c, xcb_input_xi_query_version(c, kXInputMajor, kXInputMinor), nullptr));
        if (version &&
            (version->major_version > kXInputMajor || (version->major_version == kXInputMajor &&
                                                       version->minor_version >= kRawEventsUngrabbedMinor))) {
            xinputOpcode_ = *xinput;
        }
    }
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
            // Every keyboard and map change (the grabs are renewed), and the modifier state,
            // which raw key events lack: following it costs no round trip per key.
            constexpr std::uint16_t kAllOf =
                XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
            constexpr std::uint16_t kEvents = kAllOf | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
            xcb_xkb_select_events_details_t details{};
            details.affectState = XCB_XKB_STATE_PART_MODIFIER_STATE;
            details.stateDetails = XCB_XKB_STATE_PART_MODIFIER_STATE;
            const auto selectCookie = xcb_xkb_select_events_aux_checked(c, XCB_XKB_ID_USE_CORE_KBD, kEvents,
                                                                        0, kAllOf, 0xff, 0xff, &details);
            const auto stateCookie = xcb_xkb_get_state(c, XCB_XKB_ID_USE_CORE_KBD);
            const bool selected = connection_->check(selectCookie, "XkbSelectEvents");
            const XcbReply<xcb_xkb_get_state_reply_t> state(xcb_xkb_get_state_reply(c, stateCookie, nullptr));
            if (state) xkbModifiers_ = state->mods;
            canWatchRawKeys_ = selected && state && xinputOpcode_ != 0;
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
                                                      HotkeyIdentifier identifier, HotkeyReach reach) {
    if (!connection_ || connection_->isLost())
        return {noServerStatus, std::nullopt, "no X server to grab keys on"};
    const auto evdev = evdevFromMacKeyCode(keyCode);
    if (!evdev || *evdev + kX11KeycodeOffset > 255) {
        return {unknownKeyStatus, std::nullopt,
                "no key of this keyboard has the virtual key code " + std::to_string(keyCode)};
    }
    Grab grab;
    grab.keycode = static_cast<xcb_keycode_t>(*evdev + kX11KeycodeOffset);
    grab.modifiers = xModifiers(modifiers);
    grab.identifier = identifier;
    // The server lets a client grab what it already holds, and the second grab would vanish
    // with the first's release: a combination registered twice is refused as taken. Watching
    // it would not help either: its presses are the first registration's.
    for (const auto& [ref, held] : grabs_) {
        if (held.keycode == grab.keycode && held.modifiers == grab.modifiers) {
            return {hotKeyExistsStatus, std::nullopt, "Halterby grabbed it already for another hotkey"};
        }
    }
    // Whether a refused grab still leaves a working registration depends on the watch, so it
    // is settled first.
    grab.isWatched = reach == HotkeyReach::evenWhenTaken && canWatchRawKeys_ && selectRawKeys(true);
    const auto variants = variantsOf(grab.modifiers);
    const std::int32_t status = grabAll(grab.keycode, variants);
    // Only a combination another client holds is worth watching without a grab; an unknown key
    // or a broken connection is a failure whatever the reach.
    if (status != 0 && !(grab.isWatched && status == hotKeyExistsStatus)) {
        stopWatchingIfUnneeded();
        return {status, std::nullopt, grabRefusal(status)};
    }
    if (status == 0) grab.variants = variants;
    const HotkeyRef ref = nextRef_++;
    const std::pair<std::uint8_t, std::uint16_t> keys{grab.keycode, grab.modifiers};
    grabs_.emplace(ref, std::move(grab));
    if (onKeysChanged) onKeysChanged(identifier, keys);
    return {status, ref, status == 0 ? std::string() : grabRefusal(status)};
}

void X11HotkeyRegistrar::unregisterHotkey(HotkeyRef ref) {
    const auto found = grabs_.find(ref);
    if (found == grabs_.end()) return;
    ungrabAll(found->second.keycode, found->second.variants);
    const HotkeyIdentifier identifier = found->second.identifier;
    grabs_.erase(found);
    stopWatchingIfUnneeded();
    if (onKeysChanged) onKeysChanged(identifier, std::nullopt);
}

bool X11HotkeyRegistrar::selectRawKeys(bool on) {
    if (on == isWatchingRawKeys_) return true;
    if (connection_->isLost()) return false;
    const EventMask mask{
        {XCB_INPUT_DEVICE_ALL_MASTER, 1},
        on ? std::uint32_t{XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE}
           : 0U};
    if (!connection_->check(
            xcb_input_xi_select_events_checked(connection_->get(), connection_->root(), 1, &mask.head),
            "XISelectEvents")) {
        return false;
    }
    isWatchingRawKeys_ = on;
    // Without raw events the release of a key only they reported never comes; a key left
    // marked as held would take its next press for auto-repeat.
    if (!on) held_.clear();
    return true;
}

void X11HotkeyRegistrar::stopWatchingIfUnneeded() {
    const bool anyWatched =
        std::any_of(grabs_.begin(), grabs_.end(), [](const auto& entry) { return entry.second.isWatched; });
    if (!anyWatched) (void)selectRawKeys(false);
}

void X11HotkeyRegistrar::handleEvent(const xcb_generic_event_t& event) {
    const std::uint8_t type = event.response_type & 0x7f;
    if (type == XCB_KEY_PRESS) {
        onKeyPress(reinterpret_cast<const xcb_key_press_event_t&>(event));
    } else if (type == XCB_KEY_RELEASE) {
        held_.erase(reinterpret_cast<const xcb_key_release_event_t&>(event).detail);
    } else if (type == XCB_GE_GENERIC) {
        const auto& generic = reinterpret_cast<const xcb_ge_generic_event_t&>(event);
        if (xinputOpcode_ == 0 || generic.extension != xinputOpcode_) return;
        if (generic.event_type == XCB_INPUT_RAW_KEY_PRESS ||
            generic.event_type == XCB_INPUT_RAW_KEY_RELEASE) {
            const auto& raw = reinterpret_cast<const xcb_input_raw_key_press_event_t&>(event);
            onRawKey(static_cast<xcb_keycode_t>(raw.detail), raw.time,
                     generic.event_type == XCB_INPUT_RAW_KEY_PRESS);
        }
    } else if (type == XCB_MAPPING_NOTIFY) {
        if (reinterpret_cast<const xcb_mapping_notify_event_t&>(event).request != XCB_MAPPING_POINTER) {
            scheduleRegrab();
        }
    } else if (xkbFirstEvent_ != 0 && type == xkbFirstEvent_) {
        // All XKB events share one code; the second byte tells which one it is.
        const std::uint8_t xkbType = reinterpret_cast<const std::uint8_t*>(&event)[1];
        if (xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkbType == XCB_XKB_MAP_NOTIFY) scheduleRegrab();
        if (xkbType == XCB_XKB_STATE_NOTIFY) {
            xkbModifiers_ = reinterpret_cast<const xcb_xkb_state_notify_event_t&>(event).mods;
        }
    }
}

std::uint16_t X11HotkeyRegistrar::comboModifiers(std::uint16_t state) const {
    return state & kModifierBits & ~(numLockMask_ | XCB_MOD_MASK_LOCK);
}

void X11HotkeyRegistrar::onKeyPress(const xcb_key_press_event_t& event) {
    if (event.event != connection_->root()) return;
    const std::uint16_t mods = comboModifiers(event.state);
    for (const auto& [ref, grab] : grabs_) {
        if (grab.keycode != event.detail || grab.modifiers != mods || grab.variants.empty()) continue;
        report(grab, event.detail, event.time);
        return;
    }
}

void X11HotkeyRegistrar::onRawKey(xcb_keycode_t keycode, xcb_timestamp_t time, bool pressed) {
    if (!pressed) {
        held_.erase(keycode);
        return;
    }
    // The server sends the raw event before it applies the key to the XKB state, so the state
    // is the one the key was pressed in, as a key event's would be.
    const std::uint16_t mods = comboModifiers(xkbModifiers_);
    for (const auto& [ref, grab] : grabs_) {
        if (!grab.isWatched || grab.keycode != keycode || grab.modifiers != mods) continue;
        report(grab, keycode, time);
        return;
    }
}

void X11HotkeyRegistrar::report(const Grab& grab, xcb_keycode_t keycode, xcb_timestamp_t time) {
    const auto [held, isNew] = held_.try_emplace(keycode, time);
    if (!isNew) {
        // The same press seen the other way (raw event and grabbed key event carry one time),
        // or auto-repeat of a held combination.
        if (held->second != time) ++repeatCount_;
        return;
    }
    if (beforePress) beforePress();
    if (handler_) handler_({0, grab.identifier});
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
        // A combination another client holds is only watched: nothing of ours to renew.
        if (grab.variants.empty()) continue;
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
