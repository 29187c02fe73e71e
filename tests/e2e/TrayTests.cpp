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

class TrayEndToEnd : public EndToEnd {
protected:
    void SetUp() override {
        EndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::filesystem::create_directories(artefacts);
        Settings settings = Settings::defaults();
        settings.hasCompletedOnboarding = true;
        writeSettings(settings);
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
    // The picture is taken once the window is painted: more than one colour, the same twice.
    std::vector<std::uint32_t> painted;
    waitFor([&] {
        auto now = pixels(window->area);
        const bool isSettled =
            !now.empty() && now == painted &&
            std::any_of(now.begin(), now.end(), [&](std::uint32_t p) { return p != now.front(); });
        painted = std::move(now);
        return isSettled;
    });
    screenshot(window->area, "main-window-home.png");
}

}  // namespace
}  // namespace halterby::e2e
