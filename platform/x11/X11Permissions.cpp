/*
 * Tells whether this session lets the program control input and capture the screen, judged by the
 * session type, the X connection and the server's extensions. Extension checks run on first need
 * and their answers are kept.
 */
#include "platform/x11/X11Permissions.h"

#include <utility>

#include <xcb/composite.h>

#include "platform/x11/TapSupport.h"

namespace halterby::x11 {

X11Permissions::X11Permissions(DisplayEnvironment environment, const Log& log)
    : environment_(std::move(environment)) {
    // In a Wayland session connection_ stays null, which isScreenCaptureGranted reports as not
    // granted.
    if (!environment_.isWaylandSession) connection_ = X11Connection::open(environment_.display, log.main);
}

X11Permissions::~X11Permissions() = default;

bool X11Permissions::isAccessibilityTrusted() {
    return !accessibilityRefusal();
}

std::optional<AccessibilityRefusal> X11Permissions::accessibilityRefusal() {
    using Kind = AccessibilityRefusal::Kind;
    if (environment_.isWaylandSession)
        return AccessibilityRefusal{Kind::waylandSession, "this is a Wayland session"};
    if (!connection_ || connection_->isLost()) {
        return AccessibilityRefusal{Kind::noDisplay, environment_.display.empty()
                                                         ? std::string("no display is set")
                                                         : "no X server at display " + environment_.display};
    }
    // Two optionals in one: outer empty means not checked yet, inner empty means checked and
    // nothing refused.
    if (!tapRefusal_) tapRefusal_ = checkTapSupport(environment_, connection_.get()).refusal;
    if (!*tapRefusal_) return std::nullopt;
    return AccessibilityRefusal{Kind::serverLacksExtensions, **tapRefusal_};
}

bool X11Permissions::isScreenCaptureGranted() {
    if (!connection_ || connection_->isLost()) return false;
    if (!compositeSupported_) {
        // Stored before asking, so a missing extension or failed reply also counts as answered.
        compositeSupported_ = false;
        if (connection_->majorOpcode(xcb_composite_id)) {
            xcb_connection_t* c = connection_->get();
            const XcbReply<xcb_composite_query_version_reply_t> version(
                xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
            // Version 0.1 fails; 0.2 and 1.0 pass.
            compositeSupported_ = version && (version->major_version > 0 || version->minor_version >= 2);
        }
    }
    return *compositeSupported_;
}

}  // namespace halterby::x11
