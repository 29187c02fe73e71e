#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "platform/sim/SimLogSink.h"
#include "platform/x11/X11Connection.h"
#include "tests/x11/support/XSession.h"

namespace {

using halterby::x11::X11Connection;
using halterby::xtest::pumpUntil;
using halterby::xtest::WindowManager;
using halterby::xtest::XSession;

class X11ConnectionTest : public testing::Test {
protected:
    void SetUp() override {
        XSession::StartError error;
        session = XSession::start({"1920x1080x24", WindowManager::none}, error);
        if (!session && error.isXvfbUnavailable) GTEST_SKIP() << "Xvfb could not start: " << error.message;
        ASSERT_TRUE(session) << error.message;
        connection = X11Connection::open(session->display(), log.main);
        ASSERT_TRUE(connection);
        connection->addHandler([this](const xcb_generic_event_t& event) {
            if ((event.response_type & 0x7f) == XCB_PROPERTY_NOTIFY) ++propertyEvents;
        });
    }

    /// Has the user's connection change a property of the root window.
    void touchRootProperty() {
        const char value[] = "x";
        xcb_change_property(session->connection(), XCB_PROP_MODE_REPLACE, session->root(), XCB_ATOM_WM_NAME,
                            XCB_ATOM_STRING, 8, 1, value);
        (void)session->pointer();  // a round trip: the change is done
    }

    halterby::sim::SimLogSink sink;
    halterby::Log log{sink};
    std::unique_ptr<XSession> session;
    std::unique_ptr<X11Connection> connection;
    int propertyEvents = 0;
};

TEST_F(X11ConnectionTest, EventsReadAheadByAReplyAreStillDelivered) {
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection->get(), connection->root(), XCB_CW_EVENT_MASK, &mask);
    (void)connection->atom("WM_NAME");  // a round trip: the selection is in place
    touchRootProperty();
    // Waiting for this reply makes xcb read the event off the socket into its own queue; the
    // socket then stays quiet, and only the drain before the loop sleeps can deliver it.
    (void)connection->atom("WM_NAME");
    EXPECT_TRUE(pumpUntil([&] { return propertyEvents == 1; }));
}

// While reading waits, nothing is lost: what came meanwhile is delivered once the wait is over,
// and the socket is watched again after it.
TEST_F(X11ConnectionTest, EventsThatComeWhileReadingWaitsAreDeliveredAfterIt) {
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection->get(), connection->root(), XCB_CW_EVENT_MASK, &mask);
    (void)connection->atom("WM_NAME");
    connection->holdOff(std::chrono::milliseconds(2));
    touchRootProperty();
    touchRootProperty();
    EXPECT_TRUE(pumpUntil([&] { return propertyEvents == 2; }));
    touchRootProperty();
    EXPECT_TRUE(pumpUntil([&] { return propertyEvents == 3; }));
}

TEST_F(X11ConnectionTest, XErrorsAreLoggedAndNotFatal) {
    constexpr xcb_window_t kNoSuchWindow = 0x1fffffe;
    // Unchecked: the error arrives as an event.
    xcb_map_window(connection->get(), kNoSuchWindow);
    connection->flush();
    EXPECT_TRUE(pumpUntil([&] { return !sink.entries.empty(); }));
    // Checked: the caller learns of it.
    EXPECT_FALSE(connection->check(xcb_map_window_checked(connection->get(), kNoSuchWindow), "MapWindow"));
    const auto lines = sink.messages("main");
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0], "X error 3 on request (major 8, minor 0, resource 33554430)");
    EXPECT_EQ(lines[1], "X error 3 on MapWindow (major 8, minor 0, resource 33554430)");
    EXPECT_FALSE(connection->isLost());
    // The connection still works.
    EXPECT_NE(connection->atom("WM_NAME"), xcb_atom_t{XCB_ATOM_NONE});
}

TEST_F(X11ConnectionTest, LostServerIsReportedOnceWithALogLine) {
    int reports = 0;
    connection->onConnectionLost = [&] { ++reports; };
    session->killServer();
    EXPECT_TRUE(pumpUntil([&] { return reports > 0; }));
    connection->drain();
    connection->flush();
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(connection->isLost());
    EXPECT_EQ(connection->atom("WM_NAME"), xcb_atom_t{XCB_ATOM_NONE});
    const auto lines = sink.messages("main");
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with("Lost the connection to X display " + session->display()));
}

}  // namespace

// An answer the loop must not stall on comes to its handler once the server sent it, in the
// order asked, errors as errors; until then the loop goes on.
TEST_F(X11ConnectionTest, RepliesAwaitedComeWhenTheServerAnswers) {
    xcb_connection_t* c = connection->get();
    constexpr xcb_window_t kNoSuchWindow = 0x1fffffe;
    std::vector<std::string> answers;
    const auto ask = [&](xcb_window_t window, const std::string& name) {
        const auto cookie = xcb_get_property(c, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 16);
        connection->whenReplied(
            cookie.sequence, [&answers, name](halterby::x11::XcbReply<void> reply,
                                              halterby::x11::XcbReply<xcb_generic_error_t> error) {
                answers.push_back(name + (reply ? " replied" : "") + (error ? " failed" : ""));
            });
    };
    // Another client holding the server: nothing is answered until it lets go.
    xcb_grab_server(session->connection());
    (void)session->pointer();
    ask(connection->root(), "root");
    ask(kNoSuchWindow, "gone");
    connection->flush();
    connection->drain();
    connection->readNow();
    EXPECT_TRUE(answers.empty());

    xcb_ungrab_server(session->connection());
    xcb_flush(session->connection());
    EXPECT_TRUE(pumpUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers, (std::vector<std::string>{"root replied", "gone failed"}));
    EXPECT_TRUE(sink.entries.empty()) << "an awaited error is its handler's, not logged";
}
