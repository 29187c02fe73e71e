// The real program with a real tray host (trayer, an XEmbed system tray): started as at login
// it stays in the tray, its menu opens from the icon, "Lock cursor" in it locks the pointer,
// and a second launch brings up the main window on Home. Screenshots of the open menu and of
// the window are kept in the build's test-artefacts directory.

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <vector>

#include "tests/e2e/EndToEnd.h"

namespace halterby::e2e {
namespace {

struct XWindow {
    xcb_window_t id = 0;
    Rect area;  // root pixels
    bool isOverrideRedirect = false;
    std::string wmClass;  // instance and class, lower case, joined by a space
    std::string name;
};

class TrayEndToEnd : public EndToEnd {
protected:
    std::filesystem::path artefacts = HALTERBY_ARTEFACT_DIR;

    void SetUp() override {
        EndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::filesystem::create_directories(artefacts);
        Settings settings = Settings::defaults();
        settings.hasCompletedOnboarding = true;
        writeSettings(settings);
    }

    /// Every viewable window of the session, with its place and names.
    std::vector<XWindow> viewableWindows() {
        std::vector<XWindow> out;
        xcb_connection_t* c = session->connection();
        std::vector<xcb_window_t> pending{session->root()};
        while (!pending.empty()) {
            const xcb_window_t parent = pending.back();
            pending.pop_back();
            auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr);
            if (tree == nullptr) continue;
            const xcb_window_t* children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
                const xcb_window_t w = children[i];
                pending.push_back(w);
                auto* attributes =
                    xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
                if (attributes == nullptr || attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
                    std::free(attributes);
                    continue;
                }
                XWindow window{w, clientRect(w), attributes->override_redirect != 0,
                               property(w, XCB_ATOM_WM_CLASS), property(w, XCB_ATOM_WM_NAME)};
                std::free(attributes);
                std::replace(window.wmClass.begin(), window.wmClass.end(), '\0', ' ');
                std::transform(window.wmClass.begin(), window.wmClass.end(), window.wmClass.begin(),
                               [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
                out.push_back(window);
            }
            std::free(tree);
        }
        return out;
    }

    std::string property(xcb_window_t window, xcb_atom_t name) {
        xcb_connection_t* c = session->connection();
        auto* reply =
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, XCB_ATOM_ANY, 0, 256), nullptr);
        std::string value;
        if (reply != nullptr) {
            value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                         static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        }
        std::free(reply);
        return value;
    }

    /// The first viewable window of Halterby's that `matches`, waiting up to `timeout`.
    std::optional<XWindow> halterbyWindow(const std::function<bool(const XWindow&)>& matches,
                                          std::chrono::milliseconds timeout = 10s) {
        std::optional<XWindow> found;
        waitFor(
            [&] {
                for (const XWindow& w : viewableWindows()) {
                    if (w.wmClass.find("halterby") != std::string::npos && matches(w)) found = w;
                }
                return found.has_value();
            },
            timeout);
        return found;
    }

    void click(Point at, std::uint8_t button) {
        session->moveTo(static_cast<int>(at.x), static_cast<int>(at.y));
        session->button(button, true);
        session->button(button, false);
        session->flush();
    }

    /// The area's pixels from the screen, 0xRRGGBB, row by row.
    std::vector<std::uint32_t> pixels(const Rect& area) {
        xcb_connection_t* c = session->connection();
        auto* image = xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, session->root(), static_cast<std::int16_t>(area.x),
                          static_cast<std::int16_t>(area.y), static_cast<std::uint16_t>(area.width),
                          static_cast<std::uint16_t>(area.height), ~0U),
            nullptr);
        std::vector<std::uint32_t> out;
        if (image != nullptr) {
            const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
            out.assign(data, data + static_cast<std::size_t>(area.width * area.height));
            for (auto& p : out) p &= 0xFFFFFF;
        }
        std::free(image);
        return out;
    }

    /// In a menu's picture: the first line of text after the first separator (a row drawn in one
    /// colour across the menu that is not its background), as a y offset; nullopt until the
    /// menu is drawn that far.
    static std::optional<int> firstItemAfterSeparator(const std::vector<std::uint32_t>& p, int width,
                                                      int height) {
        if (p.empty()) return std::nullopt;
        std::map<std::uint32_t, int> counts;
        for (const auto px : p) ++counts[px];
        const std::uint32_t background = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                                             return a.second < b.second;
                                         })->first;
        const int from = width / 8;
        const int to = width - width / 8;
        const auto row = [&](int y) { return &p[static_cast<std::size_t>(y * width)]; };
        std::optional<int> separator;
        for (int y = 2; y < height - 2 && !separator; ++y) {
            const std::uint32_t first = row(y)[from];
            if (first == background) continue;
            if (std::all_of(row(y) + from, row(y) + to, [&](std::uint32_t px) { return px == first; }))
                separator = y;
        }
        if (!separator) return std::nullopt;
        for (int y = *separator + 2; y < height; ++y) {
            const std::uint32_t* r = row(y);
            if (std::any_of(r + from, r + to, [&](std::uint32_t px) { return px != background; })) return y;
        }
        return std::nullopt;
    }

    void screenshot(const Rect& area, const std::string& name) {
        const std::string geometry = std::to_string(static_cast<int>(area.width)) + "x" +
                                     std::to_string(static_cast<int>(area.height)) + "+" +
                                     std::to_string(static_cast<int>(area.x)) + "+" +
                                     std::to_string(static_cast<int>(area.y));
        EXPECT_TRUE(session->run(
            {"import", "-window", "root", "-crop", geometry, "+repage", (artefacts / name).string()}))
            << "could not save " << name;
    }
};

TEST_F(TrayEndToEnd, StartedAtLoginItLivesInTheTrayAndItsMenuLocks) {
    startTray();
    activate(first);
    halterby = session->spawn({HALTERBY_BINARY, "--autostart"});

    const auto icon = halterbyWindow([](const XWindow& w) {
        return w.area.width > 0 && w.area.width <= 64 && w.area.height <= 64 && w.area.y < 40 &&
               w.area.x > 1500;
    });
    ASSERT_TRUE(icon) << "no Halterby icon in the tray; " << readAll(session->tempDir() / "children.log");
    const auto isMainWindow = [](const XWindow& w) { return w.name == "Halterby" && w.area.width >= 720; };
    EXPECT_FALSE(halterbyWindow(isMainWindow, 1s)) << "started at login with a tray, the window stays closed";

    // Right-click the icon: its menu opens.
    click({icon->area.x + icon->area.width / 2, icon->area.y + icon->area.height / 2}, 3);
    const auto menu =
        halterbyWindow([](const XWindow& w) { return w.isOverrideRedirect && w.area.height > 120; });
    ASSERT_TRUE(menu) << "the tray menu did not open";
    std::optional<int> lockRow;
    ASSERT_TRUE(waitFor([&] {
        lockRow = firstItemAfterSeparator(pixels(menu->area), static_cast<int>(menu->area.width),
                                          static_cast<int>(menu->area.height));
        return lockRow.has_value();
    })) << "the menu never showed a separator";
    screenshot({menu->area.x - 220, 0, menu->area.width + 240, menu->area.y + menu->area.height + 20},
               "tray-menu.png");

    // "Lock cursor" is the first item after the status line and its separator.
    click({menu->area.x + menu->area.width / 3, menu->area.y + *lockRow + 4}, 1);
    EXPECT_TRUE(becomesHeldIn(first)) << "choosing \"Lock cursor\" locks the pointer to the active window";

    // A second launch opens the main window on Home.
    EXPECT_TRUE(session->run({HALTERBY_BINARY}));
    const auto window = halterbyWindow(isMainWindow);
    ASSERT_TRUE(window) << "a second launch did not open the main window";
    std::this_thread::sleep_for(300ms);  // let the window paint before the picture is taken
    screenshot(window->area, "main-window-home.png");
}

}  // namespace
}  // namespace halterby::e2e
