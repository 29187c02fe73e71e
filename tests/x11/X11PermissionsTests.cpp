/*
 * Checks that the X11 permission answers agree with whether the event tap can really be created.
 * Each case starts an Xvfb server with its own arguments, builds a DisplayEnvironment on it and
 * compares both flags, the refusal and the result of X11EventTap::create with its row. The flags
 * are read before and after enablePointerHolding and must not change.
 */
#include <gtest/gtest.h>

#include "tests/support/CaseName.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/SimLogSink.h"
#include "platform/x11/X11EventTap.h"
#include "platform/x11/X11Permissions.h"
#include "tests/x11/support/XSession.h"

namespace {

using halterby::x11::DisplayEnvironment;
using Kind = halterby::AccessibilityRefusal::Kind;
using halterby::x11::X11EventTap;
using halterby::x11::X11Permissions;
using halterby::xtest::WindowManager;
using halterby::xtest::XSession;

enum class Display : std::uint8_t { xvfb, xvfbButWaylandSession, noServer };

struct PermissionCase {
    const char* name;
    Display display;
    std::vector<std::string> serverArguments;
    bool isAccessibilityTrusted;  // and the tap can be created
    bool isScreenCaptureGranted;
    // What the user is told is missing; absent when nothing is.
    std::optional<halterby::AccessibilityRefusal::Kind> refusal;
};

class X11PermissionsTest : public testing::TestWithParam<PermissionCase> {};

TEST_P(X11PermissionsTest, AccessibilityIsWhetherTheTapCanWork) {
    XSession::StartError error;
    const auto session =
        XSession::start({"1920x1080x24", WindowManager::none, GetParam().serverArguments}, error);
    // A missing Xvfb skips the case, while any other start error fails at the assertion below.
    if (!session && error.isXvfbUnavailable) GTEST_SKIP() << "Xvfb could not start: " << error.message;
    ASSERT_TRUE(session) << error.message;
    // A server is started even for noServer, which merely points the environment at display :65000
    // instead. The Wayland case keeps the working display and sets only the second field, so a
    // reachable server is not enough to be trusted there.
    const DisplayEnvironment environment{
        GetParam().display == Display::noServer ? ":65000" : session->display(),
        GetParam().display == Display::xvfbButWaylandSession};
    halterby::sim::SimLogSink sink;
    const halterby::Log log{sink};

    X11Permissions permissions(environment, log);
    EXPECT_EQ(permissions.isAccessibilityTrusted(), GetParam().isAccessibilityTrusted);
    EXPECT_EQ(permissions.isScreenCaptureGranted(), GetParam().isScreenCaptureGranted);
    const auto refusal = permissions.accessibilityRefusal();
    EXPECT_EQ(refusal.has_value(), GetParam().refusal.has_value());
    // EXPECT_EQ does not end the test, so both optionals are checked again before they are
    // dereferenced.
    if (refusal && GetParam().refusal) {
        EXPECT_EQ(refusal->kind, *GetParam().refusal);
        EXPECT_FALSE(refusal->detail.empty());
    }
    // Nobody can be asked in an X11 session, so no prompt is offered; asking only checks again.
    EXPECT_FALSE(permissions.canEnablePointerHolding());
    permissions.enablePointerHolding();
    EXPECT_EQ(permissions.isAccessibilityTrusted(), GetParam().isAccessibilityTrusted);
    EXPECT_EQ(permissions.isScreenCaptureGranted(), GetParam().isScreenCaptureGranted);

    X11EventTap tap(environment, log);
    // The tap is the proof of the flag: it is created with all 64 mask bits set and must succeed
    // exactly when accessibility was reported as trusted.
    EXPECT_EQ(
        tap.create(~0ULL, [](std::uint32_t, halterby::TapEvent&) { return halterby::TapVerdict::pass; }),
        GetParam().isAccessibilityTrusted);
}

// The two extension rows keep the flags apart: without Composite only screen capture is lost,
// without XFIXES only accessibility.
INSTANTIATE_TEST_SUITE_P(
    Cases, X11PermissionsTest,
    testing::Values(
        PermissionCase{"xvfb", Display::xvfb, {}, true, true, std::nullopt},
        PermissionCase{
            "withoutComposite", Display::xvfb, {"-extension", "Composite"}, true, false, std::nullopt},
        PermissionCase{"withoutXFixes",
                       Display::xvfb,
                       {"-extension", "XFIXES"},
                       false,
                       true,
                       Kind::serverLacksExtensions},
        PermissionCase{
            "waylandSession", Display::xvfbButWaylandSession, {}, false, false, Kind::waylandSession},
        PermissionCase{"noServer", Display::noServer, {}, false, false, Kind::noDisplay}),
    CaseName{});

}  // namespace
