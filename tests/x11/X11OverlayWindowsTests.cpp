#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "overlays/BorderOverlayController.h"
#include "overlays/ClickShieldOverlayController.h"
#include "overlays/DimOverlayController.h"
#include "platform/sim/SimLogSink.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11OverlayWindows.h"
#include "platform/x11/X11Screens.h"
#include "tests/support/CaseName.h"
#include "tests/x11/support/XSession.h"

namespace {

using halterby::BorderOverlayController;
using halterby::ClickShieldOverlayController;
using halterby::DimOverlayController;
using halterby::Rect;
using halterby::x11::X11Connection;
using halterby::x11::X11OverlayWindows;
using halterby::x11::X11Screens;
using halterby::xtest::pumpOnce;
using halterby::xtest::pumpUntil;
using halterby::xtest::WindowManager;
using halterby::xtest::XSession;

constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kRed = 0xFF0000;

/// A plain white window of another program that counts the presses it gets.
class ClientWindow {
public:
    // Uses a connection of its own, so the presses reach it as they would reach a separate
    // program. Returning from here doesn't mean the window is on the screen: the map request is
    // only flushed, and poll() has to see the MapNotify first.
    ClientWindow(const std::string& display, int x, int y, int width, int height) {
        connection_ = xcb_connect(display.c_str(), nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        id = xcb_generate_id(connection_);
        // xcb reads these values in the order of the mask bits, lowest first, so the back pixel
        // has to precede the event mask. Without STRUCTURE_NOTIFY no MapNotify would arrive and
        // poll() would never return true.
        const std::uint32_t values[] = {screen->white_pixel,
                                        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, id, screen->root, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        xcb_map_window(connection_, id);
        xcb_flush(connection_);
        root_ = screen->root;
    }
    ~ClientWindow() { xcb_disconnect(connection_); }
    ClientWindow(const ClientWindow&) = delete;
    ClientWindow& operator=(const ClientWindow&) = delete;

    /// Takes what arrived; true once the window is mapped.
    bool poll() {
        // xcb_poll_for_event doesn't block and gives null once nothing is queued, so this empties
        // the queue and returns. Each event is allocated by xcb and has to be freed here.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            // The top bit only marks events sent by another client with SendEvent; masked off,
            // such an event compares equal to its plain type.
            const std::uint8_t type = event->response_type & 0x7F;
            if (type == XCB_BUTTON_PRESS) ++presses;
            if (type == XCB_MAP_NOTIFY) isMapped = true;
            std::free(event);
        }
        return isMapped;
    }

    /// Where the window lies on the root now.
    Rect area() {
        // The geometry's own x and y are relative to the parent, which is a frame once a window
        // manager has reparented the window. So only the size is taken from it, and the position
        // comes from translating the window's (0, 0) to the root. Both calls wait for the server;
        // if either reply is null, the result is a default Rect.
        const auto geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, id), nullptr);
        const auto translated = xcb_translate_coordinates_reply(
            connection_, xcb_translate_coordinates(connection_, id, root_, 0, 0), nullptr);
        Rect r;
        if (geometry && translated) {
            r = {double(translated->dst_x), double(translated->dst_y), double(geometry->width),
                 double(geometry->height)};
        }
        std::free(geometry);
        std::free(translated);
        return r;
    }

    xcb_window_t id = 0;
    // Grows only inside poll(), so a press that has arrived isn't counted until someone polls.
    int presses = 0;
    bool isMapped = false;

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
};

struct OverlayCase {
    const char* name;
    bool withCompositor;
};

class OverlayWindowsTest : public testing::TestWithParam<OverlayCase> {
protected:
    // The order matters: the session has to run before anything connects to it, and the compositor
    // has to be noticed before the client window is mapped, so that a test never starts half
    // composited. A missing Xvfb skips the test, while another start error fails it.
    void SetUp() override {
        XSession::StartError error;
        session = XSession::start({"1280x800x24", WindowManager::openbox}, error);
        if (!session && error.isXvfbUnavailable) GTEST_SKIP() << "Xvfb could not start: " << error.message;
        ASSERT_TRUE(session) << error.message;
        connection = X11Connection::open(session->display(), log.main);
        ASSERT_TRUE(connection);
        if (GetParam().withCompositor) session->spawn({"xcompmgr"});
        overlays = std::make_unique<X11OverlayWindows>(*connection, log.main);
        screens = std::make_unique<X11Screens>(*connection);
        if (GetParam().withCompositor) {
            ASSERT_TRUE(pumpUntil([&] { return overlays->isComposited(); }, std::chrono::seconds(10)))
                << "xcompmgr did not start";
        }
        client = std::make_unique<ClientWindow>(session->display(), 140, 100, 1000, 600);
        ASSERT_TRUE(pumpUntil([&] { return client->poll(); }));
        // Let the window manager place it and let it paint.
        pumpUntil([&] { return client->area().x >= 140; }, std::chrono::seconds(2));
        // Read back instead of assumed, because the window manager may have put the window
        // elsewhere. The wait above may run out without failing the test; the positions used later
        // follow from this value.
        area = client->area();
        // Leaves a white margin of the client on all four sides. With the client at (140, 100) and
        // 1000×600 in size, the target is (340, 250) to (840, 550): 200 pixels remain on the left,
        // 300 on the right and 150 above and below.
        target = {area.x + 200, area.y + 150, 500, 300};
    }

    /// The root's pixels as the screen shows them (with a compositor: what it composed).
    std::uint32_t pixel(int x, int y) { return session->pixelAt(x, y); }

    /// Waits until the screen shows `expected` at (x, y); gives what it shows last.
    std::uint32_t settledPixel(int x, int y, std::uint32_t expected) {
        // The last colour is returned even when the wait runs out, so a failing EXPECT_EQ prints
        // what was really on the screen.
        std::uint32_t seen = 0;
        pumpUntil([&] { return (seen = pixel(x, y)) == expected; }, std::chrono::seconds(3));
        return seen;
    }

    void saveScreenshot(const std::string& what) {
        const std::string dir = HALTERBY_ARTEFACT_DIR;
        session->run({"mkdir", "-p", dir});
        session->run(
            {"import", "-window", "root", dir + "/overlays-" + what + "-" + GetParam().name + ".png"});
    }

    /// Clicks `button` at (x, y) and gives how many presses the client got.
    int clickAt(double x, double y, std::uint8_t button = 1) {
        // The count is never reset, so a click is measured as a difference. The wait below ends at
        // the first new press; an answer of 0 therefore costs the full half second.
        const int before = client->presses;
        session->moveTo(int(x), int(y));
        session->button(button, true);
        session->button(button, false);
        session->flush();
        // A press that arrives does so quickly; give one that must not arrive the same chance.
        pumpUntil([&] { return client->poll() && client->presses > before; }, std::chrono::milliseconds(500));
        return client->presses - before;
    }

    std::optional<std::uint32_t> activeWindow() {
        xcb_connection_t* c = connection->get();
        const auto reply = xcb_get_property_reply(
            c,
            xcb_get_property(c, 0, connection->root(), connection->atom("_NET_ACTIVE_WINDOW"),
                             XCB_ATOM_WINDOW, 0, 1),
            nullptr);
        std::optional<std::uint32_t> value;
        // The length is in bytes, so 4 means exactly one 32-bit window id. A property that isn't
        // set has length 0 and gives nullopt. The value lies inside the reply and is copied out
        // before the reply is freed.
        if (reply && xcb_get_property_value_length(reply) == 4) {
            value = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        }
        std::free(reply);
        return value;
    }

    // Members are destroyed in reverse order: the client, screens and overlays go before the
    // connection they were built on, and the session goes after them. `log` is initialised from
    // `sink`, so it has to stay below it.
    halterby::sim::SimLogSink sink;
    halterby::Log log{sink};
    std::unique_ptr<XSession> session;
    std::unique_ptr<X11Connection> connection;
    std::unique_ptr<X11OverlayWindows> overlays;
    std::unique_ptr<X11Screens> screens;
    std::unique_ptr<ClientWindow> client;
    Rect area;
    Rect target;
};

TEST_P(OverlayWindowsTest, TheBorderLiesOnTheEdgeAndClicksPassThroughIt) {
    BorderOverlayController border(*overlays);
    // A stroke of 4 centred on the edge covers two pixels on either side: with the left edge at
    // 340 these are 338 to 341, which is why left - 2 and left + 1 are probed as its outermost
    // columns.
    border.show(target, {1, 0, 0, 1}, 4);
    const int left = int(target.x);
    const int middle = int(target.y + target.height / 2);
    // Only this first probe waits. Once the stroke is seen, the neighbouring pixels are read a
    // single time.
    EXPECT_EQ(settledPixel(left, middle, kRed), kRed) << "the stroke straddles the edge";
    EXPECT_EQ(pixel(left - 2, middle), kRed);
    EXPECT_EQ(pixel(left + 1, middle), kRed);
    EXPECT_EQ(pixel(left + 20, middle), kWhite) << "the inside stays as it was";
    EXPECT_EQ(pixel(left - 20, middle), kWhite);
    saveScreenshot("border");

    EXPECT_EQ(clickAt(left, middle), 1) << "a click on the border reaches the window beneath";
    EXPECT_TRUE(border.isVisible());
}

TEST_P(OverlayWindowsTest, DimmingDarkensOutsideTheHoleWithoutBlackingOutTheScreen) {
    DimOverlayController dim(*overlays, *screens);
    dim.show(target, 0.5);
    // Over the client's white but outside the hole: (190, 150) when the client is at (140, 100)
    // and the hole starts at (340, 250). Any colour other than white must come from the dimming.
    const int outsideX = int(area.x + 50);
    const int outsideY = int(area.y + 50);
    // Some pixel of a few rows outside the hole is darkened, and the desktop stays readable:
    // with a compositor every pixel is half dark, without one some rows stay untouched.
    std::vector<std::uint32_t> column;
    pumpUntil(
        [&] {
            // Emptied on every round, so after the wait it holds just the last eight rows, and the
            // checks below judge that same sample.
            column.clear();
            for (int dy = 0; dy < 8; ++dy) column.push_back(pixel(outsideX, outsideY + dy));
            if (GetParam().withCompositor) {
                // The compositor may show the window before it has read its opacity.
                return std::none_of(column.begin(), column.end(),
                                    [](std::uint32_t p) { return p == kWhite || p == 0; });
            }
            return std::any_of(column.begin(), column.end(), [](std::uint32_t p) { return p != kWhite; });
        },
        std::chrono::seconds(3));
    const bool anyDark =
        std::any_of(column.begin(), column.end(), [](std::uint32_t p) { return p != kWhite; });
    const bool anyBlack = std::any_of(column.begin(), column.end(), [](std::uint32_t p) { return p == 0; });
    const bool anyWhite =
        std::any_of(column.begin(), column.end(), [](std::uint32_t p) { return p == kWhite; });
    EXPECT_TRUE(anyDark);
    if (GetParam().withCompositor) {
        EXPECT_FALSE(anyBlack) << "translucent, not black";
        EXPECT_FALSE(anyWhite);
    } else {
        EXPECT_TRUE(anyWhite) << "never an opaque black screen";
    }
    // A compositor may paint a frame of the new window before it takes its shape.
    for (int dy = 0; dy < 8; ++dy) {
        EXPECT_EQ(settledPixel(int(target.x + 100), int(target.y + 100) + dy, kWhite), kWhite)
            << "the hole stays clear";
    }
    saveScreenshot("dim");
    EXPECT_EQ(clickAt(outsideX, outsideY), 1) << "clicks pass through the dimming";
}

TEST_P(OverlayWindowsTest, TheShieldTakesEveryButtonOutsideAndNothingInside) {
    ClickShieldOverlayController shield(*overlays, *screens);
    // From here on only presses inside `target` should arrive at the client.
    shield.show(target);
    ASSERT_TRUE(pumpUntil([&] { return clickAt(target.x + 10, target.y + 10) == 1; }))
        << "a click inside the protected rectangle arrives";
    // The click inside activated the window; wait until the window manager says so.
    ASSERT_TRUE(pumpUntil([&] { return activeWindow() == client->id; }));
    const auto activeBefore = activeWindow();
    for (const std::uint8_t button : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{3}}) {
        // `button` is an 8-bit integer, which a stream would print as a character, hence the int.
        EXPECT_EQ(clickAt(area.x + 30, area.y + 30, button), 0) << "button " << int(button) << " above";
        EXPECT_EQ(clickAt(target.x - 20, target.y + 20, button), 0) << "button " << int(button) << " left";
    }
    EXPECT_EQ(activeWindow(), activeBefore) << "the shield never changes the active window";

    // A window mapped later over the shield does not take the clicks from it.
    ClientWindow later(session->display(), int(area.x), int(area.y), 150, 120);
    ASSERT_TRUE(pumpUntil([&] { return later.poll(); }));
    const Rect laterArea = later.area();
    // Gives the overlays some loop turns to respond to the new window before the click is made.
    // clickAt() can't be used below, as it counts the presses of `client`.
    for (int i = 0; i < 10; ++i) pumpOnce();
    session->moveTo(int(laterArea.x + 20), int(laterArea.y + 20));
    session->button(1, true);
    session->button(1, false);
    session->flush();
    pumpUntil([&] { return later.poll() && later.presses > 0; }, std::chrono::milliseconds(500));
    EXPECT_EQ(later.presses, 0) << "the shield stays above a window mapped after it";

    shield.hide();
    // This point is right of the later window, which ends 150 pixels from the client's left edge,
    // so the press can only be meant for `client`.
    EXPECT_TRUE(pumpUntil([&] { return clickAt(area.x + 300, area.y + 30) == 1; })) << "gone with hide()";
}

// A notification bubble that comes up while the desktop is dimmed shows above the dimming and
// can be read; an ordinary window mapped later does not come above the overlays.
TEST_P(OverlayWindowsTest, NotificationBubblesStayAboveTheDimming) {
    DimOverlayController dim(*overlays, *screens);
    dim.show(target, 0.6);
    const int x = int(area.x + 20);
    const int y = int(area.y + 20);
    pumpUntil([&] { return pixel(x + 40, y + 40) != kWhite || pixel(x + 40, y + 41) != kWhite; },
              std::chrono::seconds(3));

    xcb_connection_t* c = session->connection();
    const auto bubble = [&](bool isNotification, int left) {
        const xcb_window_t w = xcb_generate_id(c);
        const std::uint32_t values[] = {0xFF0000, 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, session->root(), std::int16_t(left), std::int16_t(y),
                          120, 60, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        if (isNotification) {
            const xcb_atom_t type = session->atom("_NET_WM_WINDOW_TYPE_NOTIFICATION");
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, session->atom("_NET_WM_WINDOW_TYPE"),
                                XCB_ATOM_ATOM, 32, 1, &type);
        }
        xcb_map_window(c, w);
        xcb_flush(c);
        return w;
    };
    const auto allRed = [&](int left) {
        for (int dy = 10; dy < 22; ++dy) {
            if (pixel(left + 60, y + dy) != 0xFF0000) return false;
        }
        return true;
    };
    bubble(true, x);
    // The overlays answer each newly mapped window by coming back on top, in the order the
    // windows came; once the ordinary one is under them, the bubble's map has been answered too.
    bubble(false, x + 300);
    ASSERT_TRUE(pumpUntil([&] { return !allRed(x + 300); }, std::chrono::seconds(3)))
        << "an ordinary window mapped later came above the dimming";
    EXPECT_TRUE(pumpUntil([&] { return allRed(x); }, std::chrono::seconds(1)))
        << "the notification is covered by the dimming";
    saveScreenshot("notification-above-dim");
}

// A dragged window moves the border, the dimming's hole and the shield dozens of times a
// second: each move costs only the moves of their windows (four strips, one new shape, four
// panels), with nothing mapped, raised or read again.
TEST_P(OverlayWindowsTest, AMovedTargetCostsOnlyTheMovesOfItsWindows) {
    BorderOverlayController border(*overlays);
    DimOverlayController dim(*overlays, overlays->screens());
    ClickShieldOverlayController shield(*overlays, overlays->screens());
    const auto showAt = [&](const Rect& r) {
        shield.show(r);
        dim.show(r, 0.5);
        border.show(r, {1, 0, 0, 1}, 4);
    };
    showAt(target);
    xcb_connection_t* c = connection->get();
    // The number the next request gets: the difference is how many were sent in between.
    const auto nextRequest = [c] { return xcb_no_operation(c).sequence + 1; };
    Rect moved = target;
    for (int step = 1; step <= 5; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        moved.x += 6;
        moved.y += step % 2 == 0 ? 4 : 0;
        const unsigned int before = nextRequest();
        showAt(moved);
        EXPECT_LE(nextRequest() - before - 1, 9U);
    }
    const int left = int(moved.x);
    const int middle = int(moved.y + moved.height / 2);
    EXPECT_EQ(settledPixel(left, middle, kRed), kRed) << "the border follows to the last place";
    EXPECT_EQ(settledPixel(left + 20, middle, kWhite), kWhite) << "and the hole with it";
    EXPECT_EQ(clickAt(left - 30, middle), 0) << "and the shield";
}

// The overlays keep the screens between moves; a monitor moved by hand moves the global origin,
// and what is shown after the server told of it lies on the new one.
TEST_P(OverlayWindowsTest, AMovedPrimaryMonitorMovesWhatIsShownNext) {
    BorderOverlayController border(*overlays);
    border.show(target, {1, 0, 0, 1}, 4);
    ASSERT_EQ(settledPixel(int(target.x), int(target.y + 100), kRed), kRed);
    ASSERT_TRUE(session->run({"xrandr", "--setmonitor", "*P", "800/211x600/158+100+50", "none"}));
    // The server told the overlays' connection before it answers this; a drain hands it over.
    xcb_connection_t* c = connection->get();
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    connection->drain();
    ASSERT_EQ(overlays->screens().screens().front().frame, (Rect{0, 0, 800, 600}));
    const Rect inGlobal{target.x - 100, target.y - 50, target.width, target.height};
    border.show(inGlobal, {1, 0, 0, 1}, 4);
    EXPECT_EQ(settledPixel(int(target.x), int(target.y + 100), kRed), kRed)
        << "the same root pixels, now 100 right and 50 down of the origin";
}

INSTANTIATE_TEST_SUITE_P(Compositing, OverlayWindowsTest,
                         testing::Values(OverlayCase{"withoutCompositor", false},
                                         OverlayCase{"withXcompmgr", true}),
                         CaseName{});

}  // namespace
