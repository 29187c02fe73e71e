/*
 * Follows the X screen saver from the server to ScreenSaverMonitor: X11ScreenSaver and the monitor
 * share the `systemWide` dispatcher, and xset switches the saver on and off from a separate
 * process.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/NotificationDispatcher.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/sim/SimLogSink.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11ScreenSaver.h"
#include "services/ScreenSaverMonitor.h"
#include "tests/x11/support/XSession.h"

namespace {

using halterby::x11::X11Connection;
using halterby::x11::X11ScreenSaver;
using halterby::xtest::pumpUntil;
using halterby::xtest::WindowManager;
using halterby::xtest::XSession;

TEST(X11ScreenSaver, StartAndStopReachTheMonitor) {
    XSession::StartError error;
    const auto session = XSession::start({"1920x1080x24", WindowManager::none}, error);
    if (!session && error.isXvfbUnavailable) GTEST_SKIP() << "Xvfb could not start: " << error.message;
    ASSERT_TRUE(session) << error.message;
    halterby::sim::SimLogSink sink;
    const halterby::Log log{sink};
    const auto connection = X11Connection::open(session->display(), log.main);
    ASSERT_TRUE(connection);
    halterby::qt::QtMainQueue queue;
    halterby::NotificationDispatcher systemWide;
    halterby::NotificationDispatcher workspace;
    halterby::ScreenSaverMonitor monitor(systemWide, workspace, queue);
    int changes = 0;
    monitor.onChange = [&] { ++changes; };
    // Started before the X11ScreenSaver exists, so the monitor is in place before anything can be
    // posted.
    monitor.start();
    const X11ScreenSaver saver(*connection, systemWide, log);
    ASSERT_TRUE(saver.isFollowing());

    ASSERT_TRUE(session->run({"xset", "s", "activate"}));
    EXPECT_TRUE(pumpUntil([&] { return monitor.isScreenSaverActive(); }));
    ASSERT_TRUE(session->run({"xset", "s", "reset"}));
    // The reset is sent only after the active state was seen, which keeps the two changes apart.
    EXPECT_TRUE(pumpUntil([&] { return !monitor.isScreenSaverActive(); }));
    // One change for the activation and one for the reset; a repeated report to onChange would
    // make it three.
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(monitor.isScreenLocked());
    EXPECT_TRUE(sink.entries.empty());
}

}  // namespace
