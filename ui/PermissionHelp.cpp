/*
 * Chooses the words that explain the two permissions, from a granted flag and optional texts
 * passed in by the caller. No state is kept: each function builds its result from its arguments
 * alone. accessibilityHelp and screenRecordingHelp fill a headline and a body, while
 * accessibilityPurpose and promptOutcome give the single lines used by the onboarding steps. Being
 * granted outweighs a refusal passed along with it, in all the functions that take both.
 */
#include "ui/PermissionHelp.h"

namespace halterby::ui {

PermissionHelp accessibilityHelp(bool granted, const std::optional<AccessibilityRefusal>& refusal,
                                 const std::optional<std::string>& holding) {
    PermissionHelp help{"Accessibility", {}, {}};
    if (granted) {
        help.headline = "Accessibility is available in this session.";
        // `holding` replaces the sentence about the X server and is followed by a space and
        // another sentence, so it must be a full sentence with its own full stop.
        help.body = holding
                        ? *holding + " There is nothing to switch on."
                        : "Halterby holds the pointer with the X server's pointer barriers and follows it "
                          "through XInput 2. There is nothing to switch on.";
        return help;
    }
    using Kind = AccessibilityRefusal::Kind;
    // Not granted and no refusal given is explained as a missing X server.
    const Kind kind = refusal ? refusal->kind : Kind::noDisplay;
    // There is no default: every kind listed sets both texts, and a new kind needs its own case,
    // or its help would come out with an empty headline.
    switch (kind) {
        case Kind::waylandSession:
            help.headline = "This Wayland desktop does not let programs hold the pointer.";
            help.body =
                "Under Wayland only the compositor may hold the pointer of other programs. Halterby can "
                "ask sway and GNOME Shell (through its extension) to do it, but not this desktop. Log "
                "out, choose an X11 (Xorg), GNOME or sway session at the login screen (often under a "
                "gear or a session menu), log in and start Halterby again.";
            break;
        case Kind::shellExtensionOff:
            help.headline = "Halterby's GNOME Shell extension is not running.";
            help.body =
                "Under GNOME on Wayland only GNOME Shell may hold the pointer, and Halterby asks it "
                "through its own Shell extension, \"Halterby\" (halterby@halterby.org). Switch it on "
                "in the Extensions application, or run: gnome-extensions enable halterby@halterby.org "
                "(GNOME Shell reads newly installed extensions when you next log in: log out and in "
                "again first if it is not listed). Then start Halterby again.";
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
    // The detail becomes a paragraph of its own after the advice, and the full stop is added here,
    // so it must come without one: "XFixes 4" ends the body with "What Halterby found: XFixes 4."
    // An absent or empty detail adds nothing.
    if (refusal && !refusal->detail.empty()) help.body += "\n\nWhat Halterby found: " + refusal->detail + ".";
    return help;
}

PermissionHelp screenRecordingHelp(bool granted, const std::optional<std::string>& refusal) {
    PermissionHelp help{"Screen Recording", {}, {}};
    // The refusal is the whole body here, with nothing put around it, so unlike the Accessibility
    // detail it must be complete sentences.
    if (!granted && refusal) {
        help.headline = "Window pictures cannot be captured in this session.";
        help.body = *refusal;
    } else if (granted) {
        help.headline = "Window pictures can be captured in this session.";
        help.body =
            "The window picker shows live thumbnails, taken through the X server's Composite "
            "extension. There is nothing to switch on.";
    } else {
        // Not granted and no reason given: the text puts it down to the Composite extension.
        help.headline = "Window pictures cannot be captured in this session.";
        help.body =
            "Live thumbnails need the X server's Composite extension (0.2 or later), which this "
            "session does not offer. Everything else works: the window picker shows application "
            "names instead. An X11 (Xorg) session with Composite enabled, as is usual, brings the "
            "thumbnails back.";
    }
    return help;
}

// The default stands in only when `holding` is absent. A given text follows "Required. " and so
// has to start as a sentence of its own.
std::string accessibilityPurpose(const std::optional<std::string>& holding) {
    return "Required. " + holding.value_or(
                              "The X server itself holds the pointer inside the area, with pointer "
                              "barriers; an X11 session with XInput 2.3 and XFixes 5 allows it.");
}

// An absent and an empty reason give the same short answer. Otherwise the reason is set between a
// colon and a full stop: "no X server" becomes "Still not granted: no X server."
std::string promptOutcome(bool granted, const std::optional<std::string>& reason) {
    if (granted) return "Granted.";
    if (!reason || reason->empty()) return "Still not granted.";
    return "Still not granted: " + *reason + ".";
}

}  // namespace halterby::ui
