// How soon the window picker shows after its hotkey, on a real X server (its own Xvfb and
// openbox) with many windows open: the pick-window hotkey (Ctrl+Alt+P) is pressed through
// XTest, and the clock stops when the picker's window is mapped and its first tile is drawn
// (read back from the screen). The picker is then closed with Escape and opened again. The
// first opening builds the window and is shown on its own; the median is over the later ones.
// Then the program's memory, settled: before the first opening, with the picker open once
// every thumbnail has come in, and after it closed again, each also as the part that is the
// program's own rather than pages of files; and the X requests one opening costs
// (counted inside the program by a preloaded library).
// Run: build/bench/bench_picker_latency [--windows N] [--runs N] [--binary PATH]

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

#include <QCoreApplication>

#include "bench/RunningProgram.h"
#include "tests/x11/support/XSession.h"

namespace {

using namespace std::chrono_literals;
using halterby::Rect;
using halterby::bench::Clock;
using halterby::bench::statusKiB;
using halterby::xtest::XSession;

constexpr std::uint32_t kControl = 0xffe3;
constexpr std::uint32_t kAlt = 0xffe9;
constexpr std::uint32_t kP = 0x70;
constexpr std::uint32_t kEscape = 0xff1b;

struct Options {
    int windows = 50;
    int runs = 15;
    std::string binary = HALTERBY_BINARY;
};

class Probe {
public:
    explicit Probe(XSession& session) : session_(session), c_(session.connection()) {
        clientList_ = session.atom("_NET_CLIENT_LIST");
    }

    std::vector<xcb_window_t> clients() {
        auto* reply = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, session_.root(), clientList_, XCB_ATOM_WINDOW, 0, 4096), nullptr);
        std::vector<xcb_window_t> out;
        if (reply != nullptr) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
            out.assign(ids, ids + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return out;
    }

    std::string name(xcb_window_t w) {
        auto* reply = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, w, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 64), nullptr);
        std::string out;
        if (reply != nullptr) {
            out.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        }
        std::free(reply);
        return out;
    }

    /// The window's client area in root pixels when it is viewable.
    std::optional<Rect> viewableArea(xcb_window_t w) {
        auto* attributes = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
        const bool viewable = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (!viewable) return std::nullopt;
        auto* geometry = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
        auto* at = xcb_translate_coordinates_reply(
            c_, xcb_translate_coordinates(c_, w, session_.root(), 0, 0), nullptr);
        std::optional<Rect> r;
        if (geometry != nullptr && at != nullptr)
            r = Rect{double(at->dst_x), double(at->dst_y), double(geometry->width), double(geometry->height)};
        std::free(geometry);
        std::free(at);
        return r;
    }

    /// True when the first tile's place shows a drawing: several colours, where an undrawn
    /// window shows the one colour of what lay beneath.
    bool firstTileDrawn(const Rect& area) {
        auto* image =
            xcb_get_image_reply(c_,
                                xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, session_.root(),
                                              static_cast<std::int16_t>(area.x + 20),
                                              static_cast<std::int16_t>(area.y + 60), 180, 120, ~0U),
                                nullptr);
        if (image == nullptr) return false;
        const auto* p = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
        std::set<std::uint32_t> colours;
        for (int i = 0; i < 180 * 120 && colours.size() < 6; ++i) colours.insert(p[i] & 0xFFFFFF);
        std::free(image);
        return colours.size() >= 6;
    }

private:
    XSession& session_;
    xcb_connection_t* c_;
    xcb_atom_t clientList_;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // The session's helpers wait in Qt's event loop.
    QCoreApplication app(argc, argv);
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--windows") == 0)
            options.windows = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--runs") == 0)
            options.runs = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--binary") == 0)
            options.binary = argv[i + 1];
    }
    XSession::StartError error;
    auto session = XSession::start({"1920x1080x24"}, error);
    if (!session) {
        std::fprintf(stderr, "cannot start the X session: %s\n", error.message.c_str());
        return 1;
    }
    session->exportEnvironment();
    // Windows of one plain colour each, every one titled, as a busy desktop has them.
    for (int i = 0; i < options.windows; ++i) {
        const std::string title = "Window " + std::to_string(i + 1);
        session->openWindow(20 + (i % 10) * 150, 20 + (i / 10) * 150, 400, 300, [&](xcb_window_t w) {
            const std::uint32_t pixel = 0x303030U + static_cast<std::uint32_t>(i) * 0x020202U;
            xcb_change_window_attributes(session->connection(), w, XCB_CW_BACK_PIXEL, &pixel);
            xcb_change_property(session->connection(), XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME,
                                XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(title.size()), title.data());
            const char wmClass[] = "bench\0Bench";
            xcb_change_property(session->connection(), XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS,
                                XCB_ATOM_STRING, 8, sizeof wmClass, wmClass);
        });
    }
    Probe probe(*session);
    const auto before = probe.clients();
    const auto countFile = session->tempDir() / "xcb-counts";
    const bool isCounting = halterby::bench::countXcbInto(countFile);
    const pid_t halterby = session->spawn({options.binary, "--autostart"});
    halterby::bench::stopCountingXcb();

    // Resident memory once it stops growing (thumbnails still coming in make it grow), and
    // how much of it is the program's own (heap, shared memory) rather than pages of files
    // (libraries, fonts), which the system can take back whenever it needs them.
    struct Resident {
        long total = 0;
        long own = 0;
    };
    const auto settled = [&] {
        long last = statusKiB(halterby, "VmRSS");
        for (const auto end = Clock::now() + 20s; Clock::now() < end;) {
            std::this_thread::sleep_for(1s);
            const long now = statusKiB(halterby, "VmRSS");
            if (std::abs(now - last) < 512) break;
            last = now;
        }
        return Resident{statusKiB(halterby, "VmRSS"),
                        statusKiB(halterby, "RssAnon") + statusKiB(halterby, "RssShmem")};
    };
    // The program settles once started, before the picker was ever shown.
    const Resident closed = settled();
    // The hotkey is taken once the program has registered it.
    const auto waitUntil = Clock::now() + 20s;
    auto firstPress = Clock::now();
    while (!session->pressHotkey({kControl, kAlt, kP})) {
        if (Clock::now() > waitUntil) {
            std::fprintf(stderr, "the pick-window hotkey was never registered\n");
            return 1;
        }
        std::this_thread::sleep_for(50ms);
        firstPress = Clock::now();
    }
    // That press opened the picker already; close it and measure from here on.
    std::optional<xcb_window_t> picker;
    std::optional<Rect> area;
    const auto find = [&] {
        for (const xcb_window_t w : probe.clients()) {
            if (std::find(before.begin(), before.end(), w) == before.end() &&
                probe.name(w) == "Pick a window")
                return w;
        }
        return xcb_window_t{0};
    };
    const auto settle = Clock::now() + 20s;
    while (!picker || !area || !probe.firstTileDrawn(*area)) {
        if (Clock::now() > settle) {
            std::fprintf(stderr, "the picker did not show\n");
            return 1;
        }
        if (!picker) {
            if (const xcb_window_t w = find()) picker = w;
        }
        if (picker) area = probe.viewableArea(*picker);
    }
    const double firstOpening = std::chrono::duration<double, std::milli>(Clock::now() - firstPress).count();
    const auto close = [&] {
        session->key(session->keycodeOf(kEscape), true);
        session->key(session->keycodeOf(kEscape), false);
        session->flush();
        const auto closing = Clock::now() + 5s;
        while (probe.viewableArea(*picker)) {
            if (Clock::now() > closing) return false;
        }
        return true;
    };
    std::vector<double> reopen;
    halterby::bench::XcbCounts perOpening;
    for (int run = 0; run < options.runs + 1; ++run) {
        if (!close()) {
            std::fprintf(stderr, "Escape did not close the picker\n");
            return 1;
        }
        std::this_thread::sleep_for(200ms);  // a quiet desktop between openings
        const auto countsBefore = halterby::bench::readXcbCounts(countFile);
        const auto start = Clock::now();
        if (!session->pressHotkey({kControl, kAlt, kP})) std::fprintf(stderr, "the hotkey was not taken\n");
        for (;;) {
            // Qt may give the window a new X window when it shows it again.
            if (!probe.viewableArea(*picker)) {
                if (const xcb_window_t w = find()) picker = w;
            }
            area = probe.viewableArea(*picker);
            if (area && probe.firstTileDrawn(*area)) break;
            if (Clock::now() - start > 5s) {
                std::fprintf(stderr, "the picker did not show again (%s)\n",
                             area ? "shown, its first tile not drawn" : "not shown");
                return 1;
            }
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (run > 0) reopen.push_back(ms);  // the first is still warming caches
        if (run == 1) {
            // What one opening asks of the server, its thumbnails included.
            (void)settled();
            perOpening = halterby::bench::readXcbCounts(countFile) - countsBefore;
        }
    }
    const Resident open = settled();
    if (!close()) {
        std::fprintf(stderr, "Escape did not close the picker\n");
        return 1;
    }
    const Resident after = settled();
    ::kill(halterby, SIGTERM);
    ::waitpid(halterby, nullptr, 0);
    std::sort(reopen.begin(), reopen.end());
    std::printf("window picker, hotkey to first drawn frame, %d windows open, %d openings:\n",
                options.windows, options.runs);
    std::printf("  first opening (builds the window): %.1f ms\n", firstOpening);
    std::printf("  median %.1f ms, fastest %.1f ms, slowest %.1f ms (target: median at most 150 ms)\n",
                median(reopen), reopen.front(), reopen.back());
    std::printf(
        "  memory (RSS): %.1f MB before the first opening, %.1f MB open with its thumbnails, %.1f MB after "
        "closing (targets with 200 windows: open at most 60 MB, closed back within 5 MB)\n",
        double(closed.total) / 1024, double(open.total) / 1024, double(after.total) / 1024);
    std::printf(
        "  of it the program's own (heap, shared memory; the rest are pages of libraries and fonts): "
        "%.1f MB before, %.1f MB open, %.1f MB after closing\n",
        double(closed.own) / 1024, double(open.own) / 1024, double(after.own) / 1024);
    if (isCounting && options.runs > 1) {
        std::printf("  one opening asks the X server: %llu requests, %llu replies, %llu round trips\n",
                    static_cast<unsigned long long>(perOpening.requests),
                    static_cast<unsigned long long>(perOpening.replies),
                    static_cast<unsigned long long>(perOpening.roundTrips));
    }
    std::printf("  reproduce: build/bench/bench_picker_latency --windows %d --runs %d\n", options.windows,
                options.runs);
    return 0;
}
