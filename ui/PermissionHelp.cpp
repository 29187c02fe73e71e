#include "ui/PermissionHelp.h"

namespace halterby::ui {

PermissionHelp accessibilityHelp(bool granted, const std::optional<AccessibilityRefusal>& refusal) {
    PermissionHelp help{"Accessibility", {}, {}};
    if (granted) {
        help.headline = "Accessibility is available in this session.";
        help.body =
            "Halterby holds the pointer with the X server's pointer barriers and follows it through "
            "XInput 2. There is nothing to switch on.";
        return help;
    }
    using Kind = AccessibilityRefusal::Kind;
    const Kind kind = refusal ? refusal->kind : Kind::noDisplay;
    switch (kind) {
        case Kind::waylandSession:
            help.headline = "This Wayland desktop does not let programs hold the pointer.";
            help.body =
                "Under Wayland only the compositor may hold the pointer of other programs. Halterby can "
                "ask sway to do it, but not this desktop. Log out, choose an X11 (Xorg) session at the "
                "login screen (often under a gear or a session menu), or a sway session, log in and "
                "start Halterby again.";
            break;
        case Kind::noDisplay:
            help.headline = "Halterby is not running in an X11 session.";
            help.body =
                "Halterby found no X server to work with. Start it from inside an X11 desktop session, "
                "where DISPLAY names the session's X server, or log in to an X11 (Xorg) session first.";
            break;
        case Kind::serverLacksExtensions:
            help.headline = "This X server cannot hold the pointer.";
            help.body =
                "Halterby needs the X server's XInput 2.3, XFixes 5 and XKB extensions, which every "
                "current Xorg server has; this one lacks some. Run your desktop on an up-to-date Xorg "
                "server, not an old or stripped-down one, then start Halterby again.";
            break;
    }
    if (refusal && !refusal->detail.empty()) help.body += "\n\nWhat Halterby found: " + refusal->detail + ".";
    return help;
}

PermissionHelp screenRecordingHelp(bool granted) {
    PermissionHelp help{"Screen Recording", {}, {}};
    if (granted) {
        help.headline = "Window pictures can be captured in this session.";
        help.body =
            "The window picker shows live thumbnails, taken through the X server's Composite "
            "extension. There is nothing to switch on.";
    } else {
        help.headline = "Window pictures cannot be captured in this session.";
        help.body =
            "Live thumbnails need the X server's Composite extension (0.2 or later), which this "
            "session does not offer. Everything else works: the window picker shows application "
            "names instead. An X11 (Xorg) session with Composite enabled, as is usual, brings the "
            "thumbnails back.";
    }
    return help;
}

}  // namespace halterby::ui
