// What the region picker needs of the X server, on a real one: whether a compositing manager
// runs, the desktop's picture, and the keyboard grab with Escape read under it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>

#include "platform/qt/QtMainQueue.h"
#include "platform/sim/SimLogSink.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11RegionPickerDesktop.h"
#include "tests/x11/support/XSession.h"

namespace {

using halterby::Image;
using halterby::KeyboardHold;
using halterby::Log;
using halterby::Rect;
using halterby::qt::QtMainQueue;
using halterby::sim::SimLogSink;
using halterby::x11::X11Connection;
using halterby::x11::X11RegionPickerDesktop;
using halterby::xtest::pumpOnce;
using halterby::xtest::pumpUntil;
using halterby::xtest::WindowManager;
using halterby::xtest::XSession;

constexpr std::uint32_t kEscapeKeysym = 0xff1b;
constexpr std::uint32_t kAKeysym = 0x61;

class RegionPickerDesktopTest : public testing::Test {
protected:
    SimLogSink sink;
    Log log{sink};
    QtMainQueue queue;
    std::unique_ptr<XSession> session;
    std::unique_ptr<X11Connection> connection;
    std::unique_ptr<X11RegionPickerDesktop> desktop;

    void SetUp() override {
        XSession::StartError error;
        session = XSession::start({"1280x800x24", WindowManager::openbox}, error);
        if (!session && error.isXvfbUnavailable) GTEST_SKIP() << "Xvfb could not start: " << error.message;
        ASSERT_TRUE(session) << error.message;
        connection = X11Connection::open(session->display(), log.main);
        ASSERT_TRUE(connection);
        desktop = std::make_unique<X11RegionPickerDesktop>(*connection, queue, log.main);
    }

    /// A window of this connection, shown, to grab the keyboard for.
    xcb_window_t showWindow() {
        xcb_connection_t* c = connection->get();
        const xcb_window_t w = xcb_generate_id(c);
        const std::uint32_t values[] = {1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, connection->root(), 0, 0, 200, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT,
                          values);
        xcb_map_window(c, w);
        connection->flush();
        return w;
    }

    void tap(std::uint32_t keysym) {
        const std::uint8_t code = session->keycodeOf(keysym);
        session->key(code, true);
        session->key(code, false);
        session->flush();
    }
};

TEST_F(RegionPickerDesktopTest, FollowsTheCompositingManager) {
    EXPECT_FALSE(desktop->isComposited());
    session->spawn({"xcompmgr"});
    EXPECT_TRUE(pumpUntil([&] { return desktop->isComposited(); }, std::chrono::seconds(10)));
}

TEST_F(RegionPickerDesktopTest, PicturesWhatTheScreenShowsAndBlackBeyondIt) {
    // A red window at 100,100 on the root.
    const auto red = session->openWindow(100, 100, 300, 200, [&](xcb_window_t w) {
        const std::uint32_t pixel = 0xFF0000;
        xcb_change_window_attributes(session->connection(), w, XCB_CW_BACK_PIXEL, &pixel);
    });
    xcb_clear_area(session->connection(), 0, red.id, 0, 0, 0, 0);
    session->flush();
    const Rect inside{red.area.x + 10, red.area.y + 10, 20, 20};
    std::optional<Image> picture;
    ASSERT_TRUE(pumpUntil([&] {
        picture = desktop->captureDesktop(inside);
        return picture && picture->pixels.front() == 0xFFFF0000U;
    })) << "the red window is not in the picture";
    EXPECT_EQ(picture->width, 20);
    EXPECT_EQ(picture->height, 20);
    EXPECT_EQ(picture->pixels.back(), 0xFFFF0000U);

    // Half off the right edge of the screen: the part beyond is black.
    const auto edge = desktop->captureDesktop({1270, 0, 20, 10});
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->width, 20);
    EXPECT_EQ(edge->pixels[19], 0xFF000000U);
}

TEST_F(RegionPickerDesktopTest, EscapeUnderTheGrabIsHeardAndOtherKeysAreNot) {
    int escapes = 0;
    const auto hold = desktop->holdKeyboard(showWindow(), [&] { ++escapes; });
    ASSERT_TRUE(hold);
    ASSERT_TRUE(pumpUntil([&] { return hold->isHeld(); }));
    tap(kAKeysym);
    tap(kEscapeKeysym);
    tap(kAKeysym);
    ASSERT_TRUE(pumpUntil([&] { return escapes >= 1; }));
    // Everything typed has reached this connection and been handled: only Escape counted.
    (void)session->pointer();
    std::free(xcb_get_input_focus_reply(connection->get(), xcb_get_input_focus(connection->get()), nullptr));
    connection->drain();
    pumpOnce();
    pumpOnce();
    EXPECT_EQ(escapes, 1);
}

// The picker's pointer events come through Qt's connection, the keys through this one: when a
// drag ends, an Escape pressed before it counts even though no loop turn has read it yet.
TEST_F(RegionPickerDesktopTest, AnEscapeNotYetReadCountsWhenAsked) {
    const auto hold = desktop->holdKeyboard(showWindow(), [] {});
    ASSERT_TRUE(hold);
    ASSERT_TRUE(pumpUntil([&] { return hold->isHeld(); }));
    EXPECT_FALSE(hold->wasEscapePressed());
    tap(kAKeysym);
    EXPECT_FALSE(hold->wasEscapePressed());
    tap(kEscapeKeysym);
    // Once the server has handled the press (a round trip of the session says so), it is sent.
    (void)session->pointer();
    EXPECT_TRUE(hold->wasEscapePressed());
}

TEST_F(RegionPickerDesktopTest, AGrabRefusedWhileAnotherHoldsTheKeyboardIsTakenOnceItIsFree) {
    // Another client holds the keyboard, as a closing menu might.
    xcb_connection_t* other = session->connection();
    const XSession::ClientWindow owner = session->openWindow(0, 0, 100, 100);
    auto* grabbed = xcb_grab_keyboard_reply(
        other,
        xcb_grab_keyboard(other, 0, owner.id, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr);
    ASSERT_TRUE(grabbed != nullptr && grabbed->status == XCB_GRAB_STATUS_SUCCESS);
    std::free(grabbed);

    int escapes = 0;
    const auto hold = desktop->holdKeyboard(showWindow(), [&] { ++escapes; });
    ASSERT_TRUE(hold);
    EXPECT_FALSE(hold->isHeld());
    xcb_ungrab_keyboard(other, XCB_CURRENT_TIME);
    xcb_flush(other);
    EXPECT_TRUE(pumpUntil([&] { return hold->isHeld(); })) << "the grab was not retried";
}

TEST_F(RegionPickerDesktopTest, LettingGoGivesTheKeyboardBack) {
    {
        const auto hold = desktop->holdKeyboard(showWindow(), [] {});
        ASSERT_TRUE(pumpUntil([&] { return hold->isHeld(); }));
    }
    // Another client can grab it now.
    xcb_connection_t* other = session->connection();
    const XSession::ClientWindow owner = session->openWindow(0, 0, 100, 100);
    auto* grabbed = xcb_grab_keyboard_reply(
        other,
        xcb_grab_keyboard(other, 0, owner.id, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr);
    ASSERT_NE(grabbed, nullptr);
    EXPECT_EQ(grabbed->status, XCB_GRAB_STATUS_SUCCESS);
    std::free(grabbed);
}

TEST_F(RegionPickerDesktopTest, AGrabThatNeverComesIsGivenUpWithALogLine) {
    xcb_connection_t* other = session->connection();
    const XSession::ClientWindow owner = session->openWindow(0, 0, 100, 100);
    std::free(xcb_grab_keyboard_reply(
        other,
        xcb_grab_keyboard(other, 0, owner.id, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr));
    const auto hold = desktop->holdKeyboard(showWindow(), [] {});
    const auto told = [&] {
        for (const auto& e : sink.entries) {
            if (e.message.find("Cannot take the keyboard for the region picker") != std::string::npos)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(pumpUntil(told, std::chrono::seconds(5)));
    EXPECT_FALSE(hold->isHeld());
}

}  // namespace
