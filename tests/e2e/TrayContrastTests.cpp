// Halterby's tray pictures in real tray hosts, on light and dark panels, at 1× and 2×: every
// state's picture, drawn for either desktop appearance, must read on any panel colour, since a
// panel's colour follows its own theme, not the application's. The hosts are trayer (an XEmbed
// system tray) and xfce4-panel's status tray (a StatusNotifierItem host). Each picture is
// measured from the screen and kept, enlarged, in the test-artefacts directory.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <vector>

#include "tests/e2e/EndToEnd.h"

namespace halterby::e2e {
namespace {

// The choice decides which start method the test calls and how wide the captured strip is.
// Everything after the start is the same for both hosts.
enum class Host { trayer, xfcePanel };

// One row of the test table. The panel colour is what the host is asked for; the measurements use
// the colour it really draws, which the test reads back from the screen. The name ends up in the
// picture's file name and, with its dashes replaced, in the test's name.
struct ContrastCase {
    const char* name;
    Host host;
    std::uint32_t panel;  // 0xRRGGBB
    int scale;            // 1, or 2 for Xft.dpi 192
};

// Undoes the sRGB transfer curve for one channel of 0 to 255, giving linear light from 0 to 1.
// Dark channels take the straight part of the curve. 0x35 is 53, so c is 0.208 and the result is
// about 0.036.
double linear(std::uint32_t channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(std::uint32_t rgb) {
    return 0.2126 * linear((rgb >> 16) & 0xFF) + 0.7152 * linear((rgb >> 8) & 0xFF) +
           0.0722 * linear(rgb & 0xFF);
}

/// The WCAG contrast ratio of two colours, 1 to 21.
double contrast(std::uint32_t a, std::uint32_t b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // The larger luminance goes on top, so the order of the arguments does not matter, and the
    // 0.05 keeps black from dividing by zero. White on black gives 1.05 / 0.05 = 21; white on
    // 0xDCDCDC gives only 1.05 / 0.766, about 1.37.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

/// What was measured of one picture on the panel.
struct Reading {
    bool found = false;
    Rect box;           // the picture's bounding box in the strip
    double figure = 0;  // the contrast that a tenth of the box's pixels reach against the panel
};

/// Finds the picture in a strip of the panel (everything that differs from the panel colour)
/// and reads how strongly its most distinct tenth stands out: a glyph whose pixels all melt
/// into the panel scores about 1, one with a clear outline well above 3.
Reading measure(const std::vector<std::uint32_t>& strip, int width, int height, std::uint32_t panel) {
    Reading r;
    // The bounds start inside out, so the first differing pixel sets all four. If there is none,
    // right stays at -1, which is how an empty panel is told below.
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Pixels within 1.15:1 of the panel count as panel. The test is on luminance alone, so
            // a pixel of another hue but nearly the same luminance does not widen the box.
            if (contrast(strip[static_cast<std::size_t>(y * width + x)], panel) < 1.15) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return r;
    r.found = true;
    // Both edges are inclusive, hence the + 1: columns 4 to 25 make a width of 22.
    r.box = {double(left), double(top), double(right - left + 1), double(bottom - top + 1)};
    // Every pixel of the box is rated, the panel showing through the picture included, so the
    // tenth is a share of the box's area and not of the inked pixels.
    std::vector<double> ratios;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x)
            ratios.push_back(contrast(strip[static_cast<std::size_t>(y * width + x)], panel));
    }
    // In a 22 by 22 box this is 484 / 10 = 48, so the figure is the 49th highest ratio and at
    // least 49 pixels reach it. A box of fewer than ten pixels gives 0, the highest ratio. The box
    // holds at least one pixel here, so the index is always valid.
    const std::size_t tenth = ratios.size() / 10;
    // Sorting in descending order puts the strongest ratios first; only the element at this
    // position has to be in its final place.
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(tenth), ratios.end(),
                     std::greater<>());
    r.figure = ratios[tenth];
    return r;
}

class TrayContrast : public testing::TestWithParam<ContrastCase> {
protected:
    std::unique_ptr<XSession> session;
    // The write end of a pipe to the probe's standard input, null until the test body opens it.
    FILE* probe = nullptr;
    std::filesystem::path artefacts = HALTERBY_ARTEFACT_DIR;

    // The bus address is cleared for each case because an xfce case leaves its own in the
    // environment of this process, where the next case's programs would inherit it.
    void SetUp() override {
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        XSession::StartError error;
        session = XSession::start({"640x200x24"}, error);
        if (!session) {
            // Both macros return from SetUp, so the null session is not used below, and the test
            // body does not run after either.
            if (error.isXvfbUnavailable) GTEST_SKIP() << "no Xvfb: " << error.message;
            FAIL() << error.message;
        }
        session->exportEnvironment();
        if (GetParam().scale == 2) {
            const std::string resources = "Xft.dpi:\t192\n";
            // The resources go on the root window, where X clients look for them, before any host
            // or probe starts. The 8 is the bits per element, so the length is counted in bytes.
            xcb_change_property(session->connection(), XCB_PROP_MODE_REPLACE, session->root(),
                                XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
                                static_cast<std::uint32_t>(resources.size()), resources.data());
            // XCB buffers requests; unsent, the property could still be absent when the first
            // client reads it.
            session->flush();
        }
    }

    // This runs after a skipped or failed SetUp too, hence the null check. pclose closes the pipe
    // and then waits for the process, so the probe has to end when its input does, or the teardown
    // hangs.
    void TearDown() override {
        if (probe != nullptr) ::pclose(probe);
    }

    // The height in screen pixels, 32 or 64. trayer is given this number itself, while xfce4-panel
    // is configured for 32 in both cases and doubled by GDK_SCALE.
    [[nodiscard]] int panelHeight() const { return 32 * GetParam().scale; }
    /// trayer stays as wide as asked; xfce4-panel spans the screen.
    [[nodiscard]] int panelWidth() const { return GetParam().host == Host::trayer ? 200 : 640; }

    void startTrayer() {
        char tint[16];
        std::snprintf(tint, sizeof tint, "0x%06X", GetParam().panel);
        // Fully tinted pseudo-transparency paints the panel in exactly that colour.
        session->spawn({"trayer",
                        "--edge",
                        "top",
                        "--align",
                        "left",
                        "--widthtype",
                        "pixel",
                        "--width",
                        "200",
                        "--heighttype",
                        "pixel",
                        "--height",
                        std::to_string(panelHeight()),
                        "--SetDockType",
                        "true",
                        "--transparent",
                        "true",
                        "--alpha",
                        "0",
                        "--tint",
                        tint});
        // A system tray announces itself by owning this selection, whose last digit is the screen
        // number.
        const xcb_atom_t tray = session->atom("_NET_SYSTEM_TRAY_S0");
        ASSERT_TRUE(waitFor(
            [&] {
                // The reply is allocated by XCB and is null on an error, so each poll checks it
                // and then frees it.
                auto* reply = xcb_get_selection_owner_reply(
                    session->connection(), xcb_get_selection_owner(session->connection(), tray), nullptr);
                const bool owned = reply != nullptr && reply->owner != XCB_NONE;
                std::free(reply);
                return owned;
            },
            10s))
            << "trayer did not take the system tray (scripts/install-deps installs it)";
    }

    /// xfce4-panel along the top with only its status tray, on a session bus of its own from
    /// which its settings daemon starts with the configuration written here.
    void startXfcePanel() {
        // The file has to be in place before the panel starts, as its settings are read from it
        // then.
        const auto channel = session->tempDir() / "config" / "xfce4" / "xfconf" / "xfce-perchannel-xml";
        std::filesystem::create_directories(channel);
        // Takes one channel out of the panel colour as a fraction of 1, the form background-rgba
        // has: 0x353535 gives 53 / 255 = 0.207843 for each shift.
        const auto component = [&](int shift) { return ((GetParam().panel >> shift) & 0xFF) / 255.0; };
        std::ofstream xml(channel / "xfce4-panel.xml");
        // Six decimals are ample for 8-bit colour: 0.207843 times 255 rounds back to 53.
        xml << std::fixed << std::setprecision(6)
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<channel name=\"xfce4-panel\" version=\"1.0\">\n"
               "<property name=\"configver\" type=\"int\" value=\"2\"/>\n"
               "<property name=\"panels\" type=\"array\"><value type=\"int\" value=\"1\"/>\n"
               "<property name=\"panel-1\" type=\"empty\">\n"
               "<property name=\"position\" type=\"string\" value=\"p=6;x=0;y=0\"/>\n"
               "<property name=\"length\" type=\"uint\" value=\"100\"/>\n"
               "<property name=\"position-locked\" type=\"bool\" value=\"true\"/>\n"
               "<property name=\"size\" type=\"uint\" value=\"32\"/>\n"
               "<property name=\"background-style\" type=\"uint\" value=\"1\"/>\n"
               "<property name=\"background-rgba\" type=\"array\">"
            << "<value type=\"double\" value=\"" << component(16) << "\"/><value type=\"double\" value=\""
            << component(8) << "\"/><value type=\"double\" value=\"" << component(0)
            << "\"/><value type=\"double\" value=\"1\"/></property>\n"
               "<property name=\"plugin-ids\" type=\"array\"><value type=\"int\" value=\"1\"/></property>\n"
               "</property></property>\n"
               "<property name=\"plugins\" type=\"empty\">"
               "<property name=\"plugin-1\" type=\"string\" value=\"systray\"/></property>\n</channel>\n";
        // Closing writes out what the stream still buffers, so the settings daemon cannot find a
        // partial file.
        xml.close();
        const auto bus = session->tempDir() / "panel-bus";
        session->spawn({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + bus.string()});
        // The socket's file appears once the daemon has bound it. The panel and dbus-send need the
        // bus, so neither is started earlier.
        ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(bus); }, 10s)) << "no session bus";
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus.string()).c_str(), 1);
        // The variable is set only around the panel's start, so the probe does not inherit it and
        // has just the Xft.dpi resource to tell it the scale.
        if (GetParam().scale == 2) ::setenv("GDK_SCALE", "2", 1);
        // The option keeps the panel from waiting for a window manager.
        session->spawn({"xfce4-panel", "--disable-wm-check"});
        ::unsetenv("GDK_SCALE");
        ASSERT_TRUE(waitFor(
            [&] {
                // The ping is answered only when something owns the watcher's name, which shows
                // that the status tray is ready to take items. Each attempt gets 2 s within the 20
                // s allowed.
                return session->run(
                    {"dbus-send", "--session", "--print-reply", "--dest=org.kde.StatusNotifierWatcher",
                     "/StatusNotifierWatcher", "org.freedesktop.DBus.Peer.Ping"},
                    2s);
            },
            20s))
            << "xfce4-panel's status tray did not start (scripts/install-deps installs it)";
    }

    // The probe takes one picture per line, such as "locked dark". A pipe is fully buffered, so
    // without the flush the line would stay here and the test would wait for a picture nobody
    // asked for.
    void show(const std::string& picture) {
        std::fputs((picture + "\n").c_str(), probe);
        std::fflush(probe);
    }

    /// Keeps the picture with a margin of panel around it, enlarged so its pixels can be seen
    /// (to the same size at either scale).
    void save(const std::vector<std::uint32_t>& pixels, const std::string& name, const Rect& box) {
        // The margin is clamped to the strip. At 1×, a box 22 wide at x = 4 gives left = 0, not
        // -2, and right = 32.
        const int left = std::max(0, static_cast<int>(box.x) - 6 * GetParam().scale);
        const int right = std::min(panelWidth(), static_cast<int>(box.x + box.width) + 6 * GetParam().scale);
        const auto raw = session->tempDir() / "picture.ppm";
        {
            // The inner block ends the stream's life, so the file is complete before convert reads
            // it.
            std::ofstream out(raw, std::ios::binary);
            out << "P6\n" << right - left << " " << panelHeight() << "\n255\n";
            for (int y = 0; y < panelHeight(); ++y) {
                for (int x = left; x < right; ++x) {
                    const std::uint32_t p = pixels[static_cast<std::size_t>(y * panelWidth() + x)];
                    // Each cast keeps the low byte, so the three writes give red, green and blue,
                    // the order a P6 file has.
                    out.put(static_cast<char>(p >> 16))
                        .put(static_cast<char>(p >> 8))
                        .put(static_cast<char>(p));
                }
            }
        }
        // 800% at 1× and 400% at 2× both make the picture 256 pixels high. A failed save is
        // reported but does not stop the remaining pictures.
        EXPECT_TRUE(session->run({"convert", raw.string(), "-scale",
                                  std::to_string(800 / GetParam().scale) + "%", (artefacts / name).string()}))
            << "could not save " << name;
    }

    // Captures the top left of the root window, child windows included, as one 0xRRGGBB value per
    // pixel, row by row. It comes back empty when the server gives no image, which callers have to
    // allow for.
    std::vector<std::uint32_t> strip() {
        xcb_connection_t* c = session->connection();
        const int width = panelWidth();
        auto* image = xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, session->root(), 0, 0,
                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(panelHeight()), ~0U),
            nullptr);
        std::vector<std::uint32_t> out;
        if (image != nullptr) {
            // At depth 24 the server sends each pixel as 32 bits, so rows have no padding and the
            // data can be copied as one run. It belongs to the reply and has to be copied before
            // that is freed.
            const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
            out.assign(data, data + static_cast<std::size_t>(width * panelHeight()));
            // The top byte carries no colour; cleared, pixels can be compared with == and with the
            // panel colour.
            for (auto& p : out) p &= 0xFFFFFF;
        }
        std::free(image);
        return out;
    }
};

TEST_P(TrayContrast, EveryPictureReadsOnThePanel) {
    const ContrastCase& c = GetParam();
    if (c.host == Host::trayer) {
        startTrayer();
    } else {
        startXfcePanel();
    }
    // An ASSERT inside a start method returns from that method only, so the test has to stop
    // itself here.
    if (HasFatalFailure()) return;
    std::filesystem::create_directories(artefacts);
    // The panel's own colour as drawn, once it is drawn all over and before any icon is in it.
    std::uint32_t panel = 0;
    // A small deviation from the requested colour is accepted, and the colour found becomes the
    // reference for all measurements, so a host's rounding is not taken for part of a picture.
    ASSERT_TRUE(waitFor([&] {
        const auto s = strip();
        if (s.empty()) return false;
        panel = s.back();
        return contrast(panel, c.panel) < 1.05 &&
               std::all_of(s.begin(), s.end(), [&](std::uint32_t p) { return p == panel; });
    })) << "the panel is not drawn in 0x"
        << std::hex << c.panel << " all over; 0x" << panel;

    // The probe starts only now because its icon would break the single-colour check above. It
    // inherits the bus address an xfce case has set, and so finds that panel's watcher.
    probe = ::popen(HALTERBY_TRAY_PROBE, "w");
    ASSERT_NE(probe, nullptr);
    // The last picture's strip. Empty at first, it differs from any real capture.
    std::vector<std::uint32_t> before;
    for (const char* state : {"off", "standby", "locked", "panic-released", "not-permitted"}) {
        for (const char* variant : {"light", "dark"}) {
            const std::string picture = std::string(state) + " " + variant;
            show(picture);
            // The host has drawn the new picture once the strip changed and then held still.
            std::vector<std::uint32_t> now;
            ASSERT_TRUE(waitFor(
                [&] {
                    // Two captures in a row must match, which rules out a half-drawn icon, and
                    // must differ from the previous picture's strip. Successive pictures therefore
                    // have to look different on this panel, or the wait runs out. Requiring a find
                    // also rejects the bare panel while the icon is being replaced.
                    auto first = strip();
                    now = strip();
                    return first == now && now != before &&
                           measure(now, panelWidth(), panelHeight(), panel).found;
                },
                15s))
                << picture << " never showed in the tray";
            before = now;
            const Reading r = measure(now, panelWidth(), panelHeight(), panel);
            char figure[16];
            std::snprintf(figure, sizeof figure, "%.2f", r.figure);
            std::cout << "[ contrast ] " << c.name << " " << picture << ": " << figure << ":1 over "
                      << r.box.width << "x" << r.box.height << " px\n";
            // A weak picture does not end the test, so all ten are measured and saved, the failing
            // ones too. 3:1 is the WCAG minimum for graphics.
            EXPECT_GE(r.figure, 3.0) << picture << " on 0x" << std::hex << panel << " reads at only "
                                     << figure << ":1";
            // This gives names such as tray-trayer-black-1x-off-light.png, distinct as long as the
            // case names are.
            save(now, std::string("tray-") + c.name + "-" + state + "-" + variant + ".png", r.box);
        }
    }
}

// Two hosts, four panel colours and two scales make 16 cases. Black and white are the extremes;
// the two greys lie near them, where a picture's dark or light parts have less contrast to spare.
INSTANTIATE_TEST_SUITE_P(Panels, TrayContrast,
                         testing::Values(ContrastCase{"trayer-black-1x", Host::trayer, 0x000000, 1},
                                         ContrastCase{"trayer-grey35-1x", Host::trayer, 0x353535, 1},
                                         ContrastCase{"trayer-white-1x", Host::trayer, 0xFFFFFF, 1},
                                         ContrastCase{"trayer-greyDC-1x", Host::trayer, 0xDCDCDC, 1},
                                         ContrastCase{"trayer-black-2x", Host::trayer, 0x000000, 2},
                                         ContrastCase{"trayer-grey35-2x", Host::trayer, 0x353535, 2},
                                         ContrastCase{"trayer-white-2x", Host::trayer, 0xFFFFFF, 2},
                                         ContrastCase{"trayer-greyDC-2x", Host::trayer, 0xDCDCDC, 2},
                                         ContrastCase{"xfce-black-1x", Host::xfcePanel, 0x000000, 1},
                                         ContrastCase{"xfce-grey35-1x", Host::xfcePanel, 0x353535, 1},
                                         ContrastCase{"xfce-white-1x", Host::xfcePanel, 0xFFFFFF, 1},
                                         ContrastCase{"xfce-greyDC-1x", Host::xfcePanel, 0xDCDCDC, 1},
                                         ContrastCase{"xfce-black-2x", Host::xfcePanel, 0x000000, 2},
                                         ContrastCase{"xfce-grey35-2x", Host::xfcePanel, 0x353535, 2},
                                         ContrastCase{"xfce-white-2x", Host::xfcePanel, 0xFFFFFF, 2},
                                         ContrastCase{"xfce-greyDC-2x", Host::xfcePanel, 0xDCDCDC, 2}),
                         [](const testing::TestParamInfo<ContrastCase>& row) {
                             // GoogleTest allows only letters, digits and underscores here, so
                             // trayer-black-1x becomes trayer_black_1x. The results must stay
                             // unique within the suite.
                             std::string name = row.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
}  // namespace halterby::e2e
