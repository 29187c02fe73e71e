#pragma once
// The real `halterby` in a private X session, driven as a user would drive it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include "model/Settings.h"
#include "tests/x11/support/XSession.h"

namespace halterby::e2e {

using namespace std::chrono_literals;
using halterby::xtest::XSession;

inline std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/// Polls `done` every 20 ms for at most `timeout`; the program under test runs in another
/// process, so there is no loop of ours to drive.
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

/// A top-level or child window as a test sees it on the server.
struct XWindow {
    xcb_window_t id = 0;
    Rect area;  // root pixels
    bool isOverrideRedirect = false;
    std::string wmClass;  // instance and class, lower case, joined by a space
    std::string name;
};

/// A private X session with two xterms and the real `halterby` started in it with its own
/// configuration and runtime directories.
class EndToEnd : public testing::Test {
protected:
    std::unique_ptr<XSession> session;
    pid_t halterby = -1;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    xcb_atom_t netActiveWindow_ = XCB_ATOM_NONE;
    bool hasTray_ = false;
    std::size_t logStart_ = 0;  // where the program started last begins in children.log
    std::filesystem::path artefacts = HALTERBY_ARTEFACT_DIR;

    void SetUp() override {
        // A StatusNotifierItem host on the session bus of whoever runs the tests would win over
        // the session's own XEmbed tray.
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        XSession::StartError error;
        session = XSession::start(sessionOptions(), error);
        if (!session) {
            if (error.isXvfbUnavailable) GTEST_SKIP() << "no Xvfb: " << error.message;
            FAIL() << error.message;
        }
        session->exportEnvironment();
        arrangeMonitors();
        first = openXterm("First", "+100+100");
        second = openXterm("Second", "+1000+300");
        ASSERT_NE(first, 0U);
        ASSERT_NE(second, 0U);
    }

    /// The session a test runs in: one 1920 × 1080 monitor and openbox unless a fixture says
    /// otherwise.
    [[nodiscard]] virtual XSession::Options sessionOptions() const { return {}; }
    /// Divides the screen into monitors, before any window opens.
    virtual void arrangeMonitors() {}

    void TearDown() override {
        if (halterby > 0) {
            ::kill(halterby, SIGKILL);
            ::waitpid(halterby, nullptr, 0);
        }
        keepLogsOfAFailure();
    }

    /// A failed test's session goes with it; what its programs logged is kept among the
    /// artefacts, named after the test.
    void keepLogsOfAFailure() {
        if (!HasFailure() || !session) return;
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name();
        std::replace(name.begin(), name.end(), '/', '_');
        const auto kept = artefacts / "logs" / (name + ".log");
        std::error_code ignored;
        std::filesystem::create_directories(kept.parent_path(), ignored);
        std::filesystem::copy_file(session->tempDir() / "children.log", kept,
                                   std::filesystem::copy_options::overwrite_existing, ignored);
        std::fprintf(stderr, "the session's log is kept in %s\n", kept.c_str());
    }

    [[nodiscard]] std::filesystem::path settingsPath() const {
        return session->tempDir() / "config" / "halterby" / "Halterby.Settings.v1.json";
    }

    void writeSettings(const Settings& settings) {
        std::filesystem::create_directories(settingsPath().parent_path());
        std::ofstream(settingsPath()) << *encodeSettings(settings);
    }

    /// Starts the program with a profile for xterm (lock to its window whose title holds
    /// "Second") and brings that window to the front, which arms the lock and changes the target.
    void armByProfile(bool withTray = true) {
        Settings settings = Settings::defaults();
        Profile profile = Profile::makeNew();
        profile.name = "Terminal";
        profile.appName = "XTerm";
        profile.mode = ConfinementMode::window;
        profile.windowTitleHint = "Second";
        // Which application ID xterm gets depends on the desktop entries installed; accept both.
        for (const char* id : {"debian-xterm", "XTerm", "xterm"}) {
            profile.bundleIdentifier = id;
            profile.id = Profile::makeNew().id;
            settings.profiles.push_back(profile);
        }
        writeSettings(settings);
        activate(first);
        startHalterby(withTray);
        activate(second);
    }

    /// Presses the toggle hotkey once the program has grabbed it, and waits for the lock to take
    /// on `window`. Pressed only once: a second press while a loaded program is still taking the
    /// first would toggle the lock off again.
    [[nodiscard]] bool lockByHotkey(std::uint32_t window) {
        if (!waitFor([&] { return programLogSays("Registered <private> -> Ctrl+Alt+L"); },
                     std::chrono::seconds(10)))
            return false;
        key("ctrl+alt+l");
        return waitFor([&] { return heldIn(window); }, std::chrono::seconds(10));
    }

    /// Whether the program started last has logged `text` (earlier runs in this session do not
    /// count).
    [[nodiscard]] bool programLogSays(const std::string& text) const {
        const std::string log = readAll(session->tempDir() / "children.log");
        return log.size() > logStart_ && log.find(text, logStart_) != std::string::npos;
    }

    /// Waits for the program to end by itself and tells whether it exited with status 0.
    [[nodiscard]] bool exitsCleanly() {
        int status = 0;
        if (!waitFor([&] { return ::waitpid(halterby, &status, WNOHANG) == halterby; })) return false;
        halterby = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    /// Whether the settings file names the window titled "Second" as the last target.
    [[nodiscard]] testing::AssertionResult storedTargetIsTheSecondWindow() const {
        const auto stored = decodeSettings(readAll(settingsPath()));
        if (!stored.hasValue()) return testing::AssertionFailure() << "the settings file cannot be read";
        const auto& target = stored->lastTarget;
        if (target.mode != ConfinementMode::window || !target.windowSelection ||
            target.windowSelection->windowTitle != "Second") {
            return testing::AssertionFailure() << "the stored target is " << target.summary();
        }
        return testing::AssertionSuccess();
    }

    /// Starts a system tray (trayer, across the top right of the screen) and waits until it
    /// owns the tray; once per session.
    void startTray() {
        if (hasTray_) return;
        session->spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                        "200", "--heighttype", "pixel", "--height", "32", "--SetDockType", "true",
                        "--transparent", "false"});
        const xcb_atom_t tray = session->atom("_NET_SYSTEM_TRAY_S0");
        hasTray_ = waitFor(
            [&] {
                auto* reply = xcb_get_selection_owner_reply(
                    session->connection(), xcb_get_selection_owner(session->connection(), tray), nullptr);
                const bool owned = reply != nullptr && reply->owner != XCB_NONE;
                std::free(reply);
                return owned;
            },
            10s);
        ASSERT_TRUE(hasTray_)
            << "trayer did not take the system tray (is it installed? scripts/install-deps)";
    }

    /// Starts the program as it starts at login, in the tray with its window closed (an open
    /// window would take part in what is active), and waits until it answers later launches
    /// (it is then running). Without a tray it presents its main window instead.
    void startHalterby(bool withTray = true) {
        if (withTray) startTray();
        logStart_ = readAll(session->tempDir() / "children.log").size();
        halterby = session->spawn({HALTERBY_BINARY, "--autostart"});
        ASSERT_TRUE(waitFor(
            [&] { return std::filesystem::exists(session->tempDir() / "run" / "halterby" / "instance"); }));
    }

    std::uint32_t openXterm(const std::string& title, const std::string& place) {
        session->spawn({"xterm", "-T", title, "-geometry", "60x20" + place});
        std::uint32_t id = 0;
        // A loaded machine can take seconds to start a terminal.
        waitFor(
            [&] {
                id = search(title);
                return id != 0;
            },
            20s);
        return id;
    }

    static std::uint32_t search(const std::string& title) {
        const std::string command = "xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null";
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
        if (!pipe) return 0;
        unsigned long id = 0;
        return std::fscanf(pipe.get(), "%lu", &id) == 1 ? static_cast<std::uint32_t>(id) : 0;
    }

    void activate(std::uint32_t window) {
        ASSERT_TRUE(session->run({"xdotool", "windowactivate", "--sync", std::to_string(window)}));
    }
    void key(const std::string& combination) { ASSERT_TRUE(session->run({"xdotool", "key", combination})); }

    /// The window's client area in root pixels.
    Rect clientRect(std::uint32_t window) {
        xcb_connection_t* c = session->connection();
        auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
        auto* at = xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, window, session->root(), 0, 0), nullptr);
        Rect r;
        if (geometry != nullptr && at != nullptr)
            r = {double(at->dst_x), double(at->dst_y), double(geometry->width), double(geometry->height)};
        std::free(geometry);
        std::free(at);
        return r;
    }

    static bool contains(const Rect& r, Point p) {
        return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
    }

    /// Pushes the pointer hard from the window's middle in every direction, diagonally too; true
    /// when it never left the window. The server stops a push at a barrier as it takes the push,
    /// and the reading after it comes back behind it on the same connection, so it is read at
    /// once: a pointer that got out and was put back later has not been held.
    bool heldIn(std::uint32_t window) {
        const Rect r = clientRect(window);
        if (r.width <= 0) return false;
        session->warpTo({r.x + r.width / 2, r.y + r.height / 2});
        for (const auto& [dx, dy] : {std::pair{3000, 0}, {0, 3000}, {-3000, 0}, {0, -3000}, {1400, 1400}}) {
            session->moveBy(dx, dy);
            if (!contains(r, session->pointer())) return false;
        }
        return true;
    }
    /// The window the window manager calls active, 0 for none.
    std::uint32_t activeWindow() {
        xcb_connection_t* c = session->connection();
        auto* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, session->root(), netActiveWindow(), XCB_ATOM_WINDOW, 0, 1), nullptr);
        std::uint32_t id = 0;
        if (reply != nullptr && xcb_get_property_value_length(reply) == 4) {
            id = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        }
        std::free(reply);
        return id;
    }

    /// Asks the window manager to activate the window, as a pager would.
    void requestActivation(std::uint32_t window) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = netActiveWindow();
        message.data.data32[0] = 2;  // from a pager: honoured without focus-stealing checks
        xcb_send_event(session->connection(), 0, session->root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        session->flush();
    }

    xcb_atom_t netActiveWindow() {
        if (netActiveWindow_ == XCB_ATOM_NONE) netActiveWindow_ = session->atom("_NET_ACTIVE_WINDOW");
        return netActiveWindow_;
    }

    /// Pushes without pausing: once the barriers stand on a window's edges the server stops
    /// every push there, so no time needs to pass between a push and its reading.
    bool lockedOn(std::uint32_t window) {
        const Rect r = clientRect(window);
        if (r.width <= 0) return false;
        session->warpTo({r.x + r.width / 2, r.y + r.height / 2});
        for (const auto& [dx, dy] : {std::pair{3000, 0}, {0, 3000}, {-3000, 0}, {0, -3000}}) {
            session->moveBy(dx, dy);
            if (!contains(r, session->pointer())) return false;
        }
        return true;
    }

    /// Resident memory of the program under test, in KiB.
    [[nodiscard]] long residentKiB() const {
        std::ifstream status("/proc/" + std::to_string(halterby) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
        }
        return -1;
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

    void screenshot(const Rect& area, const std::string& name) {
        std::filesystem::create_directories(artefacts);
        const std::string geometry = std::to_string(static_cast<int>(area.width)) + "x" +
                                     std::to_string(static_cast<int>(area.height)) + "+" +
                                     std::to_string(static_cast<int>(area.x)) + "+" +
                                     std::to_string(static_cast<int>(area.y));
        EXPECT_TRUE(session->run(
            {"import", "-window", "root", "-crop", geometry, "+repage", (artefacts / name).string()}))
            << "could not save " << name;
    }

    /// Whether the program runs; one that ended is left unreaped, so that its number stays its own
    /// until TearDown().
    [[nodiscard]] bool stillRunning() const {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(halterby), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
    }

    /// True once a push from inside the window takes the pointer out of it.
    bool movesFreelyOutOf(std::uint32_t window) {
        return waitFor([&] { return !heldIn(window); }, 3s);
    }
    bool becomesHeldIn(std::uint32_t window) {
        return waitFor([&] { return heldIn(window); }, 5s);
    }
};

}  // namespace halterby::e2e
