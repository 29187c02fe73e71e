// The window list and the front-application notification on a real X server (its own Xvfb +
// openbox), two figures:
//  1. One WindowService::enumerate() over the X11 window list with N managed client windows
//     (each with a title, a class and a process number): median and 95th percentile of R runs.
//     The target is at most 5 ms for 200 windows. Each run first changes a property of one
//     window, so the list is read afresh, as after any change; a second enumerate() then shows
//     what an unchanged list costs (answered from the latest listing).
//  3. (Last, as each run leaves a handler on the connection.) A whole reading, every property
//     and place of every window, as a new list's first listing does.
//  2. The time from a change of _NET_ACTIVE_WINDOW to the didActivateApplication notification
//     being posted: once with the property set directly on the root (our side alone), once
//     through the window manager (an activation request that openbox carries out).
// Run: build/bench/bench_x11_windows [--windows N] [--runs R] [--switches S]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include <QCoreApplication>

#include "platform/NotificationDispatcher.h"
#include "platform/sim/SimLogSink.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11FrontmostApplication.h"
#include "platform/x11/X11WindowList.h"
#include "services/WindowService.h"
#include "tests/x11/support/XSession.h"

namespace {

using namespace halterby;
using Clock = std::chrono::steady_clock;
using xtest::XSession;

struct Settings {
    int windows = 200;
    int runs = 500;
    int switches = 200;
};

Settings parse(int argc, char** argv) {
    Settings settings;
    for (int i = 1; i + 1 < argc; i += 2) {
        const int value = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--windows") == 0) settings.windows = value;
        if (std::strcmp(argv[i], "--runs") == 0) settings.runs = value;
        if (std::strcmp(argv[i], "--switches") == 0) settings.switches = value;
    }
    settings.windows = std::max(settings.windows, 1);
    settings.runs = std::max(settings.runs, 1);
    settings.switches = std::max(settings.switches, 2);
    return settings;
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

/// Maps `count` client windows at once, as applications would, each with a title, a class and
/// a process number of its own; gives them in creation order.
std::vector<xcb_window_t> mapClients(XSession& session, int count) {
    xcb_connection_t* c = session.connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t netWmName = intern(c, "_NET_WM_NAME");
    const xcb_atom_t netWmPid = intern(c, "_NET_WM_PID");
    const xcb_atom_t utf8 = intern(c, "UTF8_STRING");
    std::vector<xcb_window_t> windows;
    for (int i = 0; i < count; ++i) {
        const xcb_window_t window = xcb_generate_id(c);
        const std::uint32_t values[] = {screen->white_pixel};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, session.root(),
                          static_cast<std::int16_t>(20 + (i % 40) * 20),
                          static_cast<std::int16_t>(20 + (i % 25) * 20), 400, 300, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
        const std::string title = "Document " + std::to_string(i) + " — Editor";
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, netWmName, utf8, 8,
                            static_cast<std::uint32_t>(title.size()), title.data());
        const std::string wmClass = std::string("editor") + '\0' + "Editor" + std::to_string(i % 20) + '\0';
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(wmClass.size()), wmClass.data());
        const std::uint32_t pid = 3000000U + static_cast<std::uint32_t>(i);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, netWmPid, XCB_ATOM_CARDINAL, 32, 1, &pid);
        xcb_map_window(c, window);
        windows.push_back(window);
    }
    xcb_flush(c);
    return windows;
}

}  // namespace

int main(int argc, char** argv) {
    const Settings settings = parse(argc, argv);
    QCoreApplication app(argc, argv);
    XSession::StartError error;
    auto session = XSession::start({}, error);
    if (!session) {
        std::fprintf(stderr, "The X session could not start: %s\n", error.message.c_str());
        return 1;
    }
    sim::SimLogSink sink;
    const Log log(sink);
    auto connection = x11::X11Connection::open(session->display(), log.main);
    if (!connection) return 1;
    x11::X11WindowList windows(*connection);
    const WindowService service(windows);

    std::printf("Halterby X11 window list benchmark (Xvfb %s, openbox)\n", session->display().c_str());
    std::printf("Reproduce: %s --windows %d --runs %d --switches %d\n\n", argv[0], settings.windows,
                settings.runs, settings.switches);

    const auto clients = mapClients(*session, settings.windows);
    std::size_t shown = 0;
    const bool managed = xtest::pumpUntil(
        [&] {
            const auto list = windows.listWindows();
            shown = list ? static_cast<std::size_t>(std::count_if(list->begin(), list->end(),
                                                                  [](const auto& w) { return w.isOnScreen; }))
                         : 0;
            if (shown < clients.size()) {
                // A map request that reaches openbox while it is still starting is lost: ask again.
                for (const xcb_window_t window : clients) xcb_map_window(session->connection(), window);
                xcb_flush(session->connection());
            }
            return shown >= clients.size();
        },
        std::chrono::seconds(60));
    if (!managed) {
        std::fprintf(stderr, "openbox manages %zu of the %d windows\n", shown, settings.windows);
        return 1;
    }

    xcb_connection_t* c = session->connection();
    const xcb_atom_t applicationId = intern(c, "_GTK_APPLICATION_ID");
    const xcb_atom_t utf8 = intern(c, "UTF8_STRING");
    int changes = 0;
    // Changes a property of one window that the list reads and lets the list hear of it, so the
    // next listing reads afresh. Not the title: openbox would redraw the frame meanwhile, and the
    // figure would include the server's and openbox's work.
    const auto touch = [&] {
        const std::string id = "org.example.Editor";
        xcb_change_property(c, XCB_PROP_MODE_REPLACE,
                            clients[static_cast<std::size_t>(++changes) % clients.size()], applicationId,
                            utf8, 8, static_cast<std::uint32_t>(id.size()), id.data());
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // it is done
        (void)connection->atom("WM_NAME");  // its event is in our queue
        connection->drain();
    };

    std::size_t listed = 0;
    for (int i = 0; i < 20; ++i) {  // warm caches and the server
        touch();
        listed = service.enumerate().size();
    }
    std::vector<double> enumerate;
    std::vector<double> unchanged;
    std::vector<double> rawList;
    for (int i = 0; i < settings.runs; ++i) {
        touch();
        auto start = Clock::now();
        listed = service.enumerate().size();
        enumerate.push_back(millisecondsSince(start));
        start = Clock::now();
        (void)service.enumerate();
        unchanged.push_back(millisecondsSince(start));
        touch();
        start = Clock::now();
        (void)windows.listWindows();
        rawList.push_back(millisecondsSince(start));
    }
    std::printf("WindowService::enumerate() with %zu managed windows (%zu listed), %d runs:\n",
                clients.size(), listed, settings.runs);
    std::printf("  after a change: median %.3f ms, p95 %.3f ms (target: at most 5 ms)\n",
                percentile(enumerate, 0.5), percentile(enumerate, 0.95));
    std::printf("  unchanged: median %.3f ms, p95 %.3f ms\n", percentile(unchanged, 0.5),
                percentile(unchanged, 0.95));
    std::printf("  the listing alone, after a change: median %.3f ms, p95 %.3f ms\n\n",
                percentile(rawList, 0.5), percentile(rawList, 0.95));

    NotificationDispatcher workspace;
    x11::X11FrontmostApplication front(*connection, windows, workspace);
    std::optional<Clock::time_point> postedAt;
    const Registration observer =
        workspace.addObserver(SystemEvent::applicationActivated, [&] { postedAt = Clock::now(); });
    const xcb_atom_t activeWindow = intern(c, "_NET_ACTIVE_WINDOW");

    const auto measure = [&](const char* what, const auto& change) {
        std::vector<double> latencies;
        int missed = 0;
        for (int i = 0; i < settings.switches; ++i) {
            const xcb_window_t target = clients[static_cast<std::size_t>(i) % clients.size()];
            postedAt.reset();
            const auto start = Clock::now();
            change(target);
            xcb_flush(c);
            if (!xtest::pumpUntil([&] { return postedAt.has_value(); }, std::chrono::seconds(2))) {
                ++missed;
                continue;
            }
            latencies.push_back(std::chrono::duration<double, std::milli>(*postedAt - start).count());
        }
        if (latencies.empty()) {
            std::printf("  %s: no notification arrived\n", what);
            return;
        }
        std::printf("  %s: median %.3f ms, p95 %.3f ms (%zu switches", what, percentile(latencies, 0.5),
                    percentile(latencies, 0.95), latencies.size());
        if (missed > 0) std::printf(", %d without a notification", missed);
        std::printf(")\n");
    };
    std::printf("From a _NET_ACTIVE_WINDOW change to didActivateApplication being posted:\n");
    measure("property set on the root          ", [&](xcb_window_t target) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, session->root(), activeWindow, XCB_ATOM_WINDOW, 32, 1,
                            &target);
    });
    measure("activation request through openbox", [&](xcb_window_t target) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = target;
        message.type = activeWindow;
        message.data.data32[0] = 2;  // from a pager: openbox obeys without focus-stealing checks
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c, 0, session->root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&message));
    });

    std::vector<double> whole;
    for (int i = 0; i < settings.runs; ++i) {
        // No desktop entries: their scan is no part of reading the windows.
        x11::X11WindowList unread(*connection, {});
        const auto start = Clock::now();
        (void)unread.listWindows();
        whole.push_back(millisecondsSince(start));
    }
    std::printf("\nA whole reading of the %zu windows: median %.3f ms, p95 %.3f ms\n", clients.size(),
                percentile(whole, 0.5), percentile(whole, 0.95));
    return 0;
}
