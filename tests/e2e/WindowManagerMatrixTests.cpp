// The end-to-end checks under every window manager the session can run, each with three kinds of
// client: an xterm, xcalc (which sets no _NET_WM_PID) and gtk3-widget-factory (which draws its own
// decorations, and with a compositor its shadow, inside its window). Window managers differ in
// what they keep of EWMH: the order of _NET_CLIENT_LIST_STACKING, whether focus follows the
// pointer, whether they place windows where asked or tile them, and whether GTK draws shadows.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/e2e/EndToEnd.h"

namespace halterby::xtest {
// Failure lines name the window manager rather than its number.
void PrintTo(WindowManager windowManager, std::ostream* out) {
    *out << nameOf(windowManager);
}
}  // namespace halterby::xtest

namespace halterby::e2e {
namespace {

using halterby::xtest::WindowManager;

// Keysyms of the keys the checks press.
constexpr xcb_keysym_t kControlL = 0xffe3;
constexpr xcb_keysym_t kAltL = 0xffe9;
constexpr xcb_keysym_t kShiftL = 0xffe1;
constexpr xcb_keysym_t kSuperL = 0xffeb;
constexpr xcb_keysym_t kEscape = 0xff1b;
constexpr xcb_keysym_t kL = 0x006c;
constexpr std::uint32_t kBorderRed = 0xFF0000;

struct Client {
    const char* name;
    std::vector<std::string> argv;
    std::vector<std::string> search;          // xdotool search arguments that find its window
    std::vector<std::string> applicationIds;  // what Halterby may call its application
    std::string titleHint;                    // for the profile; empty when it has one window
    const char* package;                      // where it comes from, for a clearer failure
};

const std::vector<Client>& clients() {
    static const std::vector<Client> all{
        {"xterm",
         {"xterm", "-T", "Target", "-geometry", "60x20+100+100"},
         {"--name", "^Target$"},
         {"debian-xterm", "XTerm", "xterm"},
         "Target",
         "xterm"},
        {"xcalc",
         {"xcalc", "-geometry", "+100+100"},
         {"--classname", "^xcalc$"},
         {"XCalc", "xcalc"},
         "",
         "x11-apps"},
        // No session bus, so that it does not hand itself over to a factory already running in
        // another test's session on a bus they would share; no accessibility bus either.
        {"gtk",
         {"env", "NO_AT_BRIDGE=1", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent", "gtk3-widget-factory"},
         {"--classname", "^gtk3-widget-factory$"},
         {"gtk3-widget-factory", "org.gtk.WidgetFactory3", "Gtk3-widget-factory"},
         "",
         "gtk-3-examples"},
    };
    return all;
}

/// Whether the window manager gives focus to the window the pointer enters (i3 does as it ships).
bool focusFollowsMouse(WindowManager windowManager) {
    return windowManager == WindowManager::openboxFocusFollowsMouse || windowManager == WindowManager::i3;
}

using Case = std::tuple<WindowManager, std::size_t>;  // window manager, index into clients()

std::string describe(Point p) {
    return "(" + std::to_string(int(p.x)) + ", " + std::to_string(int(p.y)) + ")";
}
std::string describe(const Rect& r) {
    return std::to_string(int(r.width)) + "x" + std::to_string(int(r.height)) + "+" +
           std::to_string(int(r.x)) + "+" + std::to_string(int(r.y));
}
Point middleOf(const Rect& r) {
    return {r.x + std::floor(r.width / 2), r.y + std::floor(r.height / 2)};
}

/// The outcome of each check of one case, printed as one line at the end so that a run's log
/// reads as a table; a check that could not start because an earlier one failed is "not reached".
class Outcomes {
public:
    explicit Outcomes(std::string name) : name_(std::move(name)) {}
    ~Outcomes() {
        std::string line = "[ matrix ] " + name_ + ":";
        for (const auto& [check, outcome] : rows_) line += " " + check + "=" + outcome;
        std::printf("%s\n", line.c_str());
    }
    Outcomes(const Outcomes&) = delete;
    Outcomes& operator=(const Outcomes&) = delete;

    bool record(const std::string& check, const testing::AssertionResult& result) {
        if (!result) ADD_FAILURE() << name_ << ", " << check << ": " << result.message();
        rows_.emplace_back(check, result ? "pass" : "FAIL");
        return bool(result);
    }
    void notReached(const std::string& check, const std::string& why) {
        std::printf("[ matrix ] %s, %s not reached: %s\n", name_.c_str(), check.c_str(), why.c_str());
        rows_.emplace_back(check, "not-reached");
    }

private:
    std::string name_;
    std::vector<std::pair<std::string, std::string>> rows_;
};

class WindowManagerMatrix : public EndToEnd, public testing::WithParamInterface<Case> {
protected:
    std::uint32_t target = 0;  // the client under test
    std::uint32_t other = 0;   // an xterm mapped after it, so the last in mapping order

    [[nodiscard]] WindowManager windowManager() const { return std::get<0>(GetParam()); }
    [[nodiscard]] const Client& client() const { return clients()[std::get<1>(GetParam())]; }

    void SetUp() override {
        XSession::StartError error;
        session = XSession::start({.windowManager = windowManager()}, error);
        if (!session) {
            if (error.isXvfbUnavailable) GTEST_SKIP() << "no Xvfb: " << error.message;
            FAIL() << halterby::xtest::nameOf(windowManager()) << ": " << error.message;
        }
        session->exportEnvironment();

        session->spawn(client().argv);
        target = findWindow(client().search);
        ASSERT_NE(target, 0U) << client().name << " showed no window in 30 s under "
                              << halterby::xtest::nameOf(windowManager()) << " (is " << client().package
                              << " installed?)";
        // Every window manager here focuses a new window; once it has, it has placed it too.
        waitFor([&] { return activeWindow() == target; });
        other = openXterm("Other", placeAwayFrom(visibleArea(target)));
        ASSERT_NE(other, 0U) << "the second xterm did not show";
        waitFor([&] { return activeWindow() == other; });
    }

    std::uint32_t findWindow(const std::vector<std::string>& search) {
        std::string command = "xdotool search --onlyvisible";
        for (const auto& word : search) command += " '" + word + "'";
        command += " 2>/dev/null";
        std::uint32_t id = 0;
        waitFor(
            [&] {
                std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
                unsigned long found = 0;
                if (pipe && std::fscanf(pipe.get(), "%lu", &found) == 1)
                    id = static_cast<std::uint32_t>(found);
                return id != 0;
            },
            30s);
        return id;
    }

    /// An xterm's -geometry place in the screen corner farthest from `area` that keeps clear of
    /// it, so that neither window covers the other: under focus-follows-mouse a pointer put into
    /// one window must not land on the other.
    static std::string placeAwayFrom(const Rect& area) {
        const Rect box{0, 0, 420, 330};  // a 60x20 xterm with room for any frame
        const Point centre = middleOf(area);
        std::string best;
        double farthest = -1;
        for (const Point corner : {Point{20, 20}, Point{1480, 20}, Point{20, 730}, Point{1480, 730}}) {
            const Rect placed{corner.x, corner.y, box.width, box.height};
            const bool overlaps =
                placed.x < area.x + area.width + 40 && area.x - 40 < placed.x + placed.width &&
                placed.y < area.y + area.height + 40 && area.y - 40 < placed.y + placed.height;
            const double distance =
                std::hypot(corner.x + box.width / 2 - centre.x, corner.y + box.height / 2 - centre.y);
            if (!overlaps && distance > farthest) {
                farthest = distance;
                best = "+" + std::to_string(int(corner.x)) + "+" + std::to_string(int(corner.y));
            }
        }
        return best.empty() ? "+1480+730" : best;
    }

    [[nodiscard]] std::string describeWindow(std::uint32_t window) const {
        if (window == target) return std::string("the ") + client().name + " window";
        if (window == other) return "the other xterm";
        if (window == 0) return "no window";
        return "window " + std::to_string(window);
    }

    /// The four CARDINALs of _GTK_FRAME_EXTENTS (left, right, top, bottom), zeros when not set.
    std::array<std::uint32_t, 4> frameExtents(std::uint32_t window) {
        xcb_connection_t* c = session->connection();
        std::array<std::uint32_t, 4> extents{};
        auto* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, session->atom("_GTK_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 0, 4),
            nullptr);
        if (reply != nullptr && xcb_get_property_value_length(reply) == 16) {
            std::memcpy(extents.data(), xcb_get_property_value(reply), sizeof extents);
        }
        std::free(reply);
        return extents;
    }

    /// What the user sees of the window: its client area less the shadow a GTK window draws
    /// inside itself.
    Rect visibleArea(std::uint32_t window) {
        const Rect r = clientRect(window);
        const auto [left, right, top, bottom] = frameExtents(window);
        return {r.x + left, r.y + top, r.width - left - right, r.height - top - bottom};
    }

    /// Whether pushes from the middle of `area` in every direction leave the pointer inside. The
    /// barriers stop a push in the server, so each is read at once; a pointer that got out is put
    /// straight back, so that under focus-follows-mouse whatever it crossed has the least time
    /// to take focus.
    testing::AssertionResult holds(const Rect& area) {
        const Point middle = middleOf(area);
        session->warpTo(middle);
        for (const auto& [dx, dy] : {std::pair{3000, 0}, {0, 3000}, {-3000, 0}, {0, -3000}, {1400, 1400}}) {
            session->moveBy(dx, dy);
            const Point p = session->pointer();
            if (!contains(area, p)) {
                session->warpTo(middle);
                session->flush();
                return testing::AssertionFailure() << "a push by (" << dx << ", " << dy << ") took it to "
                                                   << describe(p) << ", outside " << describe(area);
            }
        }
        return testing::AssertionSuccess();
    }

    /// Waits for the pointer to be held in the window's visible area; on failure tells where it
    /// is held instead, if anywhere.
    testing::AssertionResult becomesHeldIn(std::uint32_t window, std::chrono::milliseconds timeout = 5s) {
        const std::uint32_t activeAtFirst = activeWindow();
        testing::AssertionResult last = testing::AssertionFailure();
        // The program brings the pointer into the window it locks onto. Under i3 a probe waits
        // for that: put into the window while the lock still stands on the other, the pointer
        // would be brought back there, and i3, whose focus follows every entry, would hand that
        // window the focus again, undoing the very change waited for. (openbox's following of
        // the pointer takes a probe's entry as the user pointing, and needs no wait.)
        const auto probe = [&] {
            if (Point at; windowManager() == WindowManager::i3 &&
                          !contains(visibleArea(window), at = session->pointer())) {
                last = testing::AssertionFailure()
                       << "the pointer was not brought into it; it is at " << describe(at);
                return false;
            }
            return bool(last = holds(visibleArea(window)));
        };
        if (waitFor(probe, timeout)) return testing::AssertionSuccess();
        auto failure = testing::AssertionFailure();
        failure << "the pointer is not held in " << describeWindow(window) << " ("
                << describe(visibleArea(window)) << "): " << last.message() << "; the window manager named "
                << describeWindow(activeAtFirst) << " active when the wait began";
        const std::uint32_t elsewhere = window == target ? other : target;
        if (const Rect whole = clientRect(window); whole != visibleArea(window) && holds(whole)) {
            failure << "; it is held in the whole window, shadow and all (" << describe(whole) << ")";
        } else if (holds(visibleArea(elsewhere))) {
            failure << "; it is held in " << describeWindow(elsewhere) << " instead";
        } else if (const auto back = warpedBackAfterAPush(visibleArea(window))) {
            failure << "; a push gets out, and " << back->second.count()
                    << " ms later the pointer is put back at " << describe(back->first)
                    << " (held by warping, not by pointer barriers)";
        }
        return failure;
    }

    /// Pushes out of `area` from its middle and waits a moment for a lock that holds by warping
    /// to put the pointer back; gives where and how soon, if it did.
    std::optional<std::pair<Point, std::chrono::milliseconds>> warpedBackAfterAPush(const Rect& area) {
        const Point middle = middleOf(area);
        session->warpTo(middle);
        session->moveBy(3000, 0);
        const Point out = session->pointer();
        const auto start = std::chrono::steady_clock::now();
        Point now = out;
        if (!waitFor([&] { return (now = session->pointer()) != out; }, 300ms)) return std::nullopt;
        return std::pair{now, std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - start)};
    }

    testing::AssertionResult movesFreelyOutOf(std::uint32_t window, std::chrono::milliseconds timeout = 3s) {
        if (waitFor([&] { return !holds(visibleArea(window)); }, timeout)) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the pointer is still held in " << describeWindow(window);
    }

    testing::AssertionResult activates(std::uint32_t window) {
        // Asked to focus the window it has focused, openbox ignores every pointer crossing until
        // it next talks to the server, which under focus-follows-mouse can be never.
        if (activeWindow() == window) return testing::AssertionSuccess();
        requestActivation(window);
        // Which windows the window manager named meanwhile tells a request ignored from one undone.
        std::vector<std::uint32_t> named{activeWindow()};
        if (waitFor([&] {
                if (const std::uint32_t now = activeWindow(); now != named.back()) named.push_back(now);
                return named.back() == window;
            })) {
            return testing::AssertionSuccess();
        }
        auto failure = testing::AssertionFailure()
                       << "the window manager did not make " << describeWindow(window) << " active; it named";
        for (const std::uint32_t each : named) failure << " " << describeWindow(each) << ",";
        failure << " in turn";
        for (const XWindow& shown : viewableWindows()) {
            if (!shown.isOverrideRedirect || shown.area.width <= 1) continue;
            const std::string& name = shown.name.empty() ? shown.wmClass : shown.name;
            failure << "; " << (name.empty() ? "a window" : "\"" + name + "\"") << " is shown at "
                    << describe(shown.area) << " over the others";
        }
        return failure;
    }

    /// Presses the toggle hotkey once the program has registered it (a press before that does
    /// nothing, so it is simply pressed again).
    testing::AssertionResult pressToggle() {
        const auto end = std::chrono::steady_clock::now() + 15s;
        while (!session->pressHotkey({kControlL, kAltL, kL})) {
            if (std::chrono::steady_clock::now() > end) {
                return testing::AssertionFailure() << "Ctrl+Alt+L was never registered as a hotkey";
            }
            std::this_thread::sleep_for(100ms);
        }
        return testing::AssertionSuccess();
    }

    /// Brings the window to the front as a user would: under focus-follows-mouse by pointing at
    /// it (such window managers do not raise it, so it need not top the stacking order), else
    /// through the window manager as a pager or task bar does.
    testing::AssertionResult bringToFront(std::uint32_t window) {
        if (!focusFollowsMouse(windowManager())) return activates(window);
        if (activeWindow() == window) return testing::AssertionSuccess();
        // Focus follows the pointer's entering a window, so the pointer comes from outside it:
        // from the bare desktop where there is some, else from the other window. Not from the
        // focused window if avoidable: openbox focuses that again on the way through, and then
        // takes the next crossing for one its focusing caused, and ignores it.
        const Point middle = middleOf(visibleArea(window));
        const Point start =
            bareDesktopPoint().value_or(middleOf(visibleArea(window == target ? other : target)));
        const Point elsewhere = middleOf(visibleArea(window == target ? other : target));
        for (const Point from : {start, elsewhere}) {
            session->moveTo(int(from.x), int(from.y));
            session->moveTo(int(middle.x), int(middle.y));
            session->flush();
            if (waitFor([&] { return activeWindow() == window; }, 2s)) return testing::AssertionSuccess();
        }
        // openbox on a loaded machine now and then lets an entry go by; what the checks need is
        // the window in front with the pointer in it, so ask for it as a pager would.
        return activates(window);
    }

    /// A point of the root window that no window covers, if there is one.
    std::optional<Point> bareDesktopPoint() {
        xcb_connection_t* c = session->connection();
        for (const Point p : {Point{8, 540}, Point{1911, 540}, Point{960, 8}, Point{960, 1071}, Point{8, 8},
                              Point{1911, 1071}, Point{8, 1071}, Point{1911, 8}}) {
            auto* at = xcb_translate_coordinates_reply(
                c,
                xcb_translate_coordinates(c, session->root(), session->root(), std::int16_t(p.x),
                                          std::int16_t(p.y)),
                nullptr);
            const bool bare = at != nullptr && at->child == XCB_WINDOW_NONE;
            std::free(at);
            if (bare) return p;
        }
        return std::nullopt;
    }

    /// Makes the window active and locks onto it with the toggle hotkey, unless the pointer is
    /// held there already.
    testing::AssertionResult lockOnto(std::uint32_t window) {
        if (auto activated = activates(window); !activated) return activated;
        if (holds(visibleArea(window))) return testing::AssertionSuccess();
        // A lock standing on another window is switched off by the first press.
        for (int press = 0; press < 2; ++press) {
            if (auto pressed = pressToggle(); !pressed) return pressed;
            if (auto held = becomesHeldIn(window, press == 0 ? 2s : 5s); held || press == 1) return held;
        }
        return testing::AssertionFailure();
    }

    /// Makes `preferred` active and switches the lock on, wherever it then stands; gives the
    /// window it holds the pointer in, if either.
    std::optional<std::uint32_t> lockSomewhere(std::uint32_t preferred) {
        if (!activates(preferred)) return std::nullopt;
        std::optional<std::uint32_t> found;
        const auto heldInEither = [&] {
            for (const std::uint32_t window : {preferred, preferred == target ? other : target}) {
                if (holds(visibleArea(window))) found = window;
            }
            return found.has_value();
        };
        if (heldInEither()) return found;
        // A lock standing on some third window is switched off by the first press.
        for (int press = 0; press < 2; ++press) {
            if (!pressToggle()) return std::nullopt;
            if (waitFor(heldInEither, 3s)) return found;
        }
        return std::nullopt;
    }

    /// Whether the pointer stays at `at` for a while; false with where it went.
    testing::AssertionResult staysAt(Point at) {
        Point now = at;
        // A lock moving to another window would pull the pointer within a few milliseconds.
        if (!waitFor([&] { return (now = session->pointer()) != at; }, 600ms))
            return testing::AssertionSuccess();
        return testing::AssertionFailure()
               << "the pointer was pulled from " << describe(at) << " to " << describe(now)
               << " while the window manager names " << describeWindow(activeWindow()) << " active";
    }

    /// With Super held the pointer goes where it is moved and stays there, even when the lock
    /// has another window to go to meanwhile; letting go brings the clamp back on the active
    /// window. Starts and ends with the pointer locked onto `locked`.
    testing::AssertionResult superLetsThePointerOut(std::uint32_t locked, std::uint32_t away) {
        const std::uint8_t superL = session->keycodeOf(kSuperL);
        session->key(superL, true);
        session->flush();
        auto whileHeld = [&]() -> testing::AssertionResult {
            const Point from = middleOf(visibleArea(locked));
            const Point to = middleOf(visibleArea(away));
            // The program learns of the key a moment after the server does.
            Point reached;
            const bool out = waitFor(
                [&] {
                    session->warpTo(from);
                    session->moveBy(int(to.x - from.x), int(to.y - from.y));
                    return contains(visibleArea(away), reached = session->pointer());
                },
                3s);
            if (!out) {
                return testing::AssertionFailure() << "a move from " << describe(from) << " to "
                                                   << describe(to) << " stopped at " << describe(reached);
            }
            // Under focus-follows-mouse the window the pointer entered takes focus now, and the
            // lock goes with it; that must not drag the pointer anywhere.
            if (auto stayed = staysAt(reached); !stayed) return stayed;
            if (focusFollowsMouse(windowManager()) && !waitFor([&] { return activeWindow() == away; }, 2s)) {
                // openbox sometimes lets an enter go by on a loaded machine; what matters here is
                // that focus moves while the pointer is out, so move it as the window manager would.
                if (auto activated = activates(away); !activated) return activated;
                if (auto stayed = staysAt(reached); !stayed) return stayed;
            }
            // Nor may a lock standing again on the window the pointer is in keep it there.
            session->moveBy(int(from.x - reached.x), int(from.y - reached.y));
            if (const Point back = session->pointer(); !contains(visibleArea(locked), back)) {
                return testing::AssertionFailure() << "a move back from " << describe(reached) << " to "
                                                   << describe(from) << " stopped at " << describe(back);
            }
            // A window coming to the front while the pointer is away from it must not pull the
            // pointer in either.
            if (auto activated = activates(away); !activated) return activated;
            if (auto stayed = staysAt(session->pointer()); !stayed) return stayed;
            return activates(locked);
        }();
        session->key(superL, false);
        session->flush();
        if (!whileHeld) return whileHeld << " (Super held)";
        if (auto held = becomesHeldIn(locked); !held) return held << " (after Super went up)";
        return testing::AssertionSuccess();
    }

    testing::AssertionResult panicReleases(std::uint32_t locked, std::uint32_t away) {
        if (!session->pressHotkey({kControlL, kAltL, kShiftL, kEscape})) {
            return testing::AssertionFailure() << "Ctrl+Alt+Shift+Escape is not registered as a hotkey: the "
                                                  "press reached the focused window";
        }
        if (auto free = movesFreelyOutOf(locked); !free) return free << " after the panic key";
        // The pointer is free now, so focus moves on as the user would move it. Under
        // focus-follows-mouse a request alone does not last while the pointer rests on another
        // window: the next crossing there, a tooltip that shows and goes, hands that one focus.
        if (auto activated = bringToFront(away); !activated) return activated;
        if (auto activated = bringToFront(locked); !activated) return activated;
        if (auto free = movesFreelyOutOf(locked); !free)
            return free << " once focus moved on after the panic key";
        return testing::AssertionSuccess();
    }

    testing::AssertionResult killFreesThePointer(std::uint32_t locked) {
        ::kill(halterby, SIGKILL);
        ::waitpid(halterby, nullptr, 0);
        halterby = -1;
        return movesFreelyOutOf(locked);
    }

    /// Moves the locked window as a user dragging it would, away from the other window and by
    /// less than the window's size so that the pointer stays over it (under focus-follows-mouse a
    /// pointer left over another window would rightly move the lock there); the lock and the
    /// border are to be found on the window's new place.
    testing::AssertionResult followsAMove(std::uint32_t window, std::uint32_t away) {
        const Rect before = visibleArea(window);
        if (windowManager() == WindowManager::i3) {
            // A tiled window keeps the place its tile gives it; a floating one goes where it is sent.
            session->run({"i3-msg", "[id=" + std::to_string(window) + "] floating enable"});
            waitFor([&] { return visibleArea(window) != before; }, 2s);
        }
        const Rect from = visibleArea(window);
        const Point centre = middleOf(from);
        const Point awayCentre = middleOf(visibleArea(away));
        const Rect frame = clientRect(window);
        // Away from the other window, unless that would push the window off the screen.
        int dx = centre.x < awayCentre.x ? -60 : 60;
        int dy = centre.y < awayCentre.y ? -40 : 40;
        if (frame.x + dx < 0 || frame.x + frame.width + dx > 1920) dx = -dx;
        if (frame.y + dy < 0 || frame.y + frame.height + dy > 1080) dy = -dy;
        const auto clamp = [](double v) { return std::to_string(std::max(0, int(v))); };
        // xdotool moves the frame's corner; the client follows it by the same amount.
        if (!session->run({"xdotool", "windowmove", std::to_string(window), clamp(frame.x + dx),
                           clamp(frame.y + dy)})) {
            return testing::AssertionFailure() << "xdotool windowmove failed";
        }
        Rect after;
        if (!waitFor([&] { return (after = visibleArea(window)) != from; }, 3s)) {
            return testing::AssertionFailure()
                   << "the window manager left " << describeWindow(window) << " at " << describe(from);
        }
        if (auto held = becomesHeldIn(window); !held)
            return held << " (after it moved from " << describe(from) << ")";
        const int middle = int(after.y + after.height / 2);
        if (!waitFor([&] { return session->pixelAt(int(after.x), middle) == kBorderRed; })) {
            return testing::AssertionFailure() << "no border on the moved window's left edge at "
                                               << describe(Point{after.x, double(middle)});
        }
        return testing::AssertionSuccess();
    }

    /// A profile for the client's application, locking onto its window whenever it comes to the
    /// front.
    void writeProfile() {
        Settings settings = Settings::defaults();
        Profile profile = Profile::makeNew();
        profile.name = client().name;
        profile.appName = client().name;
        profile.mode = ConfinementMode::window;
        profile.windowTitleHint = client().titleHint;
        // Which application ID the program finds depends on the desktop entries installed.
        for (const auto& id : client().applicationIds) {
            profile.bundleIdentifier = id;
            profile.id = Profile::makeNew().id;
            settings.profiles.push_back(profile);
        }
        writeSettings(settings);
    }
};

TEST_P(WindowManagerMatrix, LockFollowsReleasesAndArms) {
    Outcomes outcomes(std::string(halterby::xtest::nameOf(windowManager())) + "/" + client().name);
    // The border is on throughout, so that every check also finds it input-transparent.
    Settings settings = Settings::defaults();
    settings.borderOverlayEnabled = true;
    settings.borderColor = {1, 0, 0, 1};
    writeSettings(settings);
    startHalterby();

    // The target comes to the front, yet the other xterm was mapped last and tops any list kept
    // in mapping order: the lock must take the window the window manager names active.
    ASSERT_TRUE(bringToFront(target));
    const bool locked = outcomes.record("lock", [&]() -> testing::AssertionResult {
        if (auto pressed = pressToggle(); !pressed) return pressed;
        return becomesHeldIn(target);
    }());

    if (locked) {
        outcomes.record("follow", [&]() -> testing::AssertionResult {
            if (auto activated = activates(other); !activated) return activated;
            if (auto held = becomesHeldIn(other); !held) return held;
            if (auto activated = activates(target); !activated) return activated;
            return becomesHeldIn(target);
        }());
        outcomes.record("move", followsAMove(target, other));
    } else {
        outcomes.notReached("follow", "the lock was not on the target");
        outcomes.notReached("move", "the lock was not on the target");
    }

    // The rest holds for any locked window: when the lock cannot be had on the target, they run
    // on the other xterm (marked "@other"), so that one fault does not hide the others.
    std::uint32_t lockedWindow = target;
    std::uint32_t awayWindow = other;
    if (!lockOnto(target)) std::swap(lockedWindow, awayWindow);
    const auto label = [&](const std::string& check, std::uint32_t window) {
        return check + (window == target ? "" : "@other");
    };
    if (auto lockedOn = lockOnto(lockedWindow)) {
        outcomes.record(label("hold", lockedWindow), superLetsThePointerOut(lockedWindow, awayWindow));
    } else {
        outcomes.notReached(label("hold", lockedWindow), lockedOn.message());
    }
    // Releasing holds whichever window the lock stands on.
    const auto whereLocked = [&](const std::string& check,
                                 const std::function<testing::AssertionResult(std::uint32_t)>& run) {
        if (const auto window = lockSomewhere(lockedWindow)) {
            outcomes.record(label(check, *window), run(*window));
        } else {
            outcomes.notReached(label(check, lockedWindow), "the toggle hotkey locked neither window");
        }
    };
    whereLocked("panic", [&](std::uint32_t window) {
        return panicReleases(window, window == target ? other : target);
    });
    whereLocked("kill", [&](std::uint32_t window) { return killFreesThePointer(window); });

    // Afresh, with a profile for the client's application: its coming to the front arms the lock.
    if (halterby > 0) {
        ::kill(halterby, SIGKILL);
        ::waitpid(halterby, nullptr, 0);
        halterby = -1;
    }
    std::filesystem::remove(session->tempDir() / "run" / "halterby" / "instance");
    writeProfile();
    ASSERT_TRUE(bringToFront(other));
    startHalterby();
    ASSERT_TRUE(bringToFront(target));
    outcomes.record("profile", becomesHeldIn(target, 10s));
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, WindowManagerMatrix,
                         testing::Combine(testing::Values(WindowManager::openbox,
                                                          WindowManager::openboxFocusFollowsMouse,
                                                          WindowManager::i3, WindowManager::fluxbox,
                                                          WindowManager::icewm, WindowManager::xfwm4),
                                          testing::Range<std::size_t>(0, clients().size())),
                         [](const testing::TestParamInfo<Case>& param) {
                             return std::string(halterby::xtest::nameOf(std::get<0>(param.param))) + "_" +
                                    clients()[std::get<1>(param.param)].name;
                         });

}  // namespace
}  // namespace halterby::e2e
