/*
 * Tests the listing and picturing of other clients' windows against a real X server. PlainWindow
 * plays the foreign client: it has its own connection and one flat colour, so a right picture can
 * be told by its pixels alone. The fixture opens a session, a connection and the capture, and its
 * helpers turn the capture's callbacks into plain return values by pumping the event loop until
 * they have run. The tests cover shared and batched listings, scaling, windows that cannot be
 * pictured, and destruction with captures pending.
 */
#include <gtest/gtest.h>

#include "tests/support/CaseName.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include <xcb/composite.h>
#include <xcb/xcb.h>

#include "platform/qt/QtMainQueue.h"
#include "platform/sim/SimLogSink.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11WindowCapture.h"
#include "services/WindowThumbnailService.h"
#include "tests/x11/support/XSession.h"

namespace {

using halterby::CapturableWindow;
using halterby::Image;
using halterby::WindowThumbnailService;
using halterby::x11::X11Connection;
using halterby::x11::X11WindowCapture;
using halterby::xtest::pumpOnce;
using halterby::xtest::pumpUntil;
using halterby::xtest::XSession;

constexpr std::uint32_t kColour = 0xCC3311;  // the test window's background, 0xRRGGBB
// Comes to 0xFFCC3311. Pictures carry alpha in the top byte, so a window pixel cannot be mistaken
// for a transparent one, which is 0.
constexpr std::uint32_t kOpaqueColour = 0xFF000000U | kColour;

/// A top-level window of one colour, on a client connection of its own.
class PlainWindow {
public:
    PlainWindow(const std::string& display, int width, int height)
        : connection_(xcb_connect(display.c_str(), nullptr)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        // The values must stand in the order of their mask bits, back pixel before event mask. The
        // server paints the background itself, so the window needs no drawing code, and the
        // structure events bring the MapNotify that show() waits for.
        const std::uint32_t values[] = {kColour, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 50, 50,
                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        // xcb only queues requests. Without the flush the server might not know the window when
        // another connection names it.
        xcb_flush(connection_);
    }
    // The destructor closes the connection, so a copy would close it a second time.
    PlainWindow(const PlainWindow&) = delete;
    PlainWindow& operator=(const PlainWindow&) = delete;
    // Closing the connection makes the server destroy the window too, so no explicit destroy is
    // needed.
    ~PlainWindow() { xcb_disconnect(connection_); }

    [[nodiscard]] xcb_window_t id() const { return window_; }

    /// Maps the window and waits until the window manager shows it.
    bool show() {
        // A map request that comes while the window manager is still starting is lost: ask
        // again until the window shows.
        return pumpUntil([this] {
            // Events are read before asking, so a window that was mapped since the last round is
            // not asked for again.
            readEvents();
            if (!isMapped_) {
                xcb_map_window(connection_, window_);
                xcb_flush(connection_);
            }
            return isMapped_;
        });
    }
    /// Unmaps or destroys the window and waits until the server has done it.
    void unmap() { roundTrip(xcb_unmap_window(connection_, window_)); }
    void destroy() { roundTrip(xcb_destroy_window(connection_, window_)); }

private:
    void readEvents() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            // The top bit marks events sent by another client with SendEvent; masking it off
            // leaves the bare event type.
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) isMapped_ = true;
            // xcb hands over each event as malloc'd memory that the caller must free.
            free(event);
        }
    }
    // The unmap or destroy request is already queued when this runs, as it is the argument. The
    // server handles one connection's requests in order, so the reply to the focus query shows
    // that the earlier request has been handled. Waiting for the reply also flushes the queue.
    void roundTrip(xcb_void_cookie_t) {
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    xcb_connection_t* connection_;
    xcb_window_t window_ = 0;
    // Set by the first MapNotify and not cleared by unmap(), so show() waits for the first mapping
    // only.
    bool isMapped_ = false;
};

class X11WindowCaptureTest : public testing::Test {
protected:
    void SetUp() override {
        XSession::StartError error;
        session = XSession::start({}, error);
        if (!session && error.isXvfbUnavailable) GTEST_SKIP() << "Xvfb could not start: " << error.message;
        ASSERT_TRUE(session) << error.message;
        connection = X11Connection::open(session->display(), log.main);
        ASSERT_TRUE(connection);
        capture = std::make_unique<X11WindowCapture>(*connection, queue, log);
    }

    std::optional<std::vector<CapturableWindow>> listWindows() {
        // The outer optional says whether the callback has run, the inner one whether it brought a
        // listing. A timeout also returns nullopt, but the failed EXPECT has then marked the test.
        std::optional<std::optional<std::vector<CapturableWindow>>> result;
        capture->shareableWindows([&](auto windows) { result = std::move(windows); });
        EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
        return result.value_or(std::nullopt);
    }

    /// The window's frame once the window manager lists it.
    std::optional<halterby::Rect> frameOf(std::uint32_t id) {
        std::optional<halterby::Rect> frame;
        // Each round asks for a fresh listing, and a failed one simply leads to another try. If
        // time runs out the frame stays empty, which the callers assert on.
        pumpUntil([&] {
            const auto windows = listWindows();
            if (!windows) return false;
            for (const auto& w : *windows) {
                if (w.windowID == id) frame = w.frame;
            }
            return frame.has_value();
        });
        return frame;
    }

    std::optional<Image> shoot(std::uint32_t window, int width, int height) {
        // Nested as in listWindows(). A callback that never comes fails the EXPECT, so it cannot
        // pass for the "no picture" that some tests expect.
        std::optional<std::optional<Image>> result;
        capture->captureWindow(window, width, height, [&](auto image) { result = std::move(image); });
        EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
        return result.value_or(std::nullopt);
    }

    /// Whether anybody keeps the window redirected: only then can its pixmap be named.
    bool isRedirected(xcb_window_t window) {
        xcb_connection_t* c = session->connection();
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        // The server refuses to name the pixmap of a window that is not redirected, so the error
        // is the answer. The question goes through the session's connection, not the one the
        // capture was built on.
        xcb_generic_error_t* error =
            xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, window, pixmap));
        const bool named = error == nullptr;
        free(error);
        // After a refusal the id names no pixmap, and freeing it would only raise another error.
        if (named) xcb_free_pixmap(c, pixmap);
        return named;
    }

    halterby::sim::SimLogSink sink;
    halterby::Log log{sink};
    halterby::qt::QtMainQueue queue;
    // Members are destroyed in reverse order: the capture goes before the connection, queue and
    // log it was built with, and the connection before its server.
    std::unique_ptr<XSession> session;
    std::unique_ptr<X11Connection> connection;
    std::unique_ptr<X11WindowCapture> capture;
};

TEST_F(X11WindowCaptureTest, ListsTheViewableClientWindowsWithTheirClientAreas) {
    PlainWindow shown(session->display(), 400, 300);
    PlainWindow hidden(session->display(), 200, 100);
    ASSERT_TRUE(shown.show());
    ASSERT_TRUE(hidden.show());
    // Shown first and then unmapped, so the window is one the window manager has already dealt
    // with and is left out for not being viewable.
    hidden.unmap();

    const auto frame = frameOf(shown.id());
    ASSERT_TRUE(frame) << "the window was never listed";
    // The size is that of the client's own window; a frame with the title bar included would be
    // taller than 300.
    EXPECT_EQ(frame->size(), (halterby::Size{400, 300}));
    // The client area lies inside the screen, below the window manager's title bar.
    EXPECT_GE(frame->x, 0);
    EXPECT_GT(frame->y, 0);
    const auto windows = listWindows();
    ASSERT_TRUE(windows);
    EXPECT_TRUE(std::none_of(windows->begin(), windows->end(),
                             [&](const auto& w) { return w.windowID == hidden.id(); }));
}

// A picker asks for the list once per thumbnail: however many ask while a listing is on its
// way, that one listing answers them all, and the main connection reads none of the windows.
TEST_F(X11WindowCaptureTest, EveryoneAskingDuringOneListingGetsThatListing) {
    std::vector<std::unique_ptr<PlainWindow>> windows;
    for (int i = 0; i < 12; ++i) {
        windows.push_back(std::make_unique<PlainWindow>(session->display(), 120 + i, 90));
        ASSERT_TRUE(windows.back()->show());
    }
    ASSERT_TRUE(frameOf(windows.back()->id())) << "the windows were never listed";
    xcb_connection_t* c = connection->get();
    // The number the next request gets: the difference is how many were sent in between.
    const auto nextRequest = [c] { return xcb_no_operation(c).sequence + 1; };
    const unsigned int before = nextRequest();
    std::vector<std::optional<std::vector<CapturableWindow>>> answers;
    constexpr int kAsking = 12;
    for (int i = 0; i < kAsking; ++i)
        capture->shareableWindows([&](auto listed) { answers.push_back(listed); });
    // Each call of nextRequest() sends a no-op itself, hence the extra 1. If the first no-op is
    // number 100, before is 101; two requests take 101 and 102, the second no-op is 103 and gives
    // 104, and 104 - 101 - 1 = 2.
    EXPECT_LE(nextRequest() - before - 1, 2U) << "the main connection lists nothing itself";
    ASSERT_TRUE(pumpUntil([&] { return answers.size() == kAsking; }));
    for (const auto& answer : answers) {
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, *answers.front());
        // Exactly the twelve windows opened here, so nothing else in the session may be listed.
        EXPECT_EQ(answer->size(), windows.size());
    }
}

// The listing asks about a batch of windows at a time; every window of every batch is listed
// with its own area, the last and partial batch too.
TEST_F(X11WindowCaptureTest, AListingOfMoreWindowsThanOneBatchHoldsThemAll) {
    // Two full batches and a third with a single window in it.
    constexpr int kCount = 2 * static_cast<int>(X11WindowCapture::listingBatch) + 1;
    std::vector<std::unique_ptr<PlainWindow>> windows;
    for (int i = 0; i < kCount; ++i) {
        // Each window has a width of its own, so an area credited to the wrong window is noticed
        // below.
        windows.push_back(std::make_unique<PlainWindow>(session->display(), 60 + i, 40));
        ASSERT_TRUE(windows.back()->show());
    }
    ASSERT_TRUE(frameOf(windows.back()->id())) << "the windows were never listed";
    const auto listed = listWindows();
    ASSERT_TRUE(listed);
    for (int i = 0; i < kCount; ++i) {
        const auto found = std::find_if(listed->begin(), listed->end(),
                                        [&](const auto& w) { return w.windowID == windows[i]->id(); });
        ASSERT_NE(found, listed->end()) << "window " << i << " is missing";
        EXPECT_EQ(found->frame.size(), (halterby::Size{double(60 + i), 40})) << "window " << i;
    }
}

TEST_F(X11WindowCaptureTest, ThumbnailHasTheRequestedSizeAndTheWindowsPixels) {
    PlainWindow window(session->display(), 400, 300);
    ASSERT_TRUE(window.show());
    // Another window covering part of it does not show in its picture.
    const auto under = frameOf(window.id());
    ASSERT_TRUE(under) << "the window was never listed";
    const halterby::Rect cover = session->createWindow(int(under->x) + 100, int(under->y) + 100, 200, 150);
    // The window manager may place the cover where it likes. Without an overlap the pixel count
    // below would hold even if covering windows did show, so the test insists on one.
    ASSERT_TRUE(cover.x < under->maxX() && under->x < cover.maxX() && cover.y < under->maxY() &&
                under->y < cover.maxY())
        << "the covering window was placed elsewhere";

    WindowThumbnailService thumbnails(*capture);
    std::optional<std::optional<Image>> result;
    // 320 is the width wanted; the height follows from the window's proportions, 300 × 320 / 400 =
    // 240.
    thumbnails.requestRefresh(window.id(), 320, [&](auto image) { result = std::move(image); });
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(*result);
    const Image& image = **result;
    EXPECT_EQ(image.width, 320);
    EXPECT_EQ(image.height, 240);
    ASSERT_EQ(image.pixels.size(), 320U * 240U);
    // Counting all 76800 pixels catches even a single one from the cover or a border.
    const auto same = std::count(image.pixels.begin(), image.pixels.end(), kOpaqueColour);
    EXPECT_EQ(same, 320 * 240) << "pixel at the top left: " << std::hex << image.pixels.front();
    EXPECT_EQ(thumbnails.cache().count(window.id()), 1U);
    EXPECT_FALSE(isRedirected(window.id())) << "the window stayed redirected after the capture";
}

TEST_F(X11WindowCaptureTest, APictureOfOtherProportionsIsFittedInside) {
    PlainWindow window(session->display(), 400, 200);
    ASSERT_TRUE(window.show());
    const auto image = shoot(window.id(), 100, 100);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 100);
    ASSERT_EQ(image->height, 100);
    // Pixels lie row by row, 100 to a row, so (50, 10) is index 1050.
    const auto at = [&](int x, int y) { return image->pixels[static_cast<std::size_t>(y * 100 + x)]; };
    // 400 × 200 fits as 100 × 50, centred: transparent bands above and below.
    EXPECT_EQ(at(50, 10), 0U);
    // The scale is the smaller of 100/400 and 100/200, so 0.25. The 50 rows left over are split
    // into 25 above and 25 below, and the window fills rows 25 to 74; the next two points are its
    // opposite corners.
    EXPECT_EQ(at(50, 50), kOpaqueColour);
    EXPECT_EQ(at(0, 25), kOpaqueColour);
    EXPECT_EQ(at(99, 74), kOpaqueColour);
    EXPECT_EQ(at(50, 90), 0U);
}

enum class Fate : std::uint8_t { unmapped, destroyed, neverExisted, rootWindow };

struct GoneCase {
    const char* name;
    Fate fate;
};

// The parameter comes through WithParamInterface because the fixture is already a testing::Test,
// and TestWithParam would add that base a second time.
class X11WindowCaptureGoneTest : public X11WindowCaptureTest, public testing::WithParamInterface<GoneCase> {};

TEST_P(X11WindowCaptureGoneTest, GivesNoPicture) {
    PlainWindow window(session->display(), 400, 300);
    ASSERT_TRUE(window.show());
    std::uint32_t id = window.id();
    switch (GetParam().fate) {
        case Fate::unmapped: window.unmap(); break;
        case Fate::destroyed: window.destroy(); break;
        case Fate::neverExisted: id = 0x1fffffe; break;
        // Unlike the other three this window exists and is on screen, yet it must give no picture
        // either.
        case Fate::rootWindow: id = session->root(); break;
    }
    EXPECT_EQ(shoot(id, 160, 120), std::nullopt);
    // The capture goes on working for the windows that are there.
    PlainWindow other(session->display(), 200, 100);
    ASSERT_TRUE(other.show());
    EXPECT_TRUE(shoot(other.id(), 160, 80));
}

INSTANTIATE_TEST_SUITE_P(Cases, X11WindowCaptureGoneTest,
                         testing::Values(GoneCase{"unmapped", Fate::unmapped},
                                         GoneCase{"destroyed", Fate::destroyed},
                                         GoneCase{"neverExisted", Fate::neverExisted},
                                         GoneCase{"rootWindow", Fate::rootWindow}),
                         CaseName{});

TEST_F(X11WindowCaptureTest, CapturesPendingWhenItGoesNeverComplete) {
    PlainWindow window(session->display(), 400, 300);
    ASSERT_TRUE(window.show());
    int completions = 0;
    for (int i = 0; i < 5; ++i) capture->captureWindow(window.id(), 200, 150, [&](auto) { ++completions; });
    // Destroyed with up to five captures still on their way; from here on none of their callbacks
    // may run.
    capture.reset();
    // Whatever the worker finished was handed to the event loop, which now runs it.
    pumpOnce();
    pumpOnce();
    EXPECT_EQ(completions, 0);
}

}  // namespace
