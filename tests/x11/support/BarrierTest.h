#pragma once

// A private X server with a connection of the program's own, ready for pointer barriers: what
// the tests of the barrier code start from.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include "platform/common/Log.h"
#include "platform/sim/SimLogSink.h"
#include "platform/x11/X11BarrierSet.h"
#include "platform/x11/X11Connection.h"
#include "tests/x11/support/XSession.h"

namespace halterby::xtest {

/// The lines that hold the pointer in the pixels from (left, top) to (right, bottom).
inline x11::X11BarrierSet::Lines linesAround(int left, int top, int right, int bottom) {
    constexpr int kFar = std::numeric_limits<std::int16_t>::max();
    return {{
        {left, -1, left, kFar, XCB_XFIXES_BARRIER_DIRECTIONS_POSITIVE_X},
        {right + 1, -1, right + 1, kFar, XCB_XFIXES_BARRIER_DIRECTIONS_NEGATIVE_X},
        {-1, top, kFar, top, XCB_XFIXES_BARRIER_DIRECTIONS_POSITIVE_Y},
        {-1, bottom + 1, kFar, bottom + 1, XCB_XFIXES_BARRIER_DIRECTIONS_NEGATIVE_Y},
    }};
}

class BarrierTest : public testing::Test {
protected:
    void SetUp() override {
        XSession::StartError startError;
        session = XSession::start({}, startError);
        if (!session && startError.isXvfbUnavailable) {
            GTEST_SKIP() << "Xvfb could not start: " << startError.message;
        }
        ASSERT_TRUE(session) << startError.message;
        connection = x11::X11Connection::open(session->display(), log.main);
        ASSERT_TRUE(connection);
        // Barriers are XFixes 5; the server wants the version asked first, as the tap does.
        xcb_connection_t* c = connection->get();
        free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    }

    /// A round trip on the connection, then its events handed over: what it asked has taken
    /// effect and any error has come back.
    void settle() {
        xcb_connection_t* c = connection->get();
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        connection->drain();
    }

    sim::SimLogSink sink;
    Log log{sink};
    std::unique_ptr<XSession> session;
    std::unique_ptr<x11::X11Connection> connection;
};

}  // namespace halterby::xtest
