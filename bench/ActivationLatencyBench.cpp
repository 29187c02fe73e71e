// How soon the lock follows the active window, under each window manager a test session can
// start: two xterms and the real `halterby`, locked with the toggle hotkey; then, round after
// round, the other xterm is activated as a pager would (a _NET_ACTIVE_WINDOW client message) and
// the time is taken from the window manager's naming it active (the PropertyNotify, seen by this
// benchmark's own connection) to the pointer's being inside the newly active window. Each round
// starts with the pointer in the old window at the corner farthest from the new one, so only the
// warp the program makes when it engages on the new window can bring it there.
// Run: build/bench/bench_activation_latency [--rounds N] [--wm NAME]

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

#include <QCoreApplication>

#include "tests/x11/support/XSession.h"

namespace {

using namespace std::chrono_literals;
using halterby::Point;
using halterby::Rect;
using halterby::xtest::nameOf;
using halterby::xtest::WindowManager;
using halterby::xtest::XSession;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kControlL = 0xffe3;
constexpr std::uint32_t kAltL = 0xffe9;
constexpr std::uint32_t kL = 0x006c;
// A round whose pointer has not arrived by then counts as one where the lock did not follow.
constexpr auto kRoundTimeout = 1s;

struct Options {
    int rounds = 50;
    std::optional<std::string> windowManager;  // all when not given
};

bool contains(const Rect& r, Point p) {
    return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

double milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

/// A window manager's run: the lock followed in `latencies.size()` rounds.
struct Result {
    std::vector<double> latencies;      // ms from the PropertyNotify to the pointer in the window
    std::vector<double> managerDelays;  // ms from the request to the PropertyNotify
    std::vector<double> totals;         // ms from the request to the pointer in the window
    int missed = 0;                     // rounds the pointer never reached the new window
    std::string problem;                // why no rounds ran, if none did
};

class Bench {
public:
    explicit Bench(XSession& session) : session_(session), c_(session.connection()) {
        activeAtom_ = session_.atom("_NET_ACTIVE_WINDOW");
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c_, session_.root(), XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c_);
    }

    std::uint32_t openXterm(const std::string& title, const std::string& place) {
        session_.spawn({"xterm", "-T", title, "-geometry", "80x24" + place});
        const std::string command = "xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null";
        const auto end = Clock::now() + 30s;
        while (Clock::now() < end) {
            std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
            unsigned long id = 0;
            if (pipe && std::fscanf(pipe.get(), "%lu", &id) == 1) return static_cast<std::uint32_t>(id);
            std::this_thread::sleep_for(50ms);
        }
        return 0;
    }

    Rect clientRect(std::uint32_t window) {
        auto* geometry = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr);
        auto* at = xcb_translate_coordinates_reply(
            c_, xcb_translate_coordinates(c_, window, session_.root(), 0, 0), nullptr);
        Rect r;
        if (geometry != nullptr && at != nullptr)
            r = {double(at->dst_x), double(at->dst_y), double(geometry->width), double(geometry->height)};
        std::free(geometry);
        std::free(at);
        return r;
    }

    std::uint32_t activeWindow() {
        auto* reply = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, session_.root(), activeAtom_, XCB_ATOM_WINDOW, 0, 1), nullptr);
        std::uint32_t id = 0;
        if (reply != nullptr && xcb_get_property_value_length(reply) >= 4)
            id = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        std::free(reply);
        return id;
    }

    void requestActivation(std::uint32_t window) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = activeAtom_;
        message.data.data32[0] = 2;  // from a pager
        xcb_send_event(c_, 0, session_.root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(c_);
    }

    bool activate(std::uint32_t window) {
        requestActivation(window);
        const auto end = Clock::now() + 5s;
        while (activeWindow() != window) {
            if (Clock::now() > end) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    /// Pushes from the window's middle in every direction; true when the pointer stays inside.
    bool heldIn(std::uint32_t window) {
        const Rect r = clientRect(window);
        session_.warpTo({r.x + r.width / 2, r.y + r.height / 2});
        for (const auto& [dx, dy] : {std::pair{3000, 0}, {0, 3000}, {-3000, 0}, {0, -3000}}) {
            session_.moveBy(dx, dy);
            if (!contains(r, session_.pointer())) return false;
        }
        return true;
    }

    void drainEvents() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) std::free(event);
    }

    struct Delays {
        double afterNamed;   // ms from the PropertyNotify to the pointer in the window (< 0: before)
        double naming;       // ms from the request to the PropertyNotify
        double afterAsking;  // ms from the request to the pointer in the window
    };

    /// One round: activates `next` with the pointer in `previous` far from it. Gives the
    /// delays, or nothing when the pointer never got there.
    std::optional<Delays> round(std::uint32_t previous, std::uint32_t next) {
        const Rect from = clientRect(previous);
        const Rect to = clientRect(next);
        const Point target{to.x + to.width / 2, to.y + to.height / 2};
        Point start;
        double farthest = -1;
        for (const Point corner : {Point{from.x + 2, from.y + 2}, Point{from.x + from.width - 3, from.y + 2},
                                   Point{from.x + 2, from.y + from.height - 3},
                                   Point{from.x + from.width - 3, from.y + from.height - 3}}) {
            const double distance = std::hypot(corner.x - target.x, corner.y - target.y);
            if (distance > farthest) {
                farthest = distance;
                start = corner;
            }
        }
        session_.warpTo(start);
        (void)session_.pointer();  // the warp has taken effect
        drainEvents();

        const auto requested = Clock::now();
        requestActivation(next);
        std::optional<Clock::time_point> named;
        std::optional<Clock::time_point> arrived;
        const auto end = requested + kRoundTimeout;
        while (Clock::now() < end && !(named && arrived)) {
            while (!named) {
                xcb_generic_event_t* event = xcb_poll_for_event(c_);
                if (event == nullptr) break;
                const auto seen = Clock::now();
                const bool isActiveChange =
                    (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                    reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == activeAtom_;
                std::free(event);
                if (isActiveChange && activeWindow() == next) named = seen;
            }
            // Watched before the naming too: a lock that follows something else the window
            // manager changes first gets there early, and the delay comes out below zero.
            if (!arrived && contains(to, session_.pointer())) arrived = Clock::now();
        }
        if (named && arrived) {
            return Delays{milliseconds(*arrived - *named), milliseconds(*named - requested),
                          milliseconds(*arrived - requested)};
        }
        return std::nullopt;
    }

private:
    XSession& session_;
    xcb_connection_t* c_;
    xcb_atom_t activeAtom_ = XCB_ATOM_NONE;
};

Result measure(WindowManager windowManager, int rounds) {
    Result result;
    XSession::StartError error;
    auto session = XSession::start({.windowManager = windowManager}, error);
    if (!session) {
        result.problem = "the session did not start: " + error.message;
        return result;
    }
    session->exportEnvironment();
    Bench bench(*session);
    const std::uint32_t first = bench.openXterm("First", "+100+100");
    const std::uint32_t second = bench.openXterm("Second", "+1000+300");
    if (first == 0 || second == 0) {
        result.problem = "the xterms did not show";
        return result;
    }
    const pid_t halterby = session->spawn({HALTERBY_BINARY});
    // The toggle hotkey works once the program has registered it.
    bool locked = false;
    if (bench.activate(second)) {
        const auto end = Clock::now() + 15s;
        while (!session->pressHotkey({kControlL, kAltL, kL}) && Clock::now() < end)
            std::this_thread::sleep_for(50ms);
        for (auto lockEnd = Clock::now() + 5s; !locked && Clock::now() < lockEnd;)
            locked = bench.heldIn(second);
    }
    if (!locked) {
        result.problem = "the toggle hotkey did not lock the pointer into the active xterm";
    } else {
        std::uint32_t previous = second;
        int missedInARow = 0;
        for (int i = 0; i < rounds && missedInARow < 3; ++i) {
            const std::uint32_t next = previous == first ? second : first;
            if (const auto delays = bench.round(previous, next)) {
                result.latencies.push_back(delays->afterNamed);
                result.managerDelays.push_back(delays->naming);
                result.totals.push_back(delays->afterAsking);
                missedInARow = 0;
            } else {
                ++result.missed;
                ++missedInARow;
            }
            previous = next;
        }
    }
    ::kill(halterby, SIGTERM);
    ::waitpid(halterby, nullptr, 0);
    return result;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--rounds") options.rounds = std::max(1, std::atoi(argv[i + 1]));
        if (flag == "--wm") options.windowManager = argv[i + 1];
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    QCoreApplication app(argc, argv);  // the X session helper waits on a Qt event loop
    std::printf("Lock following the active window: from the window manager's naming a window active\n");
    std::printf("to the pointer's being inside it, %d rounds per window manager\n", options.rounds);
    std::printf("Reproduce: ./build/bench/bench_activation_latency --rounds %d%s%s\n\n", options.rounds,
                options.windowManager ? " --wm " : "", options.windowManager.value_or("").c_str());
    bool anyMeasured = false;
    for (const WindowManager windowManager :
         {WindowManager::openbox, WindowManager::openboxFocusFollowsMouse, WindowManager::i3,
          WindowManager::fluxbox, WindowManager::icewm, WindowManager::xfwm4}) {
        const std::string name(nameOf(windowManager));
        if (options.windowManager && *options.windowManager != name) continue;
        const Result result = measure(windowManager, options.rounds);
        if (!result.problem.empty()) {
            std::printf("%-12s %s\n", name.c_str(), result.problem.c_str());
            continue;
        }
        if (result.latencies.empty()) {
            std::printf(
                "%-12s the lock did not follow the active window within a second in any of %d rounds\n",
                name.c_str(), result.missed);
            continue;
        }
        anyMeasured = true;
        std::printf(
            "%-12s median %6.2f ms, max %6.2f ms over %zu rounds", name.c_str(), median(result.latencies),
            *std::max_element(result.latencies.begin(), result.latencies.end()), result.latencies.size());
        if (result.missed > 0) std::printf(" (in %d more it did not follow within a second)", result.missed);
        const auto early =
            std::count_if(result.latencies.begin(), result.latencies.end(), [](double ms) { return ms < 0; });
        if (early > 0)
            std::printf("; in %td the pointer was there before the window was named active", early);
        std::printf(
            "; the window manager named the window active %.2f ms after the request, the pointer "
            "was in it %.2f ms after (medians)\n",
            median(result.managerDelays), median(result.totals));
    }
    return anyMeasured ? 0 : 1;
}
