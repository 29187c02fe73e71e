// The tray menu as a tray host draws it from the menu Halterby exports over D-Bus: a GTK host
// (dbusmenu-host.py, drawing entries as libdbusmenu-gtk does) in a light and a dark theme. The
// Mode submenu's pictures take the colours of the row they are on, as its labels do: the
// text colour on plain rows, the highlighted text colour on the row under the pointer, the
// faded one on the chosen mode's row. Pictures of each are kept in the test-artefacts
// directory.

#include <spawn.h>

#include <cmath>
#include <cstdio>
#include <map>

#include "tests/e2e/EndToEnd.h"
#include "tests/linux/PrivateBus.h"
#include "tests/sway/support/TrayHostStandIn.h"

namespace halterby::e2e {
namespace {

using swaytest::TrayHostStandIn;

struct ThemeCase {
    const char* name;
    const char* gtkTheme;

    friend void PrintTo(const ThemeCase& c, std::ostream* out) { *out << c.name; }
};

/// One entry of the submenu as the host placed it.
struct Row {
    std::string label;
    bool highlighted = false;
    Rect picture;
    Rect text;
};

class TrayMenuInHost : public EndToEnd, public testing::WithParamInterface<ThemeCase> {
protected:
    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<BusStandIn> hostBus;
    std::unique_ptr<TrayHostStandIn> host;
    // The host's process, with its standard input (it ends when that closes) and output.
    pid_t menuHost = -1;
    int toHost = -1;
    FILE* fromHost = nullptr;

    void SetUp() override {
        EndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Settings settings = Settings::defaults();
        settings.hasCompletedOnboarding = true;
        writeSettings(settings);
        bus = std::make_unique<PrivateBus>();
        ASSERT_FALSE(bus->address().empty()) << "no dbus-daemon";
        hostBus = std::make_unique<BusStandIn>(bus->address());
        ASSERT_TRUE(hostBus->ok());
        host = std::make_unique<TrayHostStandIn>(*hostBus);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
        // The program and the host find the same icon theme, Halterby's icons in it as an
        // installed Halterby has them.
        ::setenv("XDG_DATA_DIRS", HALTERBY_SHARE_DIR ":/usr/share", 1);
    }
    void TearDown() override {
        if (toHost >= 0) ::close(toHost);
        if (fromHost != nullptr) std::fclose(fromHost);
        if (menuHost > 0) ::waitpid(menuHost, nullptr, 0);
        EndToEnd::TearDown();
        host.reset();
        hostBus.reset();
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ::unsetenv("XDG_DATA_DIRS");
    }

    static Rect rectFrom(const std::string& text) {
        Rect r;
        std::sscanf(text.c_str(), "%lf %lf %lf %lf", &r.x, &r.y, &r.width, &r.height);
        return r;
    }

    /// Opens the menu in the host with `entry` highlighted; the submenu's rows as placed.
    std::vector<Row> openInHost(const std::string& item, const std::string& entry, std::string& said) {
        ::setenv("GTK_THEME", GetParam().gtkTheme, 1);
        int input[2];
        int output[2];
        if (::pipe(input) != 0 || ::pipe(output) != 0) return {};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, input[1]);
        posix_spawn_file_actions_addclose(&actions, output[0]);
        std::vector<std::string> args{
            "/usr/bin/python3", HALTERBY_DBUSMENU_HOST, item, "/MenuBar", "Mode", entry};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&menuHost, argv[0], &actions, nullptr, argv.data(), environ) != 0) menuHost = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::unsetenv("GTK_THEME");
        ::close(input[0]);
        ::close(output[1]);
        toHost = input[1];
        fromHost = ::fdopen(output[0], "r");
        std::vector<Row> rows;
        char line[512];
        while (fromHost != nullptr && std::fgets(line, sizeof line, fromHost) != nullptr) {
            std::string text(line);
            if (text.rfind("ready", 0) == 0) break;
            if (text.rfind("row\t", 0) != 0) {
                said += text;
                continue;
            }
            std::vector<std::string> fields;
            std::istringstream in(text);
            for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
            if (fields.size() < 5) continue;
            rows.push_back({fields[1], fields[2] == "1", rectFrom(fields[3]), rectFrom(fields[4])});
        }
        return rows;
    }

    /// The colour in `area` farthest from its most common colour (the row's background).
    std::uint32_t inkOf(const Rect& area, std::uint32_t& background) {
        const auto p = pixels(area);
        std::map<std::uint32_t, std::size_t> counts;
        for (const auto px : p) ++counts[px];
        background = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                         return a.second < b.second;
                     })->first;
        std::uint32_t ink = background;
        int farthest = -1;
        for (const auto px : p) {
            if (const int d = distance(px, background); d > farthest) {
                farthest = d;
                ink = px;
            }
        }
        return ink;
    }

    static int distance(std::uint32_t a, std::uint32_t b) {
        int d = 0;
        for (const int shift : {16, 8, 0})
            d = std::max(d, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
        return d;
    }
};

TEST_P(TrayMenuInHost, ModePicturesTakeTheColoursOfTheirRow) {
    startTray();
    halterby = session->spawn({HALTERBY_BINARY, "--autostart"});
    const auto item = host->waitForItem();
    ASSERT_TRUE(item) << "the icon never registered with the host; "
                      << readAll(session->tempDir() / "children.log");

    std::string said;
    const std::vector<Row> rows = openInHost(*item, "Custom Region", said);
    ASSERT_EQ(rows.size(), 4U) << "the host did not show the Mode submenu: " << said;
    Rect all = rows.front().text;
    for (const Row& row : rows) {
        all.x = std::min(all.x, row.picture.x - 20);
        all.width = std::max(all.width, row.text.x + row.text.width - all.x + 20);
        all.height = row.text.y + row.text.height - all.y + 12;
    }
    all.y -= 12;
    // The highlight is drawn once the host reported; the picture shows it then.
    const auto highlighted =
        std::find_if(rows.begin(), rows.end(), [](const Row& r) { return r.highlighted; });
    ASSERT_NE(highlighted, rows.end());
    std::uint32_t unused = 0;
    const std::uint32_t plainBackground = [&] {
        std::uint32_t b = 0;
        inkOf(rows.front().text, b);
        return b;
    }();
    ASSERT_TRUE(waitFor([&] {
        std::uint32_t b = 0;
        inkOf(highlighted->text, b);
        return distance(b, plainBackground) > 40;
    })) << "the host never highlighted the row";
    screenshot(all, std::string("tray-menu-dbusmenu-") + GetParam().name + ".png");

    for (const Row& row : rows) {
        std::uint32_t rowBackground = 0;
        const std::uint32_t text = inkOf(row.text, rowBackground);
        const std::uint32_t picture = inkOf(row.picture, unused);
        char colours[64];
        std::snprintf(colours, sizeof colours, "picture #%06X, text #%06X on #%06X", picture, text,
                      rowBackground);
        std::cout << "[ colours ] " << GetParam().name << " " << row.label
                  << (row.highlighted ? " (highlighted)" : "") << ": " << colours << "\n";
        EXPECT_LE(distance(picture, text), 48)
            << row.label << (row.highlighted ? " (highlighted): " : ": ") << colours;
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, TrayMenuInHost,
                         testing::Values(ThemeCase{"light", "Adwaita"}, ThemeCase{"dark", "Adwaita:dark"}),
                         [](const testing::TestParamInfo<ThemeCase>& row) {
                             return std::string(row.param.name);
                         });

}  // namespace
}  // namespace halterby::e2e
