/*
 * Decides whether the event tap can run, going from the cheapest test to the dearest: the session
 * and connection, then the presence of three extensions, then their versions. The first test that
 * fails ends the check with a phrase saying why. Only when all of them pass does the result carry
 * the XInput opcode and the first XKB event number.
 */
#include "platform/x11/TapSupport.h"

#include <xcb/xfixes.h>
#include <xcb/xinput.h>

#include "platform/x11/XcbXkb.h"

namespace halterby::x11 {

namespace {

constexpr std::uint16_t kMinXInputMajor = 2;
constexpr std::uint16_t kMinXInputMinor = 3;
constexpr std::uint32_t kMinXFixesMajor = 5;

// The zeros fill the opcode and event fields, which mean something only when there is no refusal.
TapSupport refused(std::string reason) {
    return {std::move(reason), 0, 0};
}

}  // namespace

TapSupport checkTapSupport(const DisplayEnvironment& environment, X11Connection* connection) {
    if (environment.isWaylandSession) return refused("this is a Wayland session");
    if (connection == nullptr || connection->isLost()) {
        return refused("no X server at display " + environment.display);
    }
    xcb_connection_t* c = connection->get();
    // The three prefetches send their queries without waiting, so the lookups below need not each
    // cost a round trip.
    xcb_prefetch_extension_data(c, &xcb_input_id);
    xcb_prefetch_extension_data(c, &xcb_xfixes_id);
    xcb_prefetch_extension_data(c, &xcb_xkb_id);
    const auto xinput = connection->majorOpcode(xcb_input_id);
    const auto xfixes = connection->majorOpcode(xcb_xfixes_id);
    const auto xkb = connection->firstEvent(xcb_xkb_id);
    if (!xinput) return refused("the X server lacks XInput");
    if (!xfixes) return refused("the X server lacks XFixes");
    if (!xkb) return refused("the X server lacks XKB");

    // All three version requests go out before the first reply is awaited. XFixes is asked for 6.0
    // although 5 is enough: a server that has only 5 answers with 5.
    const auto xiCookie = xcb_input_xi_query_version(c, kMinXInputMajor, kMinXInputMinor);
    const auto fixesCookie = xcb_xfixes_query_version(c, 6, 0);
    const auto xkbCookie = xcb_xkb_use_extension(c, 1, 0);
    const XcbReply<xcb_input_xi_query_version_reply_t> xiVersion(
        xcb_input_xi_query_version_reply(c, xiCookie, nullptr));
    const XcbReply<xcb_xfixes_query_version_reply_t> fixesVersion(
        xcb_xfixes_query_version_reply(c, fixesCookie, nullptr));
    const XcbReply<xcb_xkb_use_extension_reply_t> xkbUse(xcb_xkb_use_extension_reply(c, xkbCookie, nullptr));
    // Major and minor count together: 2.2 fails, while 2.3 and 3.0 pass. A missing reply fails too
    // and is reported as 0.0.
    const bool xiOk =
        xiVersion &&
        (xiVersion->major_version > kMinXInputMajor ||
         (xiVersion->major_version == kMinXInputMajor && xiVersion->minor_version >= kMinXInputMinor));
    if (!xiOk) {
        return refused("XInput " + std::to_string(xiVersion ? xiVersion->major_version : 0) + "." +
                       std::to_string(xiVersion ? xiVersion->minor_version : 0) + ", 2.3 needed");
    }
    if (!fixesVersion || fixesVersion->major_version < kMinXFixesMajor) {
        return refused("XFixes " + std::to_string(fixesVersion ? fixesVersion->major_version : 0) +
                       ", 5 needed");
    }
    if (!xkbUse || xkbUse->supported == 0) return refused("the X server lacks XKB");
    return {std::nullopt, *xinput, *xkb};
}

}  // namespace halterby::x11
