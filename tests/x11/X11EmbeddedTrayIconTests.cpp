// Halterby's own icon in a system tray of the X11 kind, against a tray played by the test on
// a connection of its own: it owns the tray selection, takes the icon into a window of its
// (with the icon in its save-set, as trays do), gives it a size, and may ask for icons in a
// 32-bit visual. The icon docks in a tray that starts after it is shown, draws its picture
// there, reports clicks and the pointer coming and going, leaves nothing on the screen when
// the tray dies, and docks again in the next tray.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/SimLogSink.h"
#include "platform/x11/X11EmbeddedTrayIcon.h"
#include "tests/x11/support/XSession.h"

namespace {

using halterby::Image;
using halterby::x11::X11EmbeddedTrayIcon;
using halterby::xtest::pumpUntil;
using halterby::xtest::WindowManager;
using halterby::xtest::XSession;

constexpr int kTrayX = 100;
constexpr int kTrayY = 100;
constexpr int kIconSize = 32;
constexpr std::uint32_t kTrayBackground = 0x336699;

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

/// A system tray on a connection of its own. It announces itself when made and dies with its
/// connection.
class FakeTray {
public:
    FakeTray(const std::string& display, bool asksForTransparency)
        : c_(xcb_connect(display.c_str(), nullptr)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        root_ = screen->root;
        opcode_ = intern(c_, "_NET_SYSTEM_TRAY_OPCODE");
        const xcb_atom_t selection = intern(c_, "_NET_SYSTEM_TRAY_S0");
        owner_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, owner_, root_, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        if (asksForTransparency) {
            for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0; xcb_depth_next(&d)) {
                if (d.data->depth != 32) continue;
                const xcb_visualid_t visual = xcb_depth_visuals_iterator(d.data).data->visual_id;
                xcb_change_property(c_, XCB_PROP_MODE_REPLACE, owner_, intern(c_, "_NET_SYSTEM_TRAY_VISUAL"),
                                    XCB_ATOM_VISUALID, 32, 1, &visual);
                break;
            }
        }
        // Where the icons go: a strip of the panel in its own colour, watched for its children.
        socket_ = xcb_generate_id(c_);
        const std::uint32_t values[] = {kTrayBackground, 1, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, socket_, root_, kTrayX, kTrayY, 3 * kIconSize, kIconSize,
                          0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(c_, socket_);
        xcb_set_selection_owner(c_, owner_, selection, XCB_CURRENT_TIME);
        xcb_client_message_event_t manager{};
        manager.response_type = XCB_CLIENT_MESSAGE;
        manager.format = 32;
        manager.window = root_;
        manager.type = intern(c_, "MANAGER");
        manager.data.data32[0] = XCB_CURRENT_TIME;
        manager.data.data32[1] = selection;
        manager.data.data32[2] = owner_;
        xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&manager));
        xcb_flush(c_);
    }
    ~FakeTray() { xcb_disconnect(c_); }
    FakeTray(const FakeTray&) = delete;
    FakeTray& operator=(const FakeTray&) = delete;

    /// Handles what arrived: a dock request takes the icon in, as the first of the strip.
    void poll() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
            const auto type = event->response_type & 0x7F;
            if (type == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                if (message->type == opcode_ && message->data.data32[1] == 0) {
                    docked_ = message->data.data32[2];
                    ++requests_;
                    xcb_change_save_set(c_, XCB_SET_MODE_INSERT, docked_);
                    xcb_reparent_window(c_, docked_, socket_, 0, 0);
                    const std::uint32_t size[] = {kIconSize, kIconSize};
                    xcb_configure_window(c_, docked_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                                         size);
                    xcb_map_window(c_, docked_);
                    xcb_flush(c_);
                }
            } else if (type == XCB_DESTROY_NOTIFY) {
                const auto* destroyed = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
                if (destroyed->window == docked_) docked_ = XCB_WINDOW_NONE;
            }
            std::free(event);
        }
    }

    /// The icon window the tray holds; none before a request or after the icon went.
    [[nodiscard]] xcb_window_t docked() const { return docked_; }
    [[nodiscard]] int requests() const { return requests_; }

private:
    xcb_connection_t* c_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_window_t owner_ = XCB_WINDOW_NONE;
    xcb_window_t socket_ = XCB_WINDOW_NONE;
    xcb_atom_t opcode_ = XCB_ATOM_NONE;
    xcb_window_t docked_ = XCB_WINDOW_NONE;
    int requests_ = 0;
};

struct TrayCase {
    const char* name;
    bool asksForTransparency;
    std::uint8_t depth;  // the icon window's depth in that tray
};

class X11EmbeddedTrayIconTest : public testing::TestWithParam<TrayCase> {
protected:
    std::unique_ptr<XSession> session;
    halterby::sim::SimLogSink sink;
    halterby::Log log{sink};

    void SetUp() override {
        XSession::StartError error;
        session = XSession::start({"640x480x24", WindowManager::none}, error);
        if (!session && error.isXvfbUnavailable) GTEST_SKIP() << "Xvfb could not start: " << error.message;
        ASSERT_TRUE(session) << error.message;
    }

    /// Whether any window of ours is mapped right on the root (left behind by a tray).
    bool isAnIconOnTheRoot() {
        xcb_connection_t* c = session->connection();
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, session->root()), nullptr);
        bool found = false;
        for (int i = 0; tree != nullptr && i < xcb_query_tree_children_length(tree); ++i) {
            const xcb_window_t w = xcb_query_tree_children(tree)[i];
            auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
            auto* name = xcb_get_property_reply(
                c, xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 16), nullptr);
            if (attributes != nullptr && attributes->map_state != XCB_MAP_STATE_UNMAPPED && name != nullptr &&
                std::string(static_cast<const char*>(xcb_get_property_value(name)),
                            static_cast<std::size_t>(xcb_get_property_value_length(name))) == "Halterby") {
                found = true;
            }
            std::free(attributes);
            std::free(name);
        }
        std::free(tree);
        return found;
    }

    std::uint8_t depthOf(xcb_window_t window) {
        auto* geometry = xcb_get_geometry_reply(session->connection(),
                                                xcb_get_geometry(session->connection(), window), nullptr);
        const std::uint8_t depth = geometry != nullptr ? geometry->depth : 0;
        std::free(geometry);
        return depth;
    }
};

/// Left half opaque red, right half clear.
Image halfRed(int width, int height) {
    Image image = Image::filled(width, height, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width / 2; ++x)
            image.pixels[static_cast<std::size_t>(y * width + x)] = 0xFFFF0000U;
    }
    return image;
}

TEST_P(X11EmbeddedTrayIconTest, DocksInEachTrayThatComesDrawsThereAndLeavesNothingWhenTheTrayDies) {
    const auto icon = X11EmbeddedTrayIcon::open(session->display(), log.main);
    ASSERT_TRUE(icon);
    int trayChanges = 0;
    int resizes = 0;
    std::vector<int> clicks;
    std::vector<bool> hovers;
    const auto observation = icon->observe({[&] { ++trayChanges; }, [&] { ++resizes; },
                                            [&](int button) { clicks.push_back(button); },
                                            [&](bool inside) { hovers.push_back(inside); }});
    EXPECT_FALSE(icon->isTrayPresent());
    icon->show(halfRed(22, 22));

    // A tray that starts later is told of by its MANAGER message.
    auto tray = std::make_unique<FakeTray>(session->display(), GetParam().asksForTransparency);
    ASSERT_TRUE(pumpUntil([&] {
        tray->poll();
        return icon->isDocked() && icon->pixelSize() == halterby::Size{kIconSize, kIconSize};
    })) << "the icon did not dock in the tray that started";
    EXPECT_TRUE(icon->isTrayPresent());
    EXPECT_GE(trayChanges, 1);
    EXPECT_GE(resizes, 1);
    EXPECT_EQ(depthOf(tray->docked()), GetParam().depth);

    // Drawn at the size the tray gave it: red where the picture is, the tray behind it where
    // the picture is clear (a 32-bit icon's clear half is the tray's to blend).
    icon->show(halfRed(kIconSize, kIconSize));
    EXPECT_TRUE(pumpUntil([&] { return session->pixelAt(kTrayX + 4, kTrayY + kIconSize / 2) == 0xFF0000U; }))
        << std::hex << session->pixelAt(kTrayX + 4, kTrayY + kIconSize / 2);
    if (!GetParam().asksForTransparency) {
        EXPECT_EQ(session->pixelAt(kTrayX + kIconSize - 4, kTrayY + kIconSize / 2), kTrayBackground);
    }

    // A click is a press and a release on the icon; a press taken off the icon is none. The
    // pointer coming on and going off the icon is told, for its tooltip.
    session->moveTo(kTrayX + kIconSize / 2, kTrayY + kIconSize / 2);
    session->button(3, true);
    session->button(3, false);
    session->flush();
    EXPECT_TRUE(pumpUntil([&] { return clicks == std::vector<int>{3}; }));
    session->button(1, true);
    session->moveTo(kTrayX + 300, kTrayY + 200);
    session->button(1, false);
    session->moveTo(kTrayX + kIconSize / 2, kTrayY + kIconSize / 2);
    session->button(1, true);
    session->button(1, false);
    session->flush();
    EXPECT_TRUE(pumpUntil([&] { return clicks.size() == 2; }));
    EXPECT_EQ(clicks, (std::vector<int>{3, 1}));
    EXPECT_EQ(hovers, (std::vector<bool>{true, false, true}));

    // The tray dies: the server hands the icon back to the root, where it must not stay.
    const int before = trayChanges;
    tray.reset();
    EXPECT_TRUE(pumpUntil([&] { return !icon->isTrayPresent() && !icon->isDocked(); }));
    EXPECT_GT(trayChanges, before);
    EXPECT_TRUE(pumpUntil([&] { return !isAnIconOnTheRoot(); })) << "the icon was left on the screen";

    // The next tray gets the icon again; hidden, it leaves that tray.
    tray = std::make_unique<FakeTray>(session->display(), GetParam().asksForTransparency);
    EXPECT_TRUE(pumpUntil([&] {
        tray->poll();
        return icon->isDocked();
    })) << "the icon did not dock in the next tray";
    icon->hide();
    EXPECT_TRUE(pumpUntil([&] {
        tray->poll();
        return tray->docked() == XCB_WINDOW_NONE;
    })) << "hidden, the icon stayed in the tray";
    EXPECT_EQ(tray->requests(), 1);
    EXPECT_FALSE(isAnIconOnTheRoot());
}

INSTANTIATE_TEST_SUITE_P(Trays, X11EmbeddedTrayIconTest,
                         testing::Values(TrayCase{"OverItsBackground", false, 24},
                                         TrayCase{"InA32BitVisual", true, 32}),
                         [](const testing::TestParamInfo<TrayCase>& row) {
                             return std::string(row.param.name);
                         });

struct ScaleCase {
    const char* name;
    const char* resources;  // the root's RESOURCE_MANAGER; empty for none
    double size;            // the icon's size before a tray gives it one
};

class X11EmbeddedTrayIconScale : public testing::TestWithParam<ScaleCase> {};

TEST_P(X11EmbeddedTrayIconScale, StartsAtTheSizeOfQtsOwnIconOnThatScreen) {
    XSession::StartError error;
    const auto session = XSession::start({"640x480x24", WindowManager::none}, error);
    if (!session && error.isXvfbUnavailable) GTEST_SKIP() << "Xvfb could not start: " << error.message;
    ASSERT_TRUE(session) << error.message;
    const std::string resources = GetParam().resources;
    if (!resources.empty()) {
        xcb_change_property(session->connection(), XCB_PROP_MODE_REPLACE, session->root(),
                            XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(resources.size()), resources.data());
        session->flush();
    }
    halterby::sim::SimLogSink sink;
    const halterby::Log log{sink};
    const auto icon = X11EmbeddedTrayIcon::open(session->display(), log.main);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->pixelSize(), (halterby::Size{GetParam().size, GetParam().size}));
}

INSTANTIATE_TEST_SUITE_P(Screens, X11EmbeddedTrayIconScale,
                         testing::Values(ScaleCase{"NoResources", "", 22},
                                         ScaleCase{"At96Dpi", "Xft.dpi:\t96\n", 22},
                                         ScaleCase{"At144Dpi", "Xft.antialias:\t1\nXft.dpi:\t144\n", 33},
                                         ScaleCase{"At192Dpi", "Xft.dpi:\t192\n", 44},
                                         ScaleCase{"NonsenseIsIgnored", "Xft.dpi:\tlots\n", 22}),
                         [](const testing::TestParamInfo<ScaleCase>& row) {
                             return std::string(row.param.name);
                         });

}  // namespace
