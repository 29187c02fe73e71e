#include <gtest/gtest.h>

#include "tests/support/CaseName.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/x11/XcbXkb.h"

#include "platform/sim/SimLogSink.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11KeyboardLayout.h"
#include "tests/x11/support/XSession.h"

namespace {

using halterby::x11::X11Connection;
using halterby::x11::X11KeyboardLayout;
using halterby::xtest::WindowManager;
using halterby::xtest::XSession;
using Key = std::pair<std::uint16_t, std::optional<std::string>>;

// Virtual key codes by position on the keyboard.
constexpr std::uint16_t kL = 37;
constexpr std::uint16_t kY = 16;
constexpr std::uint16_t kZ = 6;
constexpr std::uint16_t kMinus = 27;
constexpr std::uint16_t kEqual = 24;
constexpr std::uint16_t kGrave = 50;
constexpr std::uint16_t kSemicolon = 41;
constexpr std::uint16_t kQuote = 39;
constexpr std::uint16_t kDigit1 = 18;
constexpr std::uint16_t kNoSuchKey = 52;

struct LayoutCase {
    const char* name;
    std::vector<std::string> setxkbmap;
    std::uint8_t lockedGroup;  // the layout of the list the user switched to
    std::vector<Key> keys;
};

class X11KeyboardLayoutTest : public testing::TestWithParam<LayoutCase> {
protected:
    void SetUp() override {
        XSession::StartError error;
        session = XSession::start({"1920x1080x24", WindowManager::none}, error);
        if (!session && error.isXvfbUnavailable) GTEST_SKIP() << "Xvfb could not start: " << error.message;
        ASSERT_TRUE(session) << error.message;
        connection = X11Connection::open(session->display(), log.main);
        ASSERT_TRUE(connection);
        layout = std::make_unique<X11KeyboardLayout>(*connection, log);
    }

    /// Switches to the layout group as a user's shortcut would.
    void lockGroup(std::uint8_t group) {
        xcb_connection_t* c = session->connection();
        free(xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, 1, 0), nullptr));
        xcb_xkb_latch_lock_state(c, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, group, 0, 0, 0);
    }

    /// Everything the server reported to the layout's connection so far has been handled.
    void settle() {
        (void)session->pointer();
        (void)connection->atom("WM_NAME");
        connection->drain();
    }

    halterby::sim::SimLogSink sink;
    halterby::Log log{sink};
    std::unique_ptr<XSession> session;
    std::unique_ptr<X11Connection> connection;
    std::unique_ptr<X11KeyboardLayout> layout;
};

TEST_P(X11KeyboardLayoutTest, TranslatesKeysOnTheLayoutSwitchedTo) {
    // The starting keymap is read first, so the switch below has to be noticed.
    ASSERT_EQ(layout->translate(kY), "y");
    std::vector<std::string> command{"setxkbmap"};
    command.insert(command.end(), GetParam().setxkbmap.begin(), GetParam().setxkbmap.end());
    ASSERT_TRUE(session->run(command));
    if (GetParam().lockedGroup != 0) lockGroup(GetParam().lockedGroup);
    settle();

    for (const auto& [keyCode, text] : GetParam().keys) {
        EXPECT_EQ(layout->translate(keyCode), text) << "virtual key code " << keyCode;
    }
    // The keymap is read again after a change, not on every question.
    EXPECT_EQ(layout->keymapReads(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, X11KeyboardLayoutTest,
    testing::Values(LayoutCase{"us",
                               {"us"},
                               0,
                               {{kL, "l"},
                                {kY, "y"},
                                {kZ, "z"},
                                {kMinus, "-"},
                                {kEqual, "="},
                                {kDigit1, "1"},
                                {kNoSuchKey, std::nullopt}}},
                    // German: Y and Z change places, ß is on the minus key, and the keys right of it and
                    // left of 1 are dead keys, which type nothing by themselves.
                    LayoutCase{"de",
                               {"de"},
                               0,
                               {{kY, "z"},
                                {kZ, "y"},
                                {kMinus, "ß"},
                                {kSemicolon, "ö"},
                                {kQuote, "ä"},
                                {kEqual, std::nullopt},
                                {kGrave, std::nullopt}}},
                    LayoutCase{"secondOfTwoLayouts", {"-layout", "us,de"}, 1, {{kY, "z"}, {kMinus, "ß"}}},
                    LayoutCase{"firstOfTwoLayouts", {"-layout", "de,us"}, 0, {{kY, "z"}, {kMinus, "ß"}}}),
    CaseName{});

}  // namespace
