/*
 * Checks how windows and applications are read from a real X server: titles, kinds, owners,
 * bounds, stacking, the active window and the notifications of a change in front. Tests act as
 * clients, and at times as the window manager, over the session's own connection, while the list
 * under test answers over a second one. A change therefore reaches the list only after a flush or
 * round trip on the first connection and a settle or wait on the second, an order the tests keep
 * throughout. The table-driven suites share one session per suite; the other tests start one each.
 * Several tests also count the requests the list sends, so that an answer must be cheap as well as
 * right.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "platform/NotificationDispatcher.h"
#include "platform/x11/X11FrontmostApplication.h"
#include "platform/x11/X11WindowList.h"
#include "services/WindowService.h"
#include "tests/support/CaseName.h"
#include "tests/x11/support/ListedDesktop.h"

namespace {

using halterby::Point;
using halterby::Rect;
using halterby::WindowKind;
using halterby::WindowRecord;
using halterby::WindowService;
using halterby::x11::XcbReply;
using halterby::xtest::ListedDesktop;
using halterby::xtest::XSession;

// Builds the stored form of WM_CLASS. The NULs are added as single characters because a NUL inside
// a C string literal would end the conversion to std::string; "gtk" and "Gtk" give 8 bytes, each
// name with its own terminator.
std::string classNames(const char* instance, const char* className) {
    return std::string(instance) + '\0' + className + '\0';
}

// xdotool takes a window as a decimal number on its command line.
std::string xdotoolId(xcb_window_t window) {
    return std::to_string(window);
}

/// Many rows share one session: each row makes its own windows in it.
class SharedDesktop {
public:
    // Starts the session on first use and then hands out the same one. A failed start is
    // remembered through tried_, so later rows get null and the stored reason at once instead of
    // each waiting for another start.
    static ListedDesktop* get() {
        if (!desktop_ && !tried_) {
            tried_ = true;
            XSession::StartError error;
            desktop_ = ListedDesktop::start({}, error);
            skipReason_ = error.message;
            isUnavailable_ = error.isXvfbUnavailable;
        }
        return desktop_.get();
    }
    // Clearing tried_ along with the session lets the next suite start a new one, free of the
    // windows this suite left open. Pointers handed out by get() are dead after this.
    static void release() {
        desktop_.reset();
        tried_ = false;
    }
    static const std::string& reason() { return skipReason_; }
    static bool isUnavailable() { return isUnavailable_; }

private:
    static inline std::unique_ptr<ListedDesktop> desktop_;
    // Tells "not started yet" from "start failed"; both leave desktop_ null.
    static inline bool tried_ = false;
    static inline std::string skipReason_;
    static inline bool isUnavailable_ = false;
};

// Base of the suites that run many rows in one session. Row is the struct of one table; a suite
// derives from this and reads its row with GetParam().
template <typename Row>
class SharedDesktopTest : public testing::TestWithParam<Row> {
protected:
    // Runs once after the last row of a suite, not after each row, which is what lets the rows
    // share the session.
    static void TearDownTestSuite() { SharedDesktop::release(); }
    // A missing Xvfb skips the row, while a session that failed for another reason fails it.
    // Either way SetUp ends early and googletest does not run the test body, so bodies may use
    // desktop without a null check.
    void SetUp() override {
        desktop = SharedDesktop::get();
        if (desktop == nullptr && SharedDesktop::isUnavailable()) {
            GTEST_SKIP() << "Xvfb could not start: " << SharedDesktop::reason();
        }
        ASSERT_NE(desktop, nullptr) << SharedDesktop::reason();
    }
    // Borrowed from SharedDesktop, which owns it; valid until the suite is torn down.
    ListedDesktop* desktop = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Titles: _NET_WM_NAME first, WM_NAME (xterm sets only that) as the fallback, bytes untouched.

struct TitleCase {
    std::string name;
    // Without a value the property is not set at all, which differs from setting it to an empty
    // text.
    std::optional<std::string> netWmName;                       // UTF8_STRING
    std::optional<std::pair<std::string, std::string>> wmName;  // type, bytes
    // Without a value the record must have no title, rather than an empty one.
    std::optional<std::string> expected;
};

// A title of exactly 102400 bytes with invalid UTF-8, control characters and a NUL in the middle.
// It ends in 'x', so the rule that drops a trailing NUL does not touch it and the same bytes can
// serve as the expected value.
std::string hostileTitle() {
    std::string title = "\xff\xfe broken \xc3 utf-8 \x01\x07\x1b[31m\t\n\r";
    // Appended as a character because a NUL written in the literal would cut the text off there.
    title.push_back('\0');
    title += "after nul ";
    // Pads with 'x' up to the full length, which makes the title far longer than an ordinary one
    // and shows whether a long property is read to its end.
    title.resize(100 * 1024, 'x');
    return title;
}

class WindowListTitles : public SharedDesktopTest<TitleCase> {};

// Sets the row's name properties on a new window, waits until the window is listed and compares
// the title byte for byte. The process number is checked as well, so a strange title must not
// spoil the other fields of the record.
TEST_P(WindowListTitles, ComeFromTheNameProperties) {
    const TitleCase& row = GetParam();
    const auto window = desktop->session->openWindow(100, 100, 400, 300, [&](xcb_window_t id) {
        // Removed first so that a row without a WM_NAME really has none, whatever the window was
        // made with.
        xcb_delete_property(desktop->session->connection(), id, XCB_ATOM_WM_NAME);
        if (row.netWmName) desktop->setText(id, "_NET_WM_NAME", "UTF8_STRING", *row.netWmName);
        if (row.wmName) desktop->setText(id, "WM_NAME", row.wmName->first, row.wmName->second);
        desktop->setCardinal(id, "_NET_WM_PID", 4000001);
    });
    // The listing follows the server's events, so a new window appears in it only after some time;
    // asking straight away could find nothing.
    ASSERT_TRUE(desktop->waitUntil([&] { return desktop->listed(window.id).has_value(); }));
    const auto record = desktop->listed(window.id);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->title, row.expected);
    EXPECT_EQ(record->processId, 4000001);
    // Reading any of these names, the 100 KiB one included, must not leave an X error behind.
    EXPECT_TRUE(desktop->errors().empty());
}

// The type given with WM_NAME decides how its bytes are read: as STRING the single byte E9 is
// Latin-1 and becomes a two-byte UTF-8 "é", while UTF8_STRING bytes are kept. The NUL row passes a
// length of 5 so that the NUL of "term" is really stored; the title must come back with 4 bytes.
INSTANTIATE_TEST_SUITE_P(
    Rows, WindowListTitles,
    testing::Values(
        TitleCase{"NetWmNameWins", "Grüße — 日本", std::pair{"STRING", "fallback"}, "Grüße — 日本"},
        TitleCase{"WmNameLatin1IsConverted", std::nullopt, std::pair{"STRING", "caf\xe9"}, "café"},
        TitleCase{"WmNameUtf8IsKept", std::nullopt, std::pair{"UTF8_STRING", "naïve"}, "naïve"},
        TitleCase{"EmptyNetWmNameFallsBack", "", std::pair{"STRING", "plain"}, "plain"},
        TitleCase{"TrailingNulIsDropped", std::string("term\0", 5), std::nullopt, "term"},
        TitleCase{"NoTitle", std::nullopt, std::nullopt, std::nullopt},
        TitleCase{"HostileTitlePassesThrough", hostileTitle(), std::nullopt, hostileTitle()}),
    CaseName{});

// ---------------------------------------------------------------------------------------------
// The kind from the window type, and the states that decide the layer.

struct KindCase {
    std::string name;
    // Names of atoms in the order they are stored, which matters: the first known one decides.
    // When empty, the property is not set.
    std::vector<std::string> types;
    std::vector<std::string> states;
    // The kind expected of the record. The two flags below default to false, so a row names them
    // only where a state should turn one on.
    WindowKind kind;
    bool isFullscreen = false;
    bool isKeptAbove = false;
};

class WindowListKinds : public SharedDesktopTest<KindCase> {};

// Opens a window with the row's types and states and waits until the record shows all three
// expected values together.
TEST_P(WindowListKinds, FollowTypeAndState) {
    const KindCase& row = GetParam();
    const auto window = desktop->session->openWindow(300, 200, 400, 300, [&](xcb_window_t id) {
        if (!row.types.empty()) desktop->setAtoms(id, "_NET_WM_WINDOW_TYPE", row.types);
        if (!row.states.empty()) desktop->setAtoms(id, "_NET_WM_STATE", row.states);
    });
    // A missing record is no match, so the wait also covers the time before the window is listed.
    const auto matches = [&](const std::optional<WindowRecord>& record) {
        return record && record->kind == row.kind && record->isFullscreen == row.isFullscreen &&
               record->isKeptAbove == row.isKeptAbove;
    };
    // Kept outside the wait so that the last record read is still there to be compared field by
    // field.
    std::optional<WindowRecord> record;
    // EXPECT and not ASSERT: when the wait runs out, the checks below still run and tell which of
    // the three values is wrong.
    EXPECT_TRUE(desktop->waitUntil([&] {
        record = desktop->listed(window.id);
        return matches(record);
    }));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->kind, row.kind);
    EXPECT_EQ(record->isFullscreen, row.isFullscreen);
    EXPECT_EQ(record->isKeptAbove, row.isKeptAbove);
    // Leave the next rows an unobstructed screen.
    xcb_destroy_window(desktop->session->connection(), window.id);
    // The destroy request is only queued until it is flushed, and nothing later in this row would
    // send it.
    desktop->session->flush();
}

// In FirstKnownTypeCounts the KDE type is passed over as unknown, and of the two known ones the
// dock comes before the normal window, so the kind is dock. A pop-up menu and a combo list share
// one kind. FullscreenDialog shows that a state sets its flag without changing the kind.
INSTANTIATE_TEST_SUITE_P(
    Rows, WindowListKinds,
    testing::Values(KindCase{"Untyped", {}, {}, WindowKind::normal},
                    KindCase{"Normal", {"_NET_WM_WINDOW_TYPE_NORMAL"}, {}, WindowKind::normal},
                    KindCase{"Dialog", {"_NET_WM_WINDOW_TYPE_DIALOG"}, {}, WindowKind::dialog},
                    KindCase{"Utility", {"_NET_WM_WINDOW_TYPE_UTILITY"}, {}, WindowKind::utility},
                    KindCase{"Splash", {"_NET_WM_WINDOW_TYPE_SPLASH"}, {}, WindowKind::splash},
                    KindCase{"Desktop", {"_NET_WM_WINDOW_TYPE_DESKTOP"}, {}, WindowKind::desktop},
                    KindCase{"Dock", {"_NET_WM_WINDOW_TYPE_DOCK"}, {}, WindowKind::dock},
                    KindCase{
                        "Notification", {"_NET_WM_WINDOW_TYPE_NOTIFICATION"}, {}, WindowKind::notification},
                    KindCase{"Tooltip", {"_NET_WM_WINDOW_TYPE_TOOLTIP"}, {}, WindowKind::tooltip},
                    KindCase{"PopupMenu", {"_NET_WM_WINDOW_TYPE_POPUP_MENU"}, {}, WindowKind::menu},
                    KindCase{"ComboList", {"_NET_WM_WINDOW_TYPE_COMBO"}, {}, WindowKind::menu},
                    KindCase{"DragIcon", {"_NET_WM_WINDOW_TYPE_DND"}, {}, WindowKind::dragIcon},
                    KindCase{"FirstKnownTypeCounts",
                             {"_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_NET_WM_WINDOW_TYPE_DOCK",
                              "_NET_WM_WINDOW_TYPE_NORMAL"},
                             {},
                             WindowKind::dock},
                    KindCase{"KeptAbove", {}, {"_NET_WM_STATE_ABOVE"}, WindowKind::normal, false, true},
                    KindCase{"Fullscreen", {}, {"_NET_WM_STATE_FULLSCREEN"}, WindowKind::normal, true},
                    KindCase{"FullscreenDialog",
                             {"_NET_WM_WINDOW_TYPE_DIALOG"},
                             {"_NET_WM_STATE_FULLSCREEN"},
                             WindowKind::dialog,
                             true}),
    CaseName{});

// ---------------------------------------------------------------------------------------------
// Application IDs and owner names.

struct ApplicationCase {
    std::string name;
    // The optional properties are listed from the strongest source to the weaker ones; one without
    // a value is not set on the window.
    std::optional<std::string> gtkApplicationId;
    std::optional<std::string> kdeDesktopFile;
    std::optional<std::string> wmClass;  // as stored: instance and class, each ended by a NUL
    // With the test's own process number the process really exists, so its name can serve as the
    // owner name when the window gives no usable class.
    bool isOwnProcess;                   // else a process number of its own
    // Without a value the window must have no application ID, though it still has an owner name.
    std::optional<std::string> expectedId;
    std::string expectedOwner;
    std::optional<std::uint32_t> steamGame{};  // STEAM_GAME, as Steam sets it on its games
};

class WindowListApplications : public SharedDesktopTest<ApplicationCase> {};

// Sets the row's identifying properties and checks that the listing and the query for a single
// window name the same application.
TEST_P(WindowListApplications, FollowTheFreedesktopOrder) {
    const ApplicationCase& row = GetParam();
    // Static, so it counts on from row to row: no two rows with a made-up process share a number,
    // and none can be given the application found for another.
    static std::int32_t nextPid = 4100000;
    const std::int32_t pid = row.isOwnProcess ? static_cast<std::int32_t>(::getpid()) : nextPid++;
    const auto window = desktop->session->openWindow(100, 100, 400, 300, [&](xcb_window_t id) {
        desktop->setCardinal(id, "_NET_WM_PID", static_cast<std::uint32_t>(pid));
        if (row.gtkApplicationId)
            desktop->setText(id, "_GTK_APPLICATION_ID", "UTF8_STRING", *row.gtkApplicationId);
        if (row.kdeDesktopFile)
            desktop->setText(id, "_KDE_NET_WM_DESKTOP_FILE", "UTF8_STRING", *row.kdeDesktopFile);
        if (row.wmClass) desktop->setText(id, "WM_CLASS", "STRING", *row.wmClass);
        if (row.steamGame) desktop->setCardinal(id, "STEAM_GAME", *row.steamGame);
    });
    ASSERT_TRUE(desktop->waitUntil([&] { return desktop->listed(window.id).has_value(); }));
    const auto record = desktop->listed(window.id);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->applicationName, row.expectedOwner);
    EXPECT_EQ(record->applicationId, row.expectedId);
    // Asks by window instead of through the listing; both ways must give the same process number
    // and ID.
    const auto application = desktop->windows->applicationOf(window.id);
    ASSERT_TRUE(application);
    EXPECT_EQ(application->processIdentifier, pid);
    EXPECT_EQ(application->bundleIdentifier, row.expectedId);
    // Takes the window away so that it does not lie about in the session the next row uses.
    xcb_destroy_window(desktop->session->connection(), window.id);
    desktop->session->flush();
}

// The first row sets all three sources and the GTK one wins. The KDE value loses its directory and
// ".desktop" suffix, leaving "org.kde.dolphin". "Firefox-esr" is matched to "firefox-esr"
// regardless of case. "steam_app_620" has no better name and stands for itself, while 12345 gets
// "steam_app_12345" and the name "Some Game" both by class and by the STEAM_GAME number. A class
// without its NULs counts as no class, so the process name is used.
INSTANTIATE_TEST_SUITE_P(
    Rows, WindowListApplications,
    testing::Values(ApplicationCase{"GtkApplicationIdFirst", "org.example.Gtk", "other",
                                    classNames("gtk", "Gtk"), false, "org.example.Gtk", "Gtk Example"},
                    ApplicationCase{"KdeDesktopFileWithoutSuffix", std::nullopt,
                                    "/usr/share/applications/org.kde.dolphin.desktop",
                                    classNames("dolphin", "Dolphin"), false, "org.kde.dolphin", "Dolphin"},
                    ApplicationCase{"StartupWMClass", std::nullopt, std::nullopt,
                                    classNames("xterm", "XTerm"), false, "debian-xterm", "XTerm"},
                    ApplicationCase{"DesktopFileName", std::nullopt, std::nullopt,
                                    classNames("Navigator", "Firefox-esr"), false, "firefox-esr",
                                    "Firefox ESR"},
                    ApplicationCase{"ClassItself", std::nullopt, std::nullopt,
                                    classNames("steam_app_620", "steam_app_620"), false, "steam_app_620",
                                    "steam_app_620"},
                    // A Proton game: its class is Steam's name for it, which its entry stands for.
                    ApplicationCase{"ProtonGameOfASteamEntry", std::nullopt, std::nullopt,
                                    classNames("steam_app_12345", "steam_app_12345"), false,
                                    "steam_app_12345", "Some Game"},
                    // A native game: its own class, and Steam's mark.
                    ApplicationCase{"NativeSteamGame", std::nullopt, std::nullopt,
                                    classNames("somegame.x86_64", "somegame.x86_64"), false,
                                    "steam_app_12345", "Some Game", 12345},
                    ApplicationCase{"ClassWithoutNuls", std::nullopt, std::nullopt, "only-an-instance", true,
                                    std::nullopt, "x11_tests"},
                    ApplicationCase{"ProcessNameLast", std::nullopt, std::nullopt, std::nullopt, true,
                                    std::nullopt, "x11_tests"}),
    CaseName{});

// ---------------------------------------------------------------------------------------------
// A session of its own per test.

class WindowListTest : public testing::Test {
protected:
    // Starts a new session for each test, so window numbers, stacking and focus never carry over.
    // Only a missing Xvfb skips; another failure to start is an error.
    void SetUp() override {
        XSession::StartError error;
        desktop = ListedDesktop::start({}, error);
        if (!desktop && error.isXvfbUnavailable) GTEST_SKIP() << "Xvfb could not start: " << error.message;
        ASSERT_TRUE(desktop) << error.message;
    }

    /// A window as a typical application makes it: a class and a process number.
    XSession::ClientWindow open(int x, int y, int width, int height, std::int32_t pid,
                                const std::string& title) {
        // The class "Tool" also becomes the application ID in these tests. The title and the
        // process number are the caller's, so two windows opened with the same number belong to
        // one application.
        return desktop->session->openWindow(x, y, width, height, [&](xcb_window_t id) {
            desktop->setCardinal(id, "_NET_WM_PID", static_cast<std::uint32_t>(pid));
            desktop->setClass(id, "tool", "Tool");
            desktop->setText(id, "_NET_WM_NAME", "UTF8_STRING", title);
        });
    }

    // Runs a command inside the session and tells whether it succeeded; tests use it to have the
    // window manager act, mostly through xdotool.
    bool run(const std::vector<std::string>& argv) { return desktop->session->run(argv); }

    /// Puts the input focus on a window no client owns, as openbox does when the desktop is
    /// clicked; gives that window, to be destroyed by the caller.
    xcb_window_t focusNoClient() {
        // Made on the session's connection, not on that of the list under test.
        xcb_connection_t* session = desktop->session->connection();
        const xcb_window_t unmanaged = xcb_generate_id(session);
        // Override-redirect keeps the window manager from framing or listing the window, so it
        // never becomes a client.
        const std::uint32_t overrideRedirect = 1;
        xcb_create_window(session, XCB_COPY_FROM_PARENT, unmanaged, desktop->session->root(), 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT,
                          &overrideRedirect);
        // Mapped before it gets the focus, because the X server refuses the focus to a window that
        // is not viewable.
        xcb_map_window(session, unmanaged);
        xcb_set_input_focus(session, XCB_INPUT_FOCUS_NONE, unmanaged, XCB_CURRENT_TIME);
        // These requests are only queued here; the flush or round trip that the callers make next
        // sends them together with the property they change.
        return unmanaged;
    }

    std::unique_ptr<ListedDesktop> desktop;
};

// Uses a real program instead of a window made by the test, so that title, class and process
// number come from the client itself and the frame from the window manager.
TEST_F(WindowListTest, XtermIsListedWithItsProcessApplicationAndPlace) {
    const pid_t pid = desktop->session->spawn({"xterm", "-T", "build log", "-geometry", "80x24+40+60"});
    // Found by process number, since the window's number is the client's own choice and not known
    // beforehand.
    const auto id = desktop->waitForWindowOf(pid);
    ASSERT_TRUE(id) << "xterm did not show";
    const auto record = desktop->listed(*id);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->title, "build log");
    EXPECT_EQ(record->applicationName, "XTerm");
    EXPECT_EQ(record->processId, pid);
    EXPECT_EQ(record->applicationId, "debian-xterm");
    EXPECT_TRUE(record->isOnScreen);
    EXPECT_EQ(record->kind, WindowKind::normal);
    EXPECT_FALSE(record->isFullscreen);
    EXPECT_FALSE(record->isKeptAbove);

    // The bounds are the client area: where the window itself lies on the root, inside the frame.
    xcb_connection_t* c = desktop->session->connection();
    // The window's own origin (0, 0) expressed in root coordinates is where its client area
    // begins, whatever frame lies around it. A plain geometry request would give the position
    // relative to its parent, so only the size is taken from that.
    xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, *id, desktop->session->root(), 0, 0), nullptr);
    xcb_get_geometry_reply_t* size = xcb_get_geometry_reply(c, xcb_get_geometry(c, *id), nullptr);
    ASSERT_TRUE(at != nullptr && size != nullptr);
    EXPECT_EQ(record->bounds,
              (Rect{double(at->dst_x), double(at->dst_y), double(size->width), double(size->height)}));
    // xcb hands replies over as malloc'd memory that the caller must free.
    free(at);
    free(size);
}

// A window manager tells a client where its frame moved it by a synthetic ConfigureNotify
// (ICCCM 4.1.5). Telling of the place just read is no change; telling of another place is one,
// for the window managers whose frames move without a word on the root.
TEST_F(WindowListTest, AnEchoOfThePlaceJustReadIsNoChange) {
    const auto window = open(100, 100, 400, 300, 4300001, "echoed");
    ASSERT_TRUE(desktop->waitUntil([&] { return desktop->listed(window.id).has_value(); }));
    // Events still under way from opening and framing the window are taken in first, so that the
    // watcher added below does not count them.
    desktop->settle();
    // The place read here is what later reports are compared with; without it an echo would have
    // nothing to equal.
    const auto place = desktop->windows->readPlace(window.id);
    ASSERT_TRUE(place);
    int reports = 0;
    // Counts over the whole test: 0 after the first echo and 1 in all after the second.
    const halterby::Registration watch = desktop->windows->watchPlaces([&] { ++reports; });
    xcb_connection_t* c = desktop->session->connection();
    // Sends the window a synthetic ConfigureNotify with a position in root coordinates. The window
    // itself does not move, so a report can only come from the event.
    const auto echo = [&](double x, double y) {
        xcb_configure_notify_event_t event{};
        event.response_type = XCB_CONFIGURE_NOTIFY;
        event.event = window.id;
        event.window = window.id;
        event.x = static_cast<std::int16_t>(x);
        event.y = static_cast<std::int16_t>(y);
        // The size stays as it was read, so the position alone decides whether the event tells of
        // a change.
        event.width = static_cast<std::uint16_t>(place->width);
        event.height = static_cast<std::uint16_t>(place->height);
        // The server passes the event to the clients that selected structure events on this
        // window, which is how it reaches the list's connection.
        xcb_send_event(c, 0, window.id, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        desktop->session->flush();
        (void)desktop->session->pointer();  // the server has sent it on
        // Lets the list take in the event, so that the count can be checked right after the call.
        desktop->settle();
    };
    echo(window.area.x, window.area.y);
    EXPECT_EQ(reports, 0) << "the place just read, told again";
    // 30 pixels to the right of the known place: a different x is enough for one report.
    echo(window.area.x + 30, window.area.y);
    EXPECT_EQ(reports, 1) << "another place";
}

// Steam marks a game's window once it is up; the mark is taken in as the window's properties
// change, by the listing and by the front application alike.
TEST_F(WindowListTest, AWindowMarkedAsASteamGameLaterBelongsToThatGame) {
    const auto window = open(300, 200, 400, 300, 4200001, "Some Game");
    // Waits until the window has been read as "Tool". Only then does the later mark have an
    // earlier answer to replace.
    ASSERT_TRUE(desktop->waitUntil([&] {
        const auto record = desktop->listed(window.id);
        return record && record->applicationId == "Tool";
    }));
    desktop->setCardinal(window.id, "STEAM_GAME", 12345);
    (void)desktop->session->pointer();  // a round trip: the property is set
    EXPECT_TRUE(desktop->waitUntil([&] {
        const auto record = desktop->listed(window.id);
        return record && record->applicationId == "steam_app_12345";
    })) << "the listing kept the application it read first";
    // The query for a single window must have taken in the mark as well, not only the listing.
    const auto application = desktop->windows->applicationOf(window.id);
    ASSERT_TRUE(application);
    EXPECT_EQ(application->bundleIdentifier, "steam_app_12345");
}

// Activates windows in turn and compares their order, front to back, with the one expected.
TEST_F(WindowListTest, StackingRunsFrontToBackAfterActivation) {
    const auto a = open(50, 50, 400, 300, 4200001, "a");
    const auto b = open(150, 150, 400, 300, 4200002, "b");
    const auto c = open(250, 250, 400, 300, 4200003, "c");
    // Keeps the listing's order but drops the windows that are not this test's.
    const auto order = [&] {
        std::vector<std::uint32_t> ours;
        for (const auto n : desktop->numbers()) {
            if (n == a.id || n == b.id || n == c.id) ours.push_back(n);
        }
        return ours;
    };
    // Each step starts from the order the last one left. The activated window moves to the front
    // and the others keep their order: from b, c, a activating a gives a, b, c, and then c gives
    // c, a, b.
    const std::vector<std::pair<xcb_window_t, std::vector<std::uint32_t>>> steps = {
        {b.id, {b.id, c.id, a.id}}, {a.id, {a.id, b.id, c.id}}, {c.id, {c.id, a.id, b.id}}};
    for (const auto& [activate, expected] : steps) {
        // With --sync xdotool returns only once the window is active; the wait below is for the
        // list to hear of the new stacking.
        ASSERT_TRUE(run({"xdotool", "windowactivate", "--sync", xdotoolId(activate)}));
        EXPECT_TRUE(desktop->waitUntil([&] { return order() == expected; }))
            << "after activating " << activate;
        EXPECT_EQ(desktop->windows->activeWindow(), activate);
    }
}

TEST_F(WindowListTest, TheActiveWindowLeadsWhateverTheStacking) {
    const auto a = open(50, 50, 400, 300, 4210001, "a");
    const auto b = open(150, 150, 400, 300, 4210002, "b");
    const auto c = open(250, 250, 400, 300, 4210003, "c");
    // Brings c to the top, so the stacking is c, b, a from here on; each expected order below is
    // worked out from that.
    ASSERT_TRUE(run({"xdotool", "windowactivate", "--sync", xdotoolId(c.id)}));
    const WindowService service(*desktop->windows);
    // As a tiling window manager, or one that focuses what the pointer is over, would: the
    // active window is not the top one, and the stacking says nothing of focus.
    xcb_window_t unmanaged = XCB_WINDOW_NONE;
    // Names the active window as a window manager would, without raising anything. For the last
    // step the focus is moved too, because a client that still holds the focus counts as active
    // even when the property names none.
    const auto setActive = [&](xcb_window_t window) {
        // Naming no window active, a window manager takes the focus from every client.
        if (window == XCB_WINDOW_NONE) unmanaged = focusNoClient();
        xcb_change_property(desktop->session->connection(), XCB_PROP_MODE_REPLACE, desktop->session->root(),
                            desktop->session->atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &window);
        desktop->session->flush();
    };
    // The stacking stays c, b, a and the active window is put before it: with a active the order
    // is a, c, b, and with b active it is b, c, a.
    const std::vector<std::pair<xcb_window_t, std::vector<std::uint32_t>>> steps = {
        {a.id, {a.id, c.id, b.id}},
        {b.id, {b.id, c.id, a.id}},
        // No active window: the stacking decides.
        {XCB_WINDOW_NONE, {c.id, b.id, a.id}},
    };
    for (const auto& [active, expected] : steps) {
        setActive(active);
        EXPECT_TRUE(desktop->waitUntil([&] { return desktop->numbers() == expected; }))
            << "active " << active;
        // The service must pick the same window the listing puts first.
        const auto front = service.frontmostWindow();
        ASSERT_TRUE(front);
        EXPECT_EQ(front->id, expected.front());
        // With no window active there is a front window but no active one; the two answers are
        // kept apart.
        EXPECT_EQ(desktop->windows->activeWindow(),
                  active == XCB_WINDOW_NONE ? std::nullopt : std::optional<std::uint32_t>(active));
    }
    // Set by the last step alone, which makes the window; the helper leaves destroying it to its
    // caller.
    xcb_destroy_window(desktop->session->connection(), unmanaged);
}

// openbox, loaded, handles the old window's FocusOut before it has read the new one's FocusIn
// and names no window active for a moment, though the new one has the focus already. Played
// here without a window manager, so that none corrects the properties meanwhile.
TEST(ActiveWindowBetweenTwoWindows, IsTheClientThatHasTheFocus) {
    XSession::Options options;
    // With no window manager running, nobody fills in the root properties, so the test writes the
    // client lists and the active window itself.
    options.windowManager = halterby::xtest::WindowManager::none;
    XSession::StartError error;
    const auto desktop = ListedDesktop::start(options, error);
    if (!desktop && error.isXvfbUnavailable) GTEST_SKIP() << "Xvfb could not start: " << error.message;
    ASSERT_TRUE(desktop) << error.message;
    XSession& session = *desktop->session;
    const xcb_window_t a = session.openWindow(50, 50, 400, 300).id;
    const xcb_window_t b = session.openWindow(150, 150, 400, 300).id;
    // The stacking property lists windows from the bottom up, so b is on top. The window expected
    // to lead below is a, which only the focus can explain.
    const std::array<xcb_window_t, 2> bottomToTop{a, b};
    for (const char* list : {"_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING"}) {
        xcb_change_property(session.connection(), XCB_PROP_MODE_REPLACE, session.root(), session.atom(list),
                            XCB_ATOM_WINDOW, 32, 2, bottomToTop.data());
    }
    // The property exists but names no window, which is not the same as its being absent.
    const xcb_window_t none = XCB_WINDOW_NONE;
    xcb_change_property(session.connection(), XCB_PROP_MODE_REPLACE, session.root(),
                        session.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &none);
    // The focus goes to the lower window a while the property still says none, the state in which
    // the two disagree.
    xcb_set_input_focus(session.connection(), XCB_INPUT_FOCUS_NONE, a, XCB_CURRENT_TIME);
    (void)session.pointer();
    desktop->settle();
    EXPECT_EQ(desktop->windows->activeWindow(), a);
    // The focused client leads the listing although b lies above it.
    EXPECT_EQ(desktop->numbers(), (std::vector<std::uint32_t>{a, b}));

    // Focus on a window no client owns: nothing is active.
    const xcb_window_t unmanaged = xcb_generate_id(session.connection());
    // No override-redirect is needed here, as no window manager is running that could take the
    // window for a client. It is in neither client list.
    xcb_create_window(session.connection(), XCB_COPY_FROM_PARENT, unmanaged, session.root(), 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(session.connection(), unmanaged);
    xcb_set_input_focus(session.connection(), XCB_INPUT_FOCUS_NONE, unmanaged, XCB_CURRENT_TIME);
    // The same value is written once more: the server announces a property even when its value
    // stays the same, so the list looks at the active window again now that the focus has moved.
    xcb_change_property(session.connection(), XCB_PROP_MODE_REPLACE, session.root(),
                        session.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &none);
    (void)session.pointer();
    desktop->settle();
    EXPECT_EQ(desktop->windows->activeWindow(), std::nullopt);
}

// A moment with no window active, as openbox has between two windows when loaded, changes no
// front application; only one that lasts does.
TEST(ActiveWindowBetweenTwoWindows, ABriefSpellWithoutAnActiveWindowIsNoChange) {
    XSession::Options options;
    options.windowManager = halterby::xtest::WindowManager::none;
    XSession::StartError error;
    const auto desktop = ListedDesktop::start(options, error);
    if (!desktop && error.isXvfbUnavailable) GTEST_SKIP() << "Xvfb could not start: " << error.message;
    ASSERT_TRUE(desktop) << error.message;
    XSession& session = *desktop->session;
    const xcb_window_t a = session.openWindow(50, 50, 400, 300).id;
    // Makes a a known client; the window made next stays out of the list, so the focus on it is
    // the focus on no client.
    xcb_change_property(session.connection(), XCB_PROP_MODE_REPLACE, session.root(),
                        session.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32, 1, &a);
    const xcb_window_t unmanaged = xcb_generate_id(session.connection());
    xcb_create_window(session.connection(), XCB_COPY_FROM_PARENT, unmanaged, session.root(), 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(session.connection(), unmanaged);
    // Moves the focus and the property together, so they agree, and returns once the list has
    // taken both in. For no window the focus goes to the unmanaged one.
    const auto setActive = [&](xcb_window_t window) {
        xcb_set_input_focus(session.connection(), XCB_INPUT_FOCUS_NONE,
                            window == XCB_WINDOW_NONE ? unmanaged : window, XCB_CURRENT_TIME);
        xcb_change_property(session.connection(), XCB_PROP_MODE_REPLACE, session.root(),
                            session.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &window);
        (void)session.pointer();
        desktop->settle();
    };
    // Done before the object under test exists, so it starts out with a's application in front and
    // has nothing to announce for it.
    setActive(a);
    halterby::NotificationDispatcher workspace;
    std::vector<std::string> posted;
    const auto activations = workspace.addObserver(halterby::SystemEvent::applicationActivated,
                                                   [&] { posted.push_back("activate"); });
    const auto deactivations = workspace.addObserver(halterby::SystemEvent::applicationDeactivated,
                                                     [&] { posted.push_back("deactivate"); });
    halterby::x11::X11FrontmostApplication front(*desktop->connection, *desktop->windows, workspace);

    // The spell without a window is ended by the very next call. Nothing may be posted, neither
    // that the application was left nor that it came back.
    setActive(XCB_WINDOW_NONE);
    setActive(a);
    EXPECT_TRUE(posted.empty());
    // The application is still the front one after the brief spell, not merely unannounced.
    ASSERT_TRUE(front.frontmostApplication());

    // This time no window follows. The change is not announced at once but after the spell has
    // lasted, hence the wait; then exactly one notification is due.
    setActive(XCB_WINDOW_NONE);
    EXPECT_TRUE(desktop->waitUntil([&] { return !posted.empty(); }));
    EXPECT_EQ(posted, std::vector<std::string>{"deactivate"});
    // Once the leaving is announced, the answer must agree with it.
    EXPECT_FALSE(front.frontmostApplication());
}

// A window can be open and still not be visible: these two stay in the listing, but marked as off
// screen.
TEST_F(WindowListTest, MinimizedAndOtherDesktopWindowsAreOffScreen) {
    const auto shown = open(50, 50, 400, 300, 4300001, "shown");
    const auto minimized = open(150, 150, 400, 300, 4300002, "minimized");
    const auto elsewhere = open(250, 250, 400, 300, 4300003, "elsewhere");
    ASSERT_TRUE(run({"xdotool", "windowminimize", "--sync", xdotoolId(minimized.id)}));
    // The second desktop must exist before a window can be sent to it. Desktops are numbered from
    // 0, so "1" is the second one and the session goes on showing "0".
    ASSERT_TRUE(run({"xdotool", "set_num_desktops", "2"}));
    ASSERT_TRUE(run({"xdotool", "set_desktop_for_window", xdotoolId(elsewhere.id), "1"}));

    struct Expectation {
        xcb_window_t window;
        bool isOnScreen;
    };
    for (const auto& [window, isOnScreen] :
         {Expectation{shown.id, true}, Expectation{minimized.id, false}, Expectation{elsewhere.id, false}}) {
        // The names are copied into new captures because a C++17 lambda cannot portably capture
        // structured bindings directly.
        EXPECT_TRUE(desktop->waitUntil([&, window = window, isOnScreen = isOnScreen] {
            const auto record = desktop->listed(window);
            // The record must exist in all three cases; a window missing from the listing does not
            // count as off screen.
            return record && record->isOnScreen == isOnScreen;
        })) << "window "
            << window;
    }
}

TEST_F(WindowListTest, AWindowGoneBeforeItIsReadIsSkippedQuietly) {
    const auto kept = open(50, 50, 400, 300, 4400001, "kept");
    const auto gone = open(150, 150, 400, 300, 4400002, "gone");
    // Both windows are to be known before one goes, so that the list has kept something about it
    // that must be dropped.
    ASSERT_TRUE(desktop->waitUntil([&] { return desktop->listed(gone.id).has_value(); }));
    xcb_destroy_window(desktop->session->connection(), gone.id);
    desktop->session->flush();
    // Waits for the real removal first; otherwise it could undo or hide the stale list written
    // next.
    ASSERT_TRUE(desktop->waitUntil([&] { return !desktop->listed(gone.id).has_value(); }));

    // Put the vanished window back into the client list, as a listing that read the list just
    // before the window went would see it: every request about it now fails.
    const xcb_window_t stale[] = {gone.id, kept.id, gone.id};
    // The gone window stands before and after the living one, and twice, so neither its place in
    // the list nor its repetition may stop the reading of the one that is left.
    xcb_change_property(desktop->session->connection(), XCB_PROP_MODE_REPLACE, desktop->session->root(),
                        desktop->session->atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 32, 3, stale);
    (void)desktop->session->pointer();  // a round trip: the list is in place
    desktop->settle();                  // and the listing knows it changed

    EXPECT_EQ(desktop->numbers(), (std::vector<std::uint32_t>{kept.id}));
    // Asked about by number, the window gives an empty answer instead of a record with missing
    // parts.
    EXPECT_FALSE(desktop->windows->readWindow(gone.id));
    EXPECT_FALSE(desktop->windows->applicationOf(gone.id));
    // The failed requests neither reach the event queue nor the log.
    desktop->settle();
    // The text after the check is built only when the check fails, so front() is not called on an
    // empty list of errors.
    EXPECT_TRUE(desktop->errors().empty()) << desktop->errors().front();
}

// Takes one window through a chain of changes. After each, the kept listing must catch up, agree
// with the server and with a reading of the place alone, and have told the watchers where a step
// is marked for that.
TEST_F(WindowListTest, AListingFollowsEveryChangeItHolds) {
    const auto window = open(100, 100, 400, 300, 4800001, "before");
    ASSERT_TRUE(desktop->waitUntil([&] { return desktop->listed(window.id).has_value(); }));
    xcb_connection_t* c = desktop->session->connection();
    // Where the client lies now, in global space, asked of the server directly.
    const auto liveBounds = [&](Point origin) {
        // The window's origin is translated to the root and the origin of global space is then
        // subtracted; the size needs no change. With the primary monitor at (200, 100), a client
        // at root (300, 200) lies at (100, 100).
        const auto at = xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, window.id, desktop->session->root(), 0, 0), nullptr);
        const auto size = xcb_get_geometry_reply(c, xcb_get_geometry(c, window.id), nullptr);
        // Stays empty when the window is gone; compared with a record's bounds it is then simply
        // unequal, and the wait goes on.
        std::optional<Rect> bounds;
        if (at != nullptr && size != nullptr) {
            bounds = Rect{double(at->dst_x) - origin.x, double(at->dst_y) - origin.y, double(size->width),
                          double(size->height)};
        }
        free(at);
        free(size);
        return bounds;
    };
    using Record = std::optional<WindowRecord>;
    // One change and the condition the listing must reach afterwards. The change returns false
    // when its command failed, which ends the test there.
    struct Step {
        const char* what;
        std::function<bool()> change;
        std::function<bool(const Record&)> holds;
        bool isAPlaceChange = false;  // the lock follows these at once, so watchers are told
    };
    // The steps build on one another and cannot be reordered freely: the desktop left has to be
    // shown again before bounds are compared on screen, and the moved primary monitor still
    // applies to the shadow step, which is why that one also uses (200, 100).
    const std::vector<Step> steps = {
        {"retitled by its client",
         [&] {
             desktop->setText(window.id, "_NET_WM_NAME", "UTF8_STRING", "after");
             return true;
         },
         [](const Record& r) { return r && r->title == "after"; }},
        {"given another class by its client",
         [&] {
             desktop->setClass(window.id, "xterm", "XTerm");
             return true;
         },
         [](const Record& r) { return r && r->applicationName == "XTerm"; }},
        {"moved by the window manager",
         [&] {
             return run({"xdotool", "windowmove", "--sync", xdotoolId(window.id), "300", "200"});
         },
         [&](const Record& r) {
             // Unequal to the first area as well, because before the move arrives the old record
             // and the server could agree on the old place and pass too early.
             return r && r->bounds == liveBounds({0, 0}) && r->bounds != window.area;
         },
         true},
        {"resized by the window manager",
         [&] {
             return run({"xdotool", "windowsize", "--sync", xdotoolId(window.id), "500", "350"});
         },
         [&](const Record& r) {
             return r && r->bounds == liveBounds({0, 0}) && r->bounds != window.area;
         },
         true},
        {"its desktop left",
         [&] {
             // The window stays on desktop 0 while desktop 1 is shown, so it goes off screen
             // without any change to the window itself.
             return run({"xdotool", "set_num_desktops", "2"}) && run({"xdotool", "set_desktop", "1"});
         },
         [](const Record& r) { return r && !r->isOnScreen; }},
        {"its desktop shown again",
         [&] {
             return run({"xdotool", "set_desktop", "0"});
         },
         [](const Record& r) { return r && r->isOnScreen; }},
        {"the primary monitor moved",
         [&] {
             // Defines a primary monitor of 800 by 600 pixels with its corner at (200, 100).
             // Global space starts at that corner, so the bounds change although the window stays
             // where it is on the root.
             return run({"xrandr", "--setmonitor", "*P", "800/211x600/158+200+100", "none"});
         },
         [&](const Record& r) {
             return r && r->bounds == liveBounds({200, 100});
         }},
        {"given a shadow margin by its client",
         [&] {
             // left, right, top, bottom: what GTK sets around a window with its own decorations
             const std::uint32_t extents[4] = {23, 27, 17, 33};
             // Four 32-bit values on the window itself; the change is the client's own and no
             // window manager takes part.
             xcb_change_property(c, XCB_PROP_MODE_REPLACE, window.id,
                                 desktop->session->atom("_GTK_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 32, 4,
                                 extents);
             return true;
         },
         [&](const Record& r) {
             const auto live = liveBounds({200, 100});
             // No record or no answer from the server is not yet a result, so the wait goes on.
             if (!r || !live) return false;
             const Rect whole = *live;
             const auto alone = desktop->windows->readWindow(window.id);
             // The margin is cut off the client area: the left edge moves in by 23 and the top by
             // 17, the width loses 23 + 27 = 50 and the height 17 + 33 = 50. Reading the window by
             // itself must cut off the same margin.
             return r->bounds == Rect{whole.x + 23, whole.y + 17, whole.width - 50, whole.height - 50} &&
                    alone && alone->bounds == r->bounds;
         }},
        {"withdrawn by its client",
         [&] {
             // A window unmapped by its client is withdrawn, so it leaves the listing altogether,
             // unlike a minimized one, which is listed as off screen.
             xcb_unmap_window(c, window.id);
             return true;
         },
         [](const Record& r) { return !r; }, true},
    };
    int placeReports = 0;
    // Added before the first step and counted over all of them, so each step compares with the
    // count it started from.
    const halterby::Registration watch = desktop->windows->watchPlaces([&] { ++placeReports; });
    for (const Step& step : steps) {
        const int reportsBefore = placeReports;
        ASSERT_TRUE(step.change()) << step.what;
        // Several steps only queue a request on the session's connection, and the wait that
        // follows would not see the change if it were never sent.
        desktop->session->flush();
        EXPECT_TRUE(desktop->waitUntil([&] { return step.holds(desktop->listed(window.id)); })) << step.what;
        // Reading the place alone, as a moving lock does, gives what the whole listing says.
        if (const auto listed = desktop->listed(window.id)) {
            EXPECT_EQ(desktop->windows->readPlace(window.id), listed->bounds) << step.what;
        }
        if (step.isAPlaceChange) {
            // At least one report is required, not exactly one, since a single move or resize can
            // arrive as several events.
            EXPECT_GT(placeReports, reportsBefore) << step.what << ": the watchers were not told";
        }
    }
}

// A dragged window: once its place was read, each move of its frame, as the server tells it,
// gives the new place without a request. What else changes its place is read again.
TEST_F(WindowListTest, AMovedFrameGivesThePlaceWithoutAsking) {
    const auto window = open(100, 100, 400, 300, 4850001, "dragged");
    ASSERT_TRUE(desktop->waitUntil([&] { return desktop->listed(window.id).has_value(); }));
    desktop->settle();
    // The first reading is the base for the rest: a frame's move can be turned into a new place
    // only when the place before it is known.
    ASSERT_TRUE(desktop->windows->readPlace(window.id));
    xcb_connection_t* session = desktop->session->connection();
    // Asks the server over the session's connection, so these requests do not count among those of
    // the list. The replies are freed by their holder, on the early return as well.
    const auto live = [&]() -> std::optional<Rect> {
        const XcbReply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
            session, xcb_translate_coordinates(session, window.id, desktop->session->root(), 0, 0), nullptr));
        const XcbReply<xcb_get_geometry_reply_t> size(
            xcb_get_geometry_reply(session, xcb_get_geometry(session, window.id), nullptr));
        if (!at || !size) return std::nullopt;
        return Rect{double(at->dst_x), double(at->dst_y), double(size->width), double(size->height)};
    };
    // The list's own connection, the one whose requests are counted.
    xcb_connection_t* c = desktop->connection->get();
    // Each request on a connection takes the next sequence number. If the first marker gets 40 and
    // the call sends nothing, the second gets 41 and 41 - 40 - 1 = 0; three requests in between
    // make it 44 and give 3. Nothing else may use the connection during the call.
    const auto requestsOf = [&](const std::function<void()>& call) {
        const unsigned int before = xcb_no_operation(c).sequence;
        call();
        return xcb_no_operation(c).sequence - before - 1;
    };
    struct Step {
        const char* what;
        std::vector<std::string> command;
        bool isAsked;  // the place is read from the server again
    };
    // A move alone gives the place without a request. A resize makes the list read it once more,
    // and the move after that is free again, which shows that the fresh reading serves as the new
    // base.
    const std::vector<Step> steps = {
        {"moved", {"xdotool", "windowmove", "--sync", xdotoolId(window.id), "130", "120"}, false},
        {"moved again", {"xdotool", "windowmove", "--sync", xdotoolId(window.id), "131", "122"}, false},
        {"resized", {"xdotool", "windowsize", "--sync", xdotoolId(window.id), "420", "310"}, true},
        {"moved after the resize",
         {"xdotool", "windowmove", "--sync", xdotoolId(window.id), "90", "80"},
         false},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(run(step.command)) << step.what;
        (void)desktop->session->pointer();
        // The events are taken in before the counting starts, so that only requests made by
        // readPlace itself are counted.
        desktop->settle();
        std::optional<Rect> place;
        const auto asked = requestsOf([&] { place = desktop->windows->readPlace(window.id); });
        // Being free of requests is not enough; the place worked out must equal the one the server
        // gives.
        EXPECT_EQ(place, live()) << step.what;
        EXPECT_EQ(asked > 0, step.isAsked) << step.what << ": " << asked << " requests";
    }
}

TEST_F(WindowListTest, AnUnchangedListingAsksTheServerNothingAndAChangeLittle) {
    const auto window = open(100, 100, 400, 300, 4900001, "quiet");
    const auto other = open(200, 200, 400, 300, 4900002, "other");
    const auto third = open(300, 300, 400, 300, 4900003, "third");
    // All three windows must be known and read before the quiet state can be measured.
    ASSERT_TRUE(desktop->waitUntil([&] { return desktop->numbers().size() == 3; }));
    desktop->settle();
    (void)desktop->numbers();

    // Requests are numbered in order: the requests a call made are the numbers it used up.
    xcb_connection_t* c = desktop->connection->get();
    // Counts the sequence numbers used between two markers, less the second marker itself.
    const auto requestsOf = [&](const std::function<void()>& call) {
        const unsigned int before = xcb_no_operation(c).sequence;
        call();
        return xcb_no_operation(c).sequence - before - 1;
    };
    // The listing, a single record, the service's enumeration and the application of a window must
    // all come from what is already held.
    EXPECT_EQ(requestsOf([&] {
                  EXPECT_EQ(desktop->numbers().size(), 3U);
                  EXPECT_EQ(desktop->listed(window.id)->applicationId, "Tool");
                  EXPECT_EQ(WindowService(*desktop->windows).enumerate().size(), 3U);
                  EXPECT_EQ(desktop->windows->applicationOf(other.id),
                            (halterby::RunningApplication{4900002, std::string("Tool")}));
              }),
              0U);

    // A retitled window is read again, and only it.
    halterby::x11::X11WindowList unread(*desktop->connection, {desktop->applications}, std::chrono::hours(1));
    // A second list on the same connection has read nothing yet, so its first listing shows what a
    // full reading costs. The limit is taken from this and not from a fixed number.
    const auto whole = requestsOf([&] { (void)unread.listWindows(); });
    desktop->setText(window.id, "_NET_WM_NAME", "UTF8_STRING", "spoken");
    (void)desktop->session->pointer();
    // The list must know of the new title before the count; otherwise it would answer with the old
    // one and seem cheap.
    desktop->settle();
    const auto retitled = requestsOf([&] { EXPECT_EQ(desktop->listed(window.id)->title, "spoken"); });
    EXPECT_LT(retitled, whole / 2) << "a whole listing takes " << whole;
    // The windows that were not read again must still have their right titles.
    EXPECT_EQ(desktop->listed(third.id)->title, "third");
}

// A window shown, however many are open, moves none of the others: the listing reads the new
// one and the stacking, not every kept place again (thousands of requests on a busy desktop).
TEST_F(WindowListTest, AWindowShownHasOnlyItselfReadNotEveryPlace) {
    // Kept so that the places of the old windows can be compared at the end.
    std::vector<XSession::ClientWindow> open10;
    for (int i = 0; i < 10; ++i)
        open10.push_back(open(20 + 30 * i, 40 + 20 * i, 300, 200, 4950001 + i, "old"));
    ASSERT_TRUE(desktop->waitUntil([&] { return desktop->numbers().size() == 10; }));
    desktop->settle();
    (void)desktop->numbers();
    xcb_connection_t* c = desktop->connection->get();
    const auto requestsOf = [&](const std::function<void()>& call) {
        const unsigned int before = xcb_no_operation(c).sequence;
        call();
        return xcb_no_operation(c).sequence - before - 1;
    };
    halterby::x11::X11WindowList unread(*desktop->connection, {desktop->applications}, std::chrono::hours(1));
    // The cost of reading ten windows from nothing, which serves as the measure for the one new
    // window.
    const auto whole = requestsOf([&] { (void)unread.listWindows(); });

    // Framed, placed and mapped by the window manager; the list hears of it as it happens.
    const auto shown = open(500, 400, 300, 200, 4950100, "new");
    (void)desktop->session->pointer();
    desktop->settle();
    std::vector<std::uint32_t> listed;
    // If a whole listing took 80 requests, the listing after the new window would have to stay
    // below 20.
    const auto asked = requestsOf([&] { listed = desktop->numbers(); });
    EXPECT_EQ(listed.size(), 11U);
    EXPECT_LT(asked, whole / 4) << "a whole listing of ten takes " << whole;
    // Few requests could also come from stale answers, so each old window's kept place is compared
    // with its record too.
    for (const auto& window : open10) {
        const auto record = desktop->listed(window.id);
        ASSERT_TRUE(record);
        EXPECT_EQ(desktop->windows->readPlace(window.id), record->bounds);
    }
    EXPECT_EQ(desktop->windows->readPlace(shown.id), desktop->listed(shown.id)->bounds);
}

// Sets up five windows of which three are to be enumerated: the active one, a real xterm and a
// minimized one. The program's own window and a small utility window are left out.
TEST_F(WindowListTest, WindowServiceEnumeratesRealClients) {
    const std::int32_t ownPid = desktop->windows->ownProcessId();
    EXPECT_EQ(ownPid, ::getpid());
    const pid_t xterm = desktop->session->spawn({"xterm", "-T", "shell", "-geometry", "80x24+600+100"});
    // Carries the process number the list takes for its own, which is what keeps it out of the
    // enumeration.
    const auto own = open(50, 50, 400, 300, ownPid, "ours");
    // A palette: a helper window, and small.
    const auto small = desktop->session->openWindow(50, 500, 150, 100, [&](xcb_window_t id) {
        desktop->setCardinal(id, "_NET_WM_PID", 4500001);
        desktop->setClass(id, "tool", "Tool");
        desktop->setText(id, "_NET_WM_NAME", "UTF8_STRING", "small");
        desktop->setAtoms(id, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_UTILITY"});
    });
    const auto hidden = open(900, 500, 500, 400, 4500002, "hidden");
    const auto big = open(300, 400, 800, 500, 4500003, "big");
    ASSERT_TRUE(run({"xdotool", "windowminimize", "--sync", xdotoolId(hidden.id)}));
    const auto terminal = desktop->waitForWindowOf(xterm);
    ASSERT_TRUE(terminal);
    // Makes big both the front window and the active one. This comes after the others are open,
    // since a window opened later could take the focus.
    ASSERT_TRUE(run({"xdotool", "windowactivate", "--sync", xdotoolId(big.id)}));
    desktop->settle();  // the restacking is told of

    const WindowService service(*desktop->windows);
    std::vector<halterby::WindowInfo> windows;
    ASSERT_TRUE(desktop->waitUntil([&] {
        // The result of the last try is kept for the checks below and for the failure message.
        windows = service.enumerate();
        // Waits for the minimizing to be known as well; until then the hidden window would still
        // be sorted among those on screen.
        return windows.size() == 3 && !windows.back().isOnScreen;
    })) << windows.size()
        << " windows";
    // On screen first, by application name; the minimized one last; ours and the small palette
    // not at all.
    EXPECT_EQ(windows[0].id, big.id);
    EXPECT_EQ(windows[0].appName, "Tool");
    EXPECT_EQ(windows[0].title, "big");
    EXPECT_EQ(windows[0].pid, 4500003);
    EXPECT_EQ(windows[0].bundleIdentifier, "Tool");
    // Equal to the area the client asked for, so the frame the window manager added is not part of
    // it.
    EXPECT_EQ(windows[0].bounds, big.area);
    EXPECT_EQ(windows[1].id, *terminal);
    EXPECT_EQ(windows[1].appName, "XTerm");
    EXPECT_EQ(windows[1].title, "shell");
    EXPECT_EQ(windows[1].pid, xterm);
    EXPECT_EQ(windows[1].bundleIdentifier, "debian-xterm");
    // Its application name "Tool" would sort before "XTerm"; being off screen weighs more than the
    // name.
    EXPECT_EQ(windows[2].id, hidden.id);
    EXPECT_FALSE(windows[2].isOnScreen);
    for (const auto& window : windows) {
        EXPECT_NE(window.id, own.id);
        EXPECT_NE(window.id, small.id);
    }

    const auto front = service.frontmostWindow();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->id, big.id);
    // The small palette is left out of the enumeration, yet a question about its own number is
    // still answered.
    EXPECT_EQ(service.currentBounds(small.id), small.area) << "any window is answered";
    xcb_destroy_window(desktop->session->connection(), big.id);
    desktop->session->flush();
    // A window that is gone has no bounds; the wait is for the list to hear of its end.
    EXPECT_TRUE(desktop->waitUntil([&] { return !service.currentBounds(big.id); }));
}

// ---------------------------------------------------------------------------------------------
// A client that sets no _NET_WM_PID (Xt programs such as xcalc, some games): the server names its
// process when it can, and where it cannot the window still takes part, by its number and class.

struct UnnamedProcessCase {
    std::string name;
    // Whether the server offers X-Resource, the extension through which it can tell the process
    // behind a client.
    bool hasResourceExtension;
};

class WindowsWithoutAProcessProperty : public testing::TestWithParam<UnnamedProcessCase> {};

TEST_P(WindowsWithoutAProcessProperty, AreListedAndCanBeInFront) {
    XSession::Options options;
    // Turns the extension off at the server's start, so no process number can be found from either
    // side.
    if (!GetParam().hasResourceExtension) options.serverArguments = {"-extension", "X-Resource"};
    XSession::StartError error;
    const auto desktop = ListedDesktop::start(options, error);
    if (!desktop && error.isXvfbUnavailable) GTEST_SKIP() << "Xvfb could not start: " << error.message;
    ASSERT_TRUE(desktop) << error.message;
    // A real client is needed, as the test's own windows would belong to the test process.
    const pid_t pid = desktop->session->spawn({"xcalc", "-geometry", "300x400+100+100"});
    std::optional<WindowRecord> record;
    std::uint32_t id = 0;
    ASSERT_TRUE(desktop->waitUntil([&] {
        // The window is looked for by its application name, since without the extension it cannot
        // be found by process number. The record and number of the match stay set for the checks
        // below.
        for (const auto number : desktop->numbers()) {
            record = desktop->listed(number);
            id = number;
            if (record && record->applicationName == "XCalc") return true;
        }
        return false;
    })) << "xcalc did not show";
    // Makes xcalc active before the object that watches the front application is created, so it is
    // in front from the start.
    ASSERT_TRUE(desktop->session->run({"xdotool", "windowactivate", "--sync", xdotoolId(id)}));
    desktop->settle();
    halterby::NotificationDispatcher workspace;
    halterby::x11::X11FrontmostApplication front(*desktop->connection, *desktop->windows, workspace);
    const WindowService service(*desktop->windows);

    // Where no process is known the service and the front application give 0, while the record
    // itself holds no number at all.
    const std::int32_t expectedPid = GetParam().hasResourceExtension ? pid : 0;
    if (GetParam().hasResourceExtension) {
        EXPECT_EQ(record->processId, pid);
    } else {
        EXPECT_FALSE(record->processId);
    }
    // The class serves as the application ID here, with or without a process number.
    EXPECT_EQ(record->applicationId, "XCalc");
    const auto frontWindow = service.frontmostWindow();
    ASSERT_TRUE(frontWindow) << "the active window is the front window, process or not";
    EXPECT_EQ(frontWindow->id, id);
    EXPECT_EQ(frontWindow->pid, expectedPid);
    EXPECT_EQ(frontWindow->bundleIdentifier, "XCalc");
    // A process number of 0 must not make the front application count as missing.
    EXPECT_EQ(front.frontmostApplication(),
              (halterby::RunningApplication{expectedPid, std::string("XCalc")}));
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowsWithoutAProcessProperty,
                         testing::Values(UnnamedProcessCase{"ProcessFromTheServer", true},
                                         UnnamedProcessCase{"NoProcessAtAll", false}),
                         CaseName{});

// ---------------------------------------------------------------------------------------------
// The front application and its notifications.

class FrontmostApplicationTest : public WindowListTest {
protected:
    void SetUp() override {
        WindowListTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be asked about here; without a session the lines below would use a null desktop.
        if (IsSkipped() || HasFatalFailure()) return;
        front = std::make_unique<halterby::x11::X11FrontmostApplication>(*desktop->connection,
                                                                         *desktop->windows, workspace);
        ASSERT_TRUE(front->isWatching());
        // The observers are added once the object exists, so anything posted while it was being
        // created is not recorded.
        activations = workspace.addObserver(halterby::SystemEvent::applicationActivated,
                                            [this] { posted.push_back("activate"); });
        deactivations = workspace.addObserver(halterby::SystemEvent::applicationDeactivated,
                                              [this] { posted.push_back("deactivate"); });
    }

    // googletest's ASSERT needs a function returning void and ends only this helper, so a failed
    // command fails the test without stopping it at the call.
    void activate(xcb_window_t window) {
        ASSERT_TRUE(run({"xdotool", "windowactivate", "--sync", xdotoolId(window)}));
    }

    void settle() { desktop->settle(); }
    /// Waits for the program to have announced `count` changes in all.
    bool announced(std::size_t count) {
        // Settles on each try so that pending events are handled; the count starts from the last
        // time posted was cleared.
        return desktop->waitUntil([&] {
            settle();
            return posted.size() >= count;
        });
    }

    // Declared before front so that it is destroyed after it: front is built on a reference to
    // this dispatcher.
    halterby::NotificationDispatcher workspace;
    std::unique_ptr<halterby::x11::X11FrontmostApplication> front;
    halterby::Registration activations;
    halterby::Registration deactivations;
    // The notifications in the order they came. Tests clear it before a step to look at that step
    // alone.
    std::vector<std::string> posted;
};

// Steam marks a game's window once it is up, by which time it is usually in front: the front
// application changes with the mark, and the change is announced.
TEST_F(FrontmostApplicationTest, TheActiveWindowMarkedAsASteamGameIsAnnounced) {
    const auto game = open(50, 50, 400, 300, 4600011, "Some Game");
    using halterby::RunningApplication;
    // Activates again on each try until the window stays in front under its first application, so
    // that the mark below changes a known state.
    ASSERT_TRUE(desktop->waitUntil([&] {
        activate(game.id);
        settle();
        return front->frontmostApplication() == RunningApplication{4600011, std::string("Tool")};
    }));
    posted.clear();
    desktop->setCardinal(game.id, "STEAM_GAME", 12345);
    (void)desktop->session->pointer();  // a round trip: the property is set
    EXPECT_TRUE(desktop->waitUntil([&] {
        return front->frontmostApplication() == RunningApplication{4600011, std::string("steam_app_12345")};
    }));
    // The window stays the same and only its application changes, so a single activation is
    // announced and no application is left.
    EXPECT_EQ(posted, (std::vector<std::string>{"activate"}));
}

TEST_F(FrontmostApplicationTest, ActivationIsAnnouncedAtOnce) {
    const auto first = open(50, 50, 400, 300, 4600001, "first");
    // Shares the process number and class of the first, so the two windows are one application.
    const auto second = open(150, 150, 400, 300, 4600001, "second of the same process");
    // Has a GTK application ID and no class, which makes it a different application by both number
    // and ID.
    const auto other = desktop->session->openWindow(300, 300, 400, 300, [&](xcb_window_t id) {
        desktop->setCardinal(id, "_NET_WM_PID", 4600002);
        desktop->setText(id, "_GTK_APPLICATION_ID", "UTF8_STRING", "org.example.Gtk");
    });
    using halterby::RunningApplication;

    // openbox focuses each new window as it maps it, and on a loaded machine it may still be at
    // that after the first activation: activate until it stays.
    EXPECT_TRUE(desktop->waitUntil([&] {
        activate(first.id);
        settle();
        return front->frontmostApplication() == RunningApplication{4600001, std::string("Tool")};
    }));

    // Another application: the previous one is left, the new one comes.
    posted.clear();
    // Leaving and coming are posted in that order, so an observer never sees two applications in
    // front.
    activate(other.id);
    EXPECT_TRUE(announced(2));
    EXPECT_EQ(posted, (std::vector<std::string>{"deactivate", "activate"}));
    EXPECT_EQ(front->frontmostApplication(), (RunningApplication{4600002, std::string("org.example.Gtk")}));

    // Another window of the same application is announced too, as an activation only.
    posted.clear();
    activate(first.id);
    // Going back from the other application again gives two notifications; they are waited for and
    // dropped so that they do not mix with the next step.
    EXPECT_TRUE(announced(2));
    posted.clear();
    activate(second.id);
    EXPECT_TRUE(announced(1));
    EXPECT_EQ(posted, (std::vector<std::string>{"activate"}));
    // What an activation changed is read once, when it is told of: the focus poll that follows
    // the notification asks the server nothing more. (Set by hand, so that the window manager
    // restacks nothing later.)
    const xcb_window_t firstId = first.id;
    xcb_change_property(desktop->session->connection(), XCB_PROP_MODE_REPLACE, desktop->session->root(),
                        desktop->session->atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &firstId);
    (void)desktop->session->pointer();
    // The one reading that the change causes happens here, before the counting starts.
    settle();
    xcb_connection_t* c = desktop->connection->get();
    const unsigned int before = xcb_no_operation(c).sequence;
    // The front window and the front application together must send nothing, hence a difference of
    // 0 between the two markers.
    EXPECT_EQ(WindowService(*desktop->windows).frontmostWindow()->id, first.id);
    EXPECT_EQ(front->frontmostApplication(), (RunningApplication{4600001, std::string("Tool")}));
    EXPECT_EQ(xcb_no_operation(c).sequence - before - 1, 0U);

    // The window manager reports no active window, as openbox does when the desktop is clicked
    // and the focus goes to a window no client owns.
    posted.clear();
    xcb_connection_t* session = desktop->session->connection();
    const xcb_window_t unmanaged = focusNoClient();
    // Written by hand after the focus has moved: with the focus still on a client, that client
    // would count as active.
    const xcb_window_t none = XCB_WINDOW_NONE;
    xcb_change_property(session, XCB_PROP_MODE_REPLACE, desktop->session->root(),
                        desktop->session->atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &none);
    (void)desktop->session->pointer();
    EXPECT_TRUE(announced(1));
    // Only the first entry is sure, as others may have followed while waiting.
    EXPECT_EQ(posted.front(), "deactivate");
    // openbox may give the focus to a window again meanwhile; what the program answers agrees
    // with what it last announced.
    settle();
    EXPECT_EQ(front->frontmostApplication().has_value(), posted.back() == "activate");
    xcb_destroy_window(session, unmanaged);

    // openbox leaves the property on the last window when it closes: a window that is gone
    // names no application.
    activate(other.id);
    // Both applications lose all their windows, so no other client is left that could take over
    // the front.
    for (const auto id : {first.id, second.id, other.id})
        xcb_destroy_window(desktop->session->connection(), id);
    desktop->session->flush();
    // Waits until the list has heard of the end of each window; before that the old application
    // could still be answered.
    EXPECT_TRUE(desktop->waitUntil([&] { return desktop->numbers().empty(); }));
    EXPECT_FALSE(front->frontmostApplication());
}

TEST_F(FrontmostApplicationTest, StopsPostingOnceGone) {
    const auto first = open(50, 50, 400, 300, 4700001, "first");
    const auto second = open(150, 150, 400, 300, 4700002, "second");
    // Notifications from opening the windows are taken in and dropped, so that anything recorded
    // later comes after the destruction.
    settle();
    posted.clear();
    front.reset();
    // The connection's handler stays behind; running it must neither post nor touch the
    // destroyed object.
    activate(first.id);
    activate(second.id);
    // Runs the handlers for both activations; without it posted would be empty simply because
    // nothing had been handled yet.
    settle();
    EXPECT_TRUE(posted.empty());
}

}  // namespace
