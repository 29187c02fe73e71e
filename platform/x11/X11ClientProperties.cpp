/*
 * Turns raw property replies into plain values that no longer depend on the reply. Byte strings
 * read by hand pass through bytesOf; numbers and atoms go through the EWMH library's parsers or
 * are read directly once format and length match. A reply that is null or does not fit ends as
 * nullopt or a default struct, so callers can hand over whatever they received.
 */
#include "platform/x11/X11ClientProperties.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

namespace halterby::x11 {

namespace {

// Strips the end only; a NUL between other characters stays.
std::string withoutTrailingNuls(std::string text) {
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

// The bytes of an 8-bit property of any type.
std::optional<std::string> bytesOf(const xcb_get_property_reply_t* reply) {
    // A property the window lacks still gets a reply, with no type, so the null test alone would
    // miss it. One that is set but empty passes and gives an empty string.
    if (reply == nullptr || reply->type == XCB_ATOM_NONE || reply->format != 8) return std::nullopt;
    const int length = xcb_get_property_value_length(reply);
    const auto* data = static_cast<const char*>(xcb_get_property_value(reply));
    return std::string(data, static_cast<std::size_t>(std::max(length, 0)));
}

// ICCCM's STRING is ISO 8859-1.
std::string latin1ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
        } else {
            // Bytes from 0x80 up become two: 0xE9 (é) gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 =
            // 0xA9.
            out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> titleOf(xcb_ewmh_connection_t& ewmh, xcb_get_property_reply_t* netWmName,
                                   const xcb_get_property_reply_t* wmName) {
    std::optional<std::string> net;
    xcb_ewmh_get_utf8_strings_reply_t name{};
    if (netWmName != nullptr && xcb_ewmh_get_wm_name_from_reply(&ewmh, &name, netWmName) != 0) {
        // The parsed name points into the reply and has no terminator of its own, so it is copied
        // by length.
        net = withoutTrailingNuls(std::string(name.strings, name.strings_len));
    }
    std::optional<std::string> plain;
    if (auto bytes = bytesOf(wmName)) {
        // The type decides: STRING is converted, while text of another type, such as UTF8_STRING,
        // keeps its bytes.
        plain =
            withoutTrailingNuls(wmName->type == XCB_ATOM_STRING ? latin1ToUtf8(*bytes) : std::move(*bytes));
    }
    // An empty _NET_WM_NAME beside a real WM_NAME is a client that set only the latter.
    if (net && (!net->empty() || !plain)) return net;
    return plain;
}

std::optional<std::int32_t> processIdOf(xcb_get_property_reply_t* reply) {
    std::uint32_t pid = 0;
    if (reply == nullptr || xcb_ewmh_get_wm_pid_from_reply(&pid, reply) == 0) return std::nullopt;
    // A value above 2147483647 would turn negative in the cast below.
    if (pid == 0 || pid > std::uint32_t{std::numeric_limits<std::int32_t>::max()}) return std::nullopt;
    return static_cast<std::int32_t>(pid);
}

WindowStates statesOf(const xcb_ewmh_connection_t& ewmh, xcb_get_property_reply_t* reply) {
    WindowStates states;
    xcb_ewmh_get_atoms_reply_t atoms{};
    if (reply == nullptr || xcb_ewmh_get_wm_state_from_reply(&atoms, reply) == 0) return states;
    for (std::uint32_t i = 0; i < atoms.atoms_len; ++i) {
        const xcb_atom_t state = atoms.atoms[i];
        // Each flag is or-ed with its earlier value, since one window can list several states and
        // a later atom must not clear a match.
        states.isHidden = states.isHidden || state == ewmh._NET_WM_STATE_HIDDEN;
        states.isSticky = states.isSticky || state == ewmh._NET_WM_STATE_STICKY;
        states.isFullscreen = states.isFullscreen || state == ewmh._NET_WM_STATE_FULLSCREEN;
        states.isKeptAbove = states.isKeptAbove || state == ewmh._NET_WM_STATE_ABOVE;
    }
    return states;
}

std::optional<std::uint32_t> desktopOf(xcb_get_property_reply_t* reply) {
    std::uint32_t desktop = 0;
    // Desktop 0 is a real desktop, so failure needs nullopt rather than the initial 0.
    if (reply == nullptr || xcb_ewmh_get_wm_desktop_from_reply(&desktop, reply) == 0) return std::nullopt;
    return desktop;
}

WindowClass classOf(const xcb_get_property_reply_t* reply) {
    // Read by hand: the library's parser trusts the client to end both names with a NUL and
    // reads past the reply when it does not.
    WindowClass names;
    const auto bytes = bytesOf(reply);
    if (!bytes) return names;
    const std::string_view both(*bytes);
    const auto end = both.find('\0');
    // Without a NUL, end is npos and the whole text becomes the instance: "xterm" leaves the class
    // empty, while "xterm\0XTerm\0" fills both.
    names.instance = std::string(both.substr(0, end));
    if (end != std::string_view::npos) {
        // When the NUL is the last byte, end + 1 equals the size, which substr accepts and answers
        // with an empty view.
        const std::string_view rest = both.substr(end + 1);
        names.className = std::string(rest.substr(0, rest.find('\0')));
    }
    return names;
}

std::optional<std::string> nameOf(const xcb_get_property_reply_t* reply) {
    auto bytes = bytesOf(reply);
    if (!bytes) return std::nullopt;
    // Stripped before the empty test, so a property holding nothing but NULs counts as not set.
    std::string name = withoutTrailingNuls(std::move(*bytes));
    if (name.empty()) return std::nullopt;
    return name;
}

std::optional<FrameExtents> frameExtentsOf(xcb_get_property_reply_t* reply) {
    // The length is in bytes: 16 means exactly four 32-bit values, which the initializer below
    // takes in the order of the struct's fields.
    if (reply == nullptr || reply->format != 32 || xcb_get_property_value_length(reply) != 16)
        return std::nullopt;
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    return FrameExtents{values[0], values[1], values[2], values[3]};
}

std::optional<std::uint32_t> steamGameOf(xcb_get_property_reply_t* reply) {
    // Exactly one 32-bit value, so the read below stays inside the reply.
    if (reply == nullptr || reply->format != 32 || xcb_get_property_value_length(reply) != 4)
        return std::nullopt;
    const std::uint32_t game = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    if (game == 0) return std::nullopt;
    return game;
}

}  // namespace halterby::x11
