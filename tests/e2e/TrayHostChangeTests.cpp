// The tray icon follows the desktop's tray hosts while the program runs: started with a
// StatusNotifierItem host (a stand-in for one on the program's session bus, as a panel is) and
// a system tray of the X11 kind, the icon is with the host; when the host goes, the icon shows
// in the system tray, with its tooltip and its menu; when a host comes back, the icon
// registers with it again and leaves the system tray. The system trays: trayer (a tray whose
// icons take its background) and xfce4-panel's status tray on a bus of its own (a tray that
// asks for icons with transparency).

#include <iomanip>

#include "tests/e2e/EndToEnd.h"
#include "tests/linux/PrivateBus.h"
#include "tests/sway/support/TrayHostStandIn.h"

namespace halterby::e2e {
namespace {

using swaytest::TrayHostStandIn;

enum class SystemTray { trayer, xfcePanel };

struct TrayCase {
    const char* name;
    SystemTray tray;
    const char* windowClass;  // of a window the tray's icons sit in
    int scale = 1;            // 2: Xft.dpi 192, and a panel twice as tall

    friend void PrintTo(const TrayCase& c, std::ostream* out) { *out << c.name; }
};

class TrayHostChange : public EndToEnd, public testing::WithParamInterface<TrayCase> {
protected:
    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<BusStandIn> hostBus;
    std::unique_ptr<TrayHostStandIn> host;

    void SetUp() override {
        EndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Settings settings = Settings::defaults();
        settings.hasCompletedOnboarding = true;
        writeSettings(settings);
        bus = std::make_unique<PrivateBus>();
        ASSERT_FALSE(bus->address().empty()) << "no dbus-daemon";
    }
    void TearDown() override {
        EndToEnd::TearDown();
        host.reset();
        hostBus.reset();
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    /// The host comes on the bus (a connection of its own, which owns the watcher's name).
    void hostArrives() {
        hostBus = std::make_unique<BusStandIn>(bus->address());
        ASSERT_TRUE(hostBus->ok());
        host = std::make_unique<TrayHostStandIn>(*hostBus);
    }
    /// The host quits: its connection closes, and the watcher's name with it.
    void hostLeaves() {
        host.reset();
        hostBus.reset();
    }

    void startSystemTray() {
        if (GetParam().scale == 2) {
            const std::string resources = "Xft.dpi:\t192\n";
            xcb_change_property(session->connection(), XCB_PROP_MODE_REPLACE, session->root(),
                                XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
                                static_cast<std::uint32_t>(resources.size()), resources.data());
            session->flush();
        }
        if (GetParam().tray == SystemTray::trayer && GetParam().scale == 1) {
            startTray();
            return;
        }
        if (GetParam().tray == SystemTray::trayer) {
            session->spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                            "200", "--heighttype", "pixel", "--height", "64", "--SetDockType", "true",
                            "--transparent", "false"});
            waitForTrayOwner("trayer");
            return;
        }
        // A session bus of its own (from which its settings daemon starts) keeps its
        // StatusNotifierItem side away from the program.
        const auto panelBus = session->tempDir() / "panel-bus";
        session->spawn({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + panelBus.string()});
        ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(panelBus); }, 10s)) << "no session bus";
        const auto channel = session->tempDir() / "config" / "xfce4" / "xfconf" / "xfce-perchannel-xml";
        std::filesystem::create_directories(channel);
        std::ofstream(channel / "xfce4-panel.xml")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<channel name=\"xfce4-panel\" version=\"1.0\">\n"
               "<property name=\"configver\" type=\"int\" value=\"2\"/>\n"
               "<property name=\"panels\" type=\"array\"><value type=\"int\" value=\"1\"/>\n"
               "<property name=\"panel-1\" type=\"empty\">\n"
               "<property name=\"position\" type=\"string\" value=\"p=6;x=0;y=0\"/>\n"
               "<property name=\"length\" type=\"uint\" value=\"100\"/>\n"
               "<property name=\"position-locked\" type=\"bool\" value=\"true\"/>\n"
               "<property name=\"size\" type=\"uint\" value=\"32\"/>\n"
               "<property name=\"plugin-ids\" type=\"array\"><value type=\"int\" value=\"1\"/></property>\n"
               "</property></property>\n"
               "<property name=\"plugins\" type=\"empty\">"
               "<property name=\"plugin-1\" type=\"string\" value=\"systray\"/></property>\n</channel>\n";
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + panelBus.string()).c_str(), 1);
        session->spawn({"xfce4-panel", "--disable-wm-check"});
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        waitForTrayOwner("xfce4-panel's status tray");
    }

    void waitForTrayOwner(const std::string& which) {
        const xcb_atom_t tray = session->atom("_NET_SYSTEM_TRAY_S0");
        ASSERT_TRUE(waitFor(
            [&] {
                auto* reply = xcb_get_selection_owner_reply(
                    session->connection(), xcb_get_selection_owner(session->connection(), tray), nullptr);
                const bool owned = reply != nullptr && reply->owner != XCB_NONE;
                std::free(reply);
                return owned;
            },
            20s))
            << which << " did not take the system tray (scripts/install-deps installs it)";
    }

    /// Halterby's icon inside the system tray's window, as the window tree has it.
    std::optional<XWindow> iconInTray(std::chrono::milliseconds timeout = 10s) {
        return halterbyWindow(
            [&](const XWindow& w) {
                return w.area.width >= 16 && w.area.width <= 96 && w.area.y < 40 && isInsideTray(w.id);
            },
            timeout);
    }

    bool isInsideTray(xcb_window_t window) {
        xcb_connection_t* c = session->connection();
        for (xcb_window_t w = window; w != XCB_WINDOW_NONE && w != session->root();) {
            auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
            if (tree == nullptr) return false;
            w = tree->parent;
            std::free(tree);
            if (property(w, XCB_ATOM_WM_CLASS).find(GetParam().windowClass) != std::string::npos) return true;
        }
        return false;
    }

    [[nodiscard]] bool menuIsOpen(std::chrono::milliseconds timeout) {
        return halterbyWindow([](const XWindow& w) { return w.isOverrideRedirect && w.area.height > 120; },
                              timeout)
            .has_value();
    }
};

TEST_P(TrayHostChange, TheIconMovesToTheSystemTrayWhenTheHostGoesAndBackWhenItComes) {
    hostArrives();
    startSystemTray();
    if (HasFatalFailure()) return;
    activate(first);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
    halterby = session->spawn({HALTERBY_BINARY, "--autostart"});
    ASSERT_TRUE(host->waitForItem()) << "the icon never registered with the host; "
                                     << readAll(session->tempDir() / "children.log");
    // Registered, the program has settled which tray holds the icon.
    EXPECT_FALSE(iconInTray(0s)) << "with a host there, the icon is with the host only";

    hostLeaves();
    const auto icon = iconInTray();
    ASSERT_TRUE(icon) << "the host went and the icon did not show in the system tray; "
                      << readAll(session->tempDir() / "children.log");
    // Drawn: a good part of the icon's pixels stand out from the tray's background.
    const Rect area = icon->area;
    ASSERT_TRUE(waitFor([&] {
        const auto p = pixels(area);
        std::map<std::uint32_t, std::size_t> counts;
        for (const auto px : p) ++counts[px];
        const auto background = std::max_element(counts.begin(), counts.end(),
                                                 [](auto& a, auto& b) { return a.second < b.second; });
        return !p.empty() && p.size() - background->second >= p.size() / 10;
    })) << "the icon in the system tray shows no picture";
    EXPECT_GE(area.width, 22.0 * GetParam().scale) << "the icon is smaller than Qt's own at this scale";
    screenshot({std::max(0.0, area.x - 40), 0, area.width + 80, 40.0 * GetParam().scale},
               std::string("tray-host-gone-") + GetParam().name + ".png");

    // Its tooltip tells the state, as Qt's icon's does.
    session->moveTo(static_cast<int>(area.x + area.width / 2), static_cast<int>(area.y + area.height / 2));
    session->flush();
    const auto tip = halterbyWindow([&](const XWindow& w) {
        return w.isOverrideRedirect && w.area.height < 60 && w.area.width > 20 && w.area.y < 120 &&
               w.id != icon->id;
    });
    EXPECT_TRUE(tip) << "no tooltip over the icon in the system tray";
    if (tip) {
        screenshot(
            {std::max(0.0, tip->area.x - 20), 0, tip->area.width + 40, tip->area.y + tip->area.height + 10},
            std::string("tray-host-gone-tooltip-") + GetParam().name + ".png");
    }

    // Its menu is the tray menu.
    click({area.x + area.width / 2, area.y + area.height / 2}, 3);
    ASSERT_TRUE(menuIsOpen(10s)) << "a right click on the icon in the system tray did not open the menu";
    key("Escape");
    EXPECT_TRUE(waitFor([&] { return !menuIsOpen(0s); })) << "Escape did not close the menu";

    hostArrives();
    EXPECT_TRUE(host->waitForItem()) << "the icon did not register with the host that came back";
    EXPECT_TRUE(waitFor([&] { return !iconInTray(0s); }))
        << "with the host back, the icon stays in the system tray too";
    EXPECT_TRUE(stillRunning());
}

INSTANTIATE_TEST_SUITE_P(SystemTrays, TrayHostChange,
                         testing::Values(TrayCase{"trayer", SystemTray::trayer, "trayer"},
                                         TrayCase{"trayer2x", SystemTray::trayer, "trayer", 2},
                                         TrayCase{"xfce", SystemTray::xfcePanel, "xfce4-panel"}),
                         [](const testing::TestParamInfo<TrayCase>& row) {
                             return std::string(row.param.name);
                         });

}  // namespace
}  // namespace halterby::e2e
