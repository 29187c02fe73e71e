// The window picker on the simulated desktop: what it lists and shows, the search, the
// thumbnails it asks for, and what a click on a tile does.

#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPixmapCache>
#include <QPushButton>
#include <QTest>

#include "tests/support/CaseName.h"
#include "tests/ui/UiFixture.h"
#include "ui/PermissionHelp.h"
#include "ui/PermissionHelpDialog.h"
#include "ui/UserInterface.h"
#include "ui/WindowPickerView.h"
#include "ui/WindowTileDelegate.h"
#include "ui/WindowTiles.h"

namespace halterby::ui::test {
namespace {

// Leaves the id, the bounds and the rest at their defaults; a test that needs one of them sets it
// on the result.
WindowInfo windowNamed(std::string appName, std::string title, std::int64_t layer = 0) {
    WindowInfo w;
    w.appName = std::move(appName);
    w.title = std::move(title);
    w.layer = layer;
    return w;
}

// ---- the tiles as values --------------------------------------------------------------------

struct SearchCase {
    std::string name;
    std::string query;
    // Titles serve to identify the windows here, since windowNamed() gives them no ids. They are
    // all different for that reason.
    std::vector<std::string> titles;  // of the windows left, in order
};

class WindowSearchTest : public testing::TestWithParam<SearchCase> {};

TEST_P(WindowSearchTest, LeavesWindowsWhoseNameOrTitleHoldsTheQuery) {
    // "Editor" is the application name of the first window and part of the title of the third, so
    // one query can check both fields. The last window has letters outside ASCII in both.
    const std::vector<WindowInfo> windows{
        windowNamed("Editor", "notes.txt"), windowNamed("Terminal", "build log"),
        windowNamed("Browser", "Editor docs"), windowNamed("Übersicht", "Grüße")};
    std::vector<std::string> titles;
    for (const WindowInfo& w : filterWindows(windows, GetParam().query)) titles.push_back(w.title);
    EXPECT_EQ(titles, GetParam().titles);
}

// The query "editor" finds the first window by its application name and the third by its title
// "Editor docs", in list order. A single space is not trimmed away: it matches "build log" and
// "Editor docs". "ÜBER" finds the application "Übersicht", whose title is "Grüße", so folding case
// must work beyond ASCII.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowSearchTest,
    testing::Values(SearchCase{"emptyShowsAll", "", {"notes.txt", "build log", "Editor docs", "Grüße"}},
                    SearchCase{"capitalsFindLowerCase", "TERM", {"build log"}},
                    SearchCase{"nameOrTitleInListOrder", "editor", {"notes.txt", "Editor docs"}},
                    SearchCase{"aSpaceIsSearchedFor", " ", {"build log", "Editor docs"}},
                    SearchCase{"beyondAscii", "ÜBER", {"Grüße"}}, SearchCase{"nothingMatches", "zzz", {}}),
    CaseName{});

// Without a title the tile shows a substitute, but the tooltip keeps the empty title and ends
// after the dash. Sizes are cut to whole points, not rounded: 800.9 gives 800.
TEST(WindowTiles, TextsOfATile) {
    WindowInfo w = windowNamed("Editor", "");
    w.bounds = {0, 0, 800.9, 600.2};
    EXPECT_EQ(tileTitle(w), "Untitled window");
    EXPECT_EQ(tileToolTip(w), "Editor \u2014 ");
    EXPECT_EQ(tileSize(w), "800\u00D7600");
    w.title = "notes.txt";
    EXPECT_EQ(tileTitle(w), "notes.txt");
    EXPECT_EQ(tileToolTip(w), "Editor \u2014 notes.txt");
}

// Tests both sides of the limit: 99 has no badge and 100 has one.
TEST(WindowTiles, TheFullscreenBadgeStartsAtLayer100) {
    EXPECT_FALSE(showsFullscreenBadge(windowNamed("Game", "", 99)));
    EXPECT_TRUE(showsFullscreenBadge(windowNamed("Game", "", 100)));
    EXPECT_EQ(fullscreenBadgeToolTip(windowNamed("Game", "", 100)),
              "This window is at a fullscreen-game layer (100)");
}

struct ColumnsCase {
    std::string name;
    int width;
    // The expected number of columns, the width of a tile and the left margin, in that order.
    TileColumns columns;
};

class TileColumnsTest : public testing::TestWithParam<ColumnsCase> {};

// Inset 16 each side, tiles 200 to 260 wide and 14 apart, centred.
TEST_P(TileColumnsTest, FitAsManyAsTheWidthHolds) {
    EXPECT_EQ(tileColumns(GetParam().width), GetParam().columns);
}

// A width of 446 less the two insets leaves 414, which is exactly two tiles of 200 and one gap of
// 14. At 640 the two tiles could be 297 wide but stop at 260, so the row takes 534 and the
// remaining 106 is split into margins of 53. At 700 three tiles share 668 less two gaps, or 640,
// which gives 213 each. A width of 100 still gets one tile of 200.
INSTANTIATE_TEST_SUITE_P(Cases, TileColumnsTest,
                         testing::Values(ColumnsCase{"narrowerThanOneTile", 100, {1, 200, 16}},
                                         ColumnsCase{"oneWideTile", 400, {1, 260, 70}},
                                         ColumnsCase{"exactlyTwoNarrowTiles", 446, {2, 200, 16}},
                                         ColumnsCase{"twoTilesGrowToTheMost", 640, {2, 260, 53}},
                                         ColumnsCase{"threeTiles", 700, {3, 213, 16}}),
                         CaseName{});

struct ThumbnailSideCase {
    std::string name;
    Rect bounds;
    double devicePixelRatio;
    // The length of the thumbnail's longer side.
    double side;
};

class ThumbnailSideTest : public testing::TestWithParam<ThumbnailSideCase> {};

// As large as the widest tile draws the window (236 × 118 points), never larger than asked
// for at most, and never enlarged.
TEST_P(ThumbnailSideTest, IsWhatTheWidestTileDraws) {
    EXPECT_EQ(thumbnailSideFor(GetParam().bounds, GetParam().devicePixelRatio), GetParam().side);
}

// For 1600 by 1000 the height limits the scale: 118 / 1000 is 0.118, and 1600 times that is 188.8,
// expected as 189. For 3000 by 120 the width limits it, so the side is 236. At double density the
// first window would need about 378 but stops at 320. A window of 100 by 50 fits already and keeps
// its 100, and one without area gives 1 and not 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ThumbnailSideTest,
    testing::Values(ThumbnailSideCase{"wideWindowByTheRoomsHeight", {0, 0, 1600, 1000}, 1, 189},
                    ThumbnailSideCase{"tallWindow", {0, 0, 600, 1200}, 1, 118},
                    ThumbnailSideCase{"veryWideWindowByTheRoomsWidth", {0, 0, 3000, 120}, 1, 236},
                    ThumbnailSideCase{"smallWindowNotEnlarged", {0, 0, 100, 50}, 1, 100},
                    ThumbnailSideCase{"doubleDensityUpToTheMost", {0, 0, 1600, 1000}, 2, 320},
                    ThumbnailSideCase{"noArea", {0, 0, 0, 0}, 1, 1}),
    CaseName{});

// ---- the window -----------------------------------------------------------------------------

class WindowPickerTest : public UiFixture {
public:
    // These ids are public because the list of key cases below names them from outside the class.
    static constexpr std::uint32_t kTerminal = 12;
    static constexpr std::uint32_t kHidden = 13;

protected:
    // Belongs to the derived class, so it is destroyed before the context and the app it was built
    // on.
    std::unique_ptr<UserInterface> face;

    // The base opens the editor first, which makes the rows 0 for the editor, 1 for the Terminal
    // and 2 for the Player. The Player is off screen and is left out of windowCapture.onScreen, so
    // its thumbnail request fails while the other two succeed.
    void SetUp() override {
        UiFixture::SetUp();
        desktop.openWindow({kTerminal, "Terminal", "build log", {1000, 200, 640, 400}, 200, true},
                           "org.example.Term");
        desktop.openWindow({kHidden, "Player", "", {0, 0, 1920, 1080}, 300, false}, "org.example.Player");
        desktop.windowCapture.onScreen = {{kEditor, kEditorBounds}, {kTerminal, {1000, 200, 640, 400}}};
    }

    // Permissions are set before launch() bootstraps the app. settle() handles Qt's events only;
    // the simulated queue is not run after the picker opens, so the thumbnail requests are still
    // unanswered when this returns.
    void open(bool screenRecording = true) {
        desktop.permissions.screenCapture = screenRecording;
        desktop.windowCapture.permitted = screenRecording;
        launch();
        face = std::make_unique<UserInterface>(*context);
        face->openWindowPicker();
        settle();
    }

    // Valid only after open(), which creates both the interface and the picker.
    [[nodiscard]] WindowPickerView& picker() const { return *face->windowPicker(); }

    // Reads the picker's filtered list, in order; tests that care about the grid itself ask its
    // model for the row count.
    [[nodiscard]] std::vector<std::uint32_t> shown() const {
        std::vector<std::uint32_t> ids;
        for (const WindowInfo& w : picker().filtered()) ids.push_back(w.id);
        return ids;
    }

    // Row counts within the tiles now listed, so it shifts when the list is filtered or read
    // again. The cell's rectangle is narrowed to the tile itself and the offset counts from the
    // tile's top left corner, in viewport coordinates.
    void clickTile(std::size_t row, QPoint offset = {30, 30}) {
        QListView* grid = picker().grid();
        const QRect tile = WindowTileDelegate::tileRect(grid->visualRect(grid->model()->index(int(row), 0)));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, tile.topLeft() + offset);
    }
};

TEST_F(WindowPickerTest, ListsTheWindowsAndIsBuiltOnceAndKept) {
    open();
    WindowPickerView* first = face->windowPicker();
    EXPECT_EQ(first->windowTitle(), "Pick a window");
    EXPECT_EQ(first->size(), QSize(720, 520));
    EXPECT_EQ(first->minimumSize(), QSize(640, 480));
    EXPECT_TRUE(first->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(shown(), (std::vector<std::uint32_t>{kEditor, kTerminal, kHidden}));
    EXPECT_EQ(picker().grid()->model()->rowCount(), 3);

    // Closing must only hide the window: the pointer taken above is compared and used again after
    // the reopening.
    first->close();
    face->openWindowPicker();
    EXPECT_EQ(face->windowPicker(), first) << "the same window comes back";
    EXPECT_TRUE(first->isVisible());
    face->openWindowPicker();
    EXPECT_EQ(face->windowPicker(), first) << "opening it while open brings the same one forward";
}

TEST_F(WindowPickerTest, TheSearchNarrowsTheGrid) {
    // The query is changed in three ways, by typed keys, by setText() and by clear(), and the list
    // must follow each of them.
    open();
    QTest::keyClicks(picker().searchField(), "TERM");
    EXPECT_EQ(shown(), (std::vector<std::uint32_t>{kTerminal}));
    picker().searchField()->setText("nothing like it");
    EXPECT_EQ(picker().grid()->model()->rowCount(), 0);
    picker().searchField()->clear();
    EXPECT_EQ(shown().size(), 3U);
}

TEST_F(WindowPickerTest, AClickOnATileLocksToItsWindowAndClosesThePicker) {
    open();
    ASSERT_FALSE(app->isArmed.get());
    // Row 1 is the Terminal, which is not the application in front, so the selection below can
    // only come from the click.
    clickTile(1);
    EXPECT_EQ(app->currentTarget().mode, ConfinementMode::window);
    ASSERT_TRUE(app->currentTarget().windowSelection);
    EXPECT_EQ(app->currentTarget().windowSelection->appName, "Terminal");
    EXPECT_EQ(app->currentTarget().windowSelection->windowTitle, "build log");
    EXPECT_EQ(app->trackedWindowID.get(), kTerminal);
    EXPECT_TRUE(app->isArmed.get());
    EXPECT_FALSE(picker().isVisible());
}

TEST_F(WindowPickerTest, AnOffScreenWindowCanBePickedToo) {
    open();
    clickTile(2, {100, 150});  // on the text below the preview
    EXPECT_EQ(app->trackedWindowID.get(), kHidden);
    EXPECT_TRUE(app->isArmed.get());
}

TEST_F(WindowPickerTest, AWindowGoneSinceTheListingChangesNothing) {
    open();
    const ConfinementTarget before = app->currentTarget();
    // The picker is not told to refresh, so its row 1 still stands for the closed Terminal when
    // the click lands. The click itself must discover that the window is gone, and read the list
    // again.
    desktop.closeWindow(kTerminal);
    clickTile(1);
    EXPECT_EQ(app->currentTarget(), before);
    EXPECT_FALSE(app->isArmed.get());
    EXPECT_TRUE(picker().isVisible());
    EXPECT_EQ(shown(), (std::vector<std::uint32_t>{kEditor, kHidden})) << "the list was read again";
}

TEST_F(WindowPickerTest, ThumbnailsAreAskedForOnEveryShowingAndRefresh) {
    open();
    EXPECT_EQ(desktop.windowCapture.listings, 3) << "one request per listed window";
    EXPECT_EQ(picker().thumbVersion(), 0);
    // Answers the three requests. Two pictures arrive and the Player's fails, hence a version of 3
    // but a cache of 2.
    desktop.queue.runPending();
    EXPECT_EQ(picker().thumbVersion(), 3) << "every completion counts, the failed one too";
    EXPECT_EQ(app->thumbnailService.cache().size(), 2U);

    picker().findChild<QPushButton*>("refresh")->click();
    EXPECT_TRUE(app->thumbnailService.cache().empty()) << "Refresh empties the cache";
    // Another three requests on top of the first three, although the earlier ones were all
    // answered.
    EXPECT_EQ(desktop.windowCapture.listings, 6);
    desktop.queue.runPending();
    EXPECT_EQ(picker().thumbVersion(), 6);
}

// Hundreds of thumbnails are held only while the picker shows them; the next showing asks for
// every one afresh anyway.
TEST_F(WindowPickerTest, ClosingLetsGoOfTheThumbnails) {
    // Pending requests are answered before the close, so that there are pictures to let go of.
    open();
    desktop.queue.runPending();
    ASSERT_EQ(app->thumbnailService.cache().size(), 2U);
    (void)picker().grid()->viewport()->grab();  // the tiles finish their pictures for drawing
    picker().close();
    EXPECT_TRUE(app->thumbnailService.cache().empty());
    const auto* tiles = qobject_cast<WindowTileDelegate*>(picker().grid()->itemDelegate());
    ASSERT_NE(tiles, nullptr);
    EXPECT_EQ(tiles->picturesKept(), 0U) << "the finished pictures go with the thumbnails";

    face->openWindowPicker();
    settle();
    // Closed before the queue runs, so the three answers of this second showing come in while the
    // picker is hidden. They raise the version from 3 to 6 but must not fill the cache.
    picker().close();
    desktop.queue.runPending();
    EXPECT_TRUE(app->thumbnailService.cache().empty()) << "pictures that come in after closing are not kept";
    EXPECT_EQ(picker().thumbVersion(), 6) << "every completion still counts";
}

// A closed picker keeps its widgets but not what drawing them made: its X window (with the
// window-sized backing store), the tiles' pixmaps and Qt's pixmap cache. Showing it again
// makes them again.
TEST_F(WindowPickerTest, ClosingPutsAwayWhatOnlyDrawingMade) {
    open();
    desktop.queue.runPending();
    (void)picker().grid()->viewport()->grab();
    // The delegate stays alive across the close, since the picker keeps its widgets; the same
    // pointer is therefore read before, after and on the second showing.
    const auto* tiles = qobject_cast<WindowTileDelegate*>(picker().grid()->itemDelegate());
    ASSERT_NE(tiles, nullptr);
    // Without this the zero expected after the close would prove nothing, as there might have been
    // no pieces to begin with.
    ASSERT_GT(tiles->piecesKept(), 0U);
    ASSERT_NE(picker().windowHandle(), nullptr);
    QPixmap piece(8, 8);
    piece.fill(Qt::red);
    // An entry of the test's own. If it can no longer be found after the close, the whole cache
    // was cleared and not merely the picker's part.
    const QPixmapCache::Key key = QPixmapCache::insert(piece);

    picker().close();
    settle();
    EXPECT_EQ(picker().windowHandle(), nullptr) << "the X window and its backing store are kept";
    EXPECT_EQ(tiles->piecesKept(), 0U) << "the cards, icons and spinner turns are kept";
    QPixmap found;
    EXPECT_FALSE(QPixmapCache::find(key, &found)) << "Qt's pixmap cache is kept";

    face->openWindowPicker();
    settle();
    ASSERT_TRUE(picker().isVisible());
    EXPECT_NE(picker().windowHandle(), nullptr);
    EXPECT_EQ(shown(), (std::vector<std::uint32_t>{kEditor, kTerminal, kHidden}));
    // Answers the requests of the second showing, so the saved image has the thumbnails and not
    // just the waiting state.
    desktop.queue.runPending();
    const QImage drawn = picker().grab().toImage();
    (void)QDir().mkpath(QStringLiteral(HALTERBY_ARTEFACT_DIR));
    EXPECT_TRUE(drawn.save(QStringLiteral(HALTERBY_ARTEFACT_DIR "/ui-window-picker-shown-again.png")));
    EXPECT_GT(tiles->piecesKept(), 0U) << "the tiles are drawn again";
}

// Tiles keep each picture finished for drawing; a new picture of the window replaces it.
TEST_F(WindowPickerTest, ATileDrawsTheNewestPictureOfItsWindow) {
    open();
    const auto previewCentre = [&] {
        QListView* grid = picker().grid();
        const QRect tile = WindowTileDelegate::tileRect(grid->visualRect(grid->model()->index(0, 0)));
        // The preview begins 6 below the tile's top, and half its height further down is its
        // middle, where the thumbnail's colour is to be read.
        return QPoint(tile.center().x(), tile.y() + 6 + tiles::previewHeight / 2);
    };
    // Grabs the viewport anew at each call, which makes the tiles paint again and so shows whether
    // an old finished picture is still used.
    const auto drawn = [&] { return picker().grid()->viewport()->grab().toImage().pixel(previewCentre()); };
    desktop.queue.runPending();
    settle();
    // Passing the value through QColor makes it opaque, so it can be compared with the pixel of
    // the grabbed image.
    EXPECT_EQ(drawn(), QColor::fromRgb(desktop.windowCapture.pixelFor(kEditor)).rgb());

    desktop.windowCapture.generation = 0x00C00000;  // the window now shows red
    // Refresh asks for new thumbnails; the queue must then run before the new picture reaches the
    // tile.
    picker().findChild<QPushButton*>("refresh")->click();
    desktop.queue.runPending();
    settle();
    EXPECT_EQ(drawn(), QColor::fromRgb(desktop.windowCapture.pixelFor(kEditor)).rgb());
}

TEST_F(WindowPickerTest, WithoutScreenRecordingTheBannerShowsAndRequestsStillGo) {
    // open(false) withholds the permission and makes captures fail too. The three requests are
    // still made and answered, which raises the version to 3 while the cache stays empty.
    open(false);
    auto* banner = picker().findChild<QWidget*>("screenRecordingBanner");
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisible());
    const auto texts = banner->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QLabel* l) {
        return l->text() == "Screen Recording isn't granted \u2014 showing app icons instead of thumbnails.";
    }));
    EXPECT_EQ(desktop.windowCapture.listings, 3);
    desktop.queue.runPending();
    EXPECT_TRUE(app->thumbnailService.cache().empty());
    EXPECT_EQ(picker().thumbVersion(), 3);

    // There is no settings pane to open on Linux: the button explains what the session lacks.
    banner->findChild<QPushButton*>("howToEnable")->click();
    // The dialog is looked for below the picker, so it has to be created as the picker's child.
    auto* help = picker().findChild<PermissionHelpDialog*>();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->findChild<QLabel*>("headline")->text().toStdString(),
              screenRecordingHelp(false).headline);
    help->close();
}

// ---- by keyboard ----------------------------------------------------------------------------

struct PickKeyCase {
    const char* name;
    std::vector<Qt::Key> moves;  // pressed on the grid after Tab has taken the keyboard there
    Qt::Key pick;
    // The id of the window that must be tracked after the pick key.
    std::uint32_t picked;
};

class WindowPickerKeys : public WindowPickerTest, public testing::WithParamInterface<PickKeyCase> {};

TEST_P(WindowPickerKeys, ArrowsMoveTheMarkedTileAndEnterOrSpacePicksIt) {
    open();
    // With two columns, rows 0 and 1 are side by side and row 2 is below row 0. Right therefore
    // leads to the Terminal and Down to the Player; with three columns Down would have no tile to
    // go to.
    picker().resize(640, 520);  // two tiles a row
    settle();
    // Focus is only given to widgets of the active window, so the checks of hasFocus() below
    // depend on waiting for this.
    picker().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&picker()));
    ASSERT_TRUE(picker().searchField()->hasFocus()) << "the search has the keyboard on opening";
    QTest::keyClick(picker().searchField(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), picker().findChild<QPushButton*>("refresh"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QListView* grid = picker().grid();
    ASSERT_TRUE(grid->hasFocus()) << "Tab goes from the search past Refresh to the tiles";
    EXPECT_EQ(grid->currentIndex().row(), 0) << "the keyboard lands on the first tile";
    for (const Qt::Key key : GetParam().moves) QTest::keyClick(grid, key);
    // Moving the mark must not pick anything yet; only the pick key may arm the app.
    EXPECT_FALSE(app->isArmed.get());
    QTest::keyClick(grid, GetParam().pick);
    EXPECT_EQ(app->trackedWindowID.get(), GetParam().picked);
    EXPECT_TRUE(app->isArmed.get());
    EXPECT_FALSE(picker().isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, WindowPickerKeys,
    testing::Values(PickKeyCase{"ReturnOnTheFirst", {}, Qt::Key_Return, kEditor},
                    PickKeyCase{
                        "RightThenEnter", {Qt::Key_Right}, Qt::Key_Enter, WindowPickerTest::kTerminal},
                    PickKeyCase{"DownThenSpace", {Qt::Key_Down}, Qt::Key_Space, WindowPickerTest::kHidden},
                    PickKeyCase{"RightLeftThenSpace", {Qt::Key_Right, Qt::Key_Left}, Qt::Key_Space, kEditor}),
    CaseName{});

TEST_F(WindowPickerTest, TheTileTheKeyboardIsOnIsRingedInTheAccentColour) {
    open();
    picker().resize(720, 520);
    picker().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&picker()));
    QListView* grid = picker().grid();
    // Reads one pixel in the middle of the tile's top edge, one point below the rim, where the
    // ring is drawn. Every call grabs the viewport again, so it sees the mark where it is now.
    const auto ringPixel = [&](int row) {
        const QRect tile = WindowTileDelegate::tileRect(grid->visualRect(grid->model()->index(row, 0)));
        return grid->viewport()->grab().toImage().pixelColor(tile.center().x(), tile.top() + 1);
    };
    // Taken before the grid has the keyboard, as proof that the spot does not have the accent
    // colour anyway.
    const QColor unmarked = ringPixel(0);
    grid->setFocus(Qt::TabFocusReason);
    settle();
    const QColor accent = QApplication::palette().color(QPalette::Highlight);
    const auto near = [](const QColor& a, const QColor& b) {
        // Adds up the differences of the three channels: (61, 126, 240) against (70, 130, 230)
        // gives 9 + 4 + 10 = 23, which counts as near.
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <
               60;
    };
    EXPECT_TRUE(near(ringPixel(0), accent)) << "the first tile is marked once the grid has the keyboard";
    EXPECT_FALSE(near(unmarked, accent));
    QTest::keyClick(grid, Qt::Key_Right);
    settle();
    EXPECT_TRUE(near(ringPixel(1), accent)) << "the mark moves with the arrow";
    EXPECT_FALSE(near(ringPixel(0), accent));
}

TEST_F(WindowPickerTest, EnterInTheSearchPicksTheFirstMatchAndDownGoesToTheTiles) {
    open();
    picker().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&picker()));
    QLineEdit* search = picker().searchField();
    QTest::keyClicks(search, "zzz");
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_TRUE(picker().isVisible()) << "nothing matches: nothing is picked";
    EXPECT_FALSE(app->isArmed.get());

    // The tiles must be back before Down is pressed, because "zzz" left the grid empty.
    search->clear();
    QTest::keyClick(search, Qt::Key_Down);
    EXPECT_TRUE(picker().grid()->hasFocus()) << "Down from the search reaches the tiles";
    QTest::keyClick(picker().grid(), Qt::Key_Up);
    EXPECT_TRUE(search->hasFocus()) << "and Up from the first row comes back";

    // The letters add up to the query "rm", which is in "Terminal" but in none of the other names
    // or titles. Return then picks the first match, not a tile marked earlier.
    QTest::keyClicks(search, "r");  // Editor, Terminal and Player all hold an r; the first wins
    QTest::keyClicks(search, "m");  // only the Terminal is left
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_EQ(app->trackedWindowID.get(), kTerminal);
    EXPECT_TRUE(app->isArmed.get());
    EXPECT_FALSE(picker().isVisible());
}

struct EscapeCase {
    const char* name;
    // False sends Escape to the search field, true to the grid, as either may have the keyboard.
    bool fromGrid;
};
class WindowPickerEscape : public WindowPickerTest, public testing::WithParamInterface<EscapeCase> {};

TEST_P(WindowPickerEscape, EscapeClosesWithoutPicking) {
    open();
    picker().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&picker()));
    QWidget* from = picker().searchField();
    if (GetParam().fromGrid) {
        // The grid is given the focus before the key is sent, as it would have it in use.
        picker().grid()->setFocus(Qt::TabFocusReason);
        from = picker().grid();
    }
    QTest::keyClick(from, Qt::Key_Escape);
    EXPECT_FALSE(picker().isVisible());
    EXPECT_FALSE(app->isArmed.get());
}

INSTANTIATE_TEST_SUITE_P(From, WindowPickerEscape,
                         testing::Values(EscapeCase{"TheSearch", false}, EscapeCase{"TheTiles", true}),
                         CaseName{});

TEST_F(WindowPickerTest, WithScreenRecordingThereIsNoBanner) {
    open(true);
    // The banner exists even when the permission is granted, so its visibility is checked and not
    // its presence.
    EXPECT_FALSE(picker().findChild<QWidget*>("screenRecordingBanner")->isVisible());
}

}  // namespace
}  // namespace halterby::ui::test
