/*
 * Runs a hotkey registrar and the hotkey manager above it against a real X server and checks which
 * key presses reach the manager's handlers. Key presses are injected through the session, travel
 * over the registrar's own X connection, and end as counter increments in the fixture. A second
 * client on its own connection competes for the same keys through focus, key grabs or a keyboard
 * grab, and records what it receives. Because several connections are involved, the tests pump
 * until an expected state appears, and settle before asserting that nothing further happened. The
 * last test needs no server.
 */
#include <gtest/gtest.h>

#include "tests/support/CaseName.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "model/HotkeyManager.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/sim/SimKeyboardLayout.h"
#include "platform/sim/SimLogSink.h"
#include "platform/x11/X11HotkeyRegistrar.h"
#include "tests/x11/support/XSession.h"

namespace {

using halterby::Hotkey;
using halterby::HotkeyManager;
using halterby::x11::X11HotkeyRegistrar;
using halterby::xtest::pumpOnce;
using halterby::xtest::pumpUntil;
using halterby::xtest::XSession;
using Role = HotkeyManager::Role;

// X keycodes of the default (evdev) keymap.
constexpr std::uint8_t kControlL = 37;
constexpr std::uint8_t kAltL = 64;
constexpr std::uint8_t kL = 46;
constexpr std::uint8_t kNumLock = 77;
constexpr std::uint8_t kCapsLock = 66;
constexpr std::uint8_t kShiftL = 50;
constexpr std::uint8_t kEscape = 9;

// Virtual key code and hotkey modifier bits of the default toggle combination, Ctrl+Alt+L.
constexpr std::uint32_t kLKeyCode = 37;
// These bits add up to 0x1800, and the panic combination adds 0x200 for 0x1a00. They belong to the
// hotkey model and differ from the X modifier masks, where the same Ctrl+Alt is 0x04 | 0x08 =
// 0x0c.
constexpr std::uint32_t kControlOption = 0x1000 | 0x800;
// The key here is a virtual key code, not an X keycode. The number 37 means L in this numbering
// but left Control in the X one (`kControlL`), so the two sets of constants must not be swapped.
const Hotkey kToggle{kLKeyCode, kControlOption};
// The default panic combination, Ctrl+Alt+Shift+Esc.
const Hotkey kPanic{53, kControlOption | 0x200};

// The X form of the modifiers in `kToggle`, needed when the other client grabs the same
// combination directly. It relies on Alt being bound to Mod1.
constexpr std::uint16_t kControlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;

/// Another client: a connection of its own with a focused window that records the keys it
/// is sent, and that can grab keys itself.
class OtherClient {
public:
    // The window selects key presses for `pressesOf` and structure events for the MapNotify that
    // `takeFocus` waits for. Creating and mapping are only buffered by xcb, so the flush is what
    // sends them; the window may still be unmapped when the constructor returns.
    explicit OtherClient(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        root_ = screen->root;
        window_ = xcb_generate_id(connection_);
        const std::uint32_t values[] = {XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        // The value list must hold one entry for each bit of the value mask, in bit order. Only
        // the event mask is set here, hence a single value.
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root_, 100, 100, 300, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, values);
        xcb_map_window(connection_, window_);
        xcb_flush(connection_);
    }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;
    // Closing the connection also makes the server destroy the window and drop the grabs this
    // client still holds, so tests need not release them.
    ~OtherClient() { xcb_disconnect(connection_); }

    /// Waits until the window is shown and gives it the keyboard focus.
    bool takeFocus() {
        // A map request that comes while the window manager is still starting is lost: ask
        // again until the window shows.
        const bool shown = pumpUntil([this] {
            // MapNotify is picked up here, so each round of the wait first learns whether an
            // earlier map request worked. Mapping a window that is already mapped has no effect,
            // which makes the repeated request harmless.
            readEvents();
            if (!isMapped_) {
                xcb_map_window(connection_, window_);
                xcb_flush(connection_);
            }
            return isMapped_;
        });
        if (!shown) return false;
        // The server rejects focus for a window that is not viewable, which is why this comes
        // after the wait above.
        xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
        // The answer itself is not used. Its arrival proves that the server has processed the
        // focus request sent before it on this connection, so keys pressed after the return go to
        // this window.
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        return true;
    }

    /// Presses of `keycode` the window received so far.
    int pressesOf(std::uint8_t keycode) {
        // Takes in what has arrived but does not wait, so callers poll this inside `pumpUntil`.
        // The count covers the client's whole lifetime and ignores modifiers: L pressed with
        // Ctrl+Alt and a plain L count alike.
        readEvents();
        int count = 0;
        for (const std::uint8_t k : presses_) count += k == keycode ? 1 : 0;
        return count;
    }

    /// Grabs the key on the root window with exactly these modifiers; the X error code, or 0.
    int grab(std::uint8_t keycode, std::uint16_t modifiers) {
        // The checked request is answered before this returns, so the grab is either in force or
        // known to have failed. A combination held by another client gives BadAccess. With owner
        // events off, presses caught by the grab are reported to this connection even when its
        // window has no focus, and so they show up in `pressesOf`.
        xcb_generic_error_t* error =
            xcb_request_check(connection_, xcb_grab_key_checked(connection_, 0, root_, modifiers, keycode,
                                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        const int code = error != nullptr ? error->error_code : 0;
        free(error);
        return code;
    }

    // Unlike `grab`, this does not wait for the server. A later request on the same connection is
    // still handled after it.
    void ungrab(std::uint8_t keycode, std::uint16_t modifiers) {
        xcb_ungrab_key(connection_, keycode, root_, modifiers);
        xcb_flush(connection_);
    }

    /// Takes the whole keyboard, as a game does; true when the server granted it.
    bool grabKeyboard() {
        xcb_grab_keyboard_reply_t* reply =
            xcb_grab_keyboard_reply(connection_,
                                    xcb_grab_keyboard(connection_, 0, root_, XCB_CURRENT_TIME,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                    nullptr);
        // A missing reply means the request failed; a reply with another status means it was
        // refused, for instance because a different client already holds the keyboard. Both count
        // as not granted.
        const bool granted = reply != nullptr && reply->status == XCB_GRAB_STATUS_SUCCESS;
        free(reply);
        return granted;
    }

private:
    void readEvents() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            // The top bit marks events that a client sent with SendEvent. It is masked off so that
            // the comparison sees the plain event type.
            const std::uint8_t type = event->response_type & 0x7f;
            if (type == XCB_KEY_PRESS)
                presses_.push_back(reinterpret_cast<xcb_key_press_event_t*>(event)->detail);
            if (type == XCB_MAP_NOTIFY) isMapped_ = true;
            // xcb hands over each event as allocated memory that the caller has to free.
            free(event);
        }
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
    xcb_window_t window_ = 0;
    bool isMapped_ = false;
    // X keycodes in order of arrival, from the focused window as well as from this client's grabs.
    // Nothing clears it.
    std::vector<std::uint8_t> presses_;
};

/// A session, the registrar on it and the hotkey manager over it, counting toggle presses.
class X11HotkeyTest : public testing::Test {
protected:
    void SetUp() override {
        // A machine where Xvfb cannot start skips the tests, while any other start failure fails
        // them. Both leave SetUp early, so the registrar and the manager exist only when there is
        // a session.
        XSession::StartError error;
        session = XSession::start({}, error);
        if (!session && error.isXvfbUnavailable) GTEST_SKIP() << "Xvfb could not start: " << error.message;
        ASSERT_TRUE(session) << error.message;
        registrar = std::make_unique<X11HotkeyRegistrar>(session->display(), queue, log);
        manager = std::make_unique<HotkeyManager>(*registrar, queue, layout, log);
        // The press handler is installed before any test registers a hotkey. The role handlers
        // only increase counters, which the tests read while pumping.
        manager->installHandler();
        ASSERT_TRUE(manager->isHandlerInstalled());
        manager->setHandler(Role::toggle, [this] { ++toggles; });
        manager->setHandler(Role::pickWindow, [this] { ++picks; });
        manager->setHandler(Role::panic, [this] { ++panics; });
    }

    /// Presses the keys in order and releases them in reverse, through XTest.
    void press(const std::vector<std::uint8_t>& keys) {
        // Modifiers go first in the list, so they are down before the main key and still down when
        // it is released. Passing a lock key alone switches its lock, and it stays switched for
        // the presses that follow.
        for (const std::uint8_t k : keys) session->key(k, true);
        for (auto k = keys.rbegin(); k != keys.rend(); ++k) session->key(*k, false);
        session->flush();
    }
    void pressToggle() { press({kControlL, kAltL, kL}); }
    void pressPanic() { press({kControlL, kAltL, kShiftL, kEscape}); }

    /// Everything sent so far has reached the registrar and what it posted has run.
    void settle() {
        (void)session->pointer();
        // The reply to this request comes after the events the server had already queued for the
        // registrar, so `drain` finds them in xcb's queue. Pumping comes last because it runs what
        // draining posted. Without this, a check that a counter did not rise could pass merely
        // because the press was still on its way.
        xcb_connection_t* c = registrar->connection()->get();
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        registrar->connection()->drain();
        pumpOnce();
    }

    // Gives the number from the first hotkey message that contains a status, or nothing when none
    // does. In "(status=-9878)" the text after the 7 characters of "status=" is "-9878)", and
    // `stoi` stops at the bracket. Later statuses stay hidden behind the first.
    std::optional<int> statusLogged() const {
        for (const auto& line : sink.messages("hotkey")) {
            const auto at = line.find("status=");
            if (at != std::string::npos) return std::stoi(line.substr(at + 7));
        }
        return std::nullopt;
    }

    // Members are destroyed in reverse order: the manager goes before the registrar it refers to,
    // the registrar before the session whose display it uses, and the sink, log, queue and layout
    // last. Keep this order when adding members.
    halterby::sim::SimLogSink sink;
    halterby::Log log{sink};
    halterby::qt::QtMainQueue queue;
    halterby::sim::SimKeyboardLayout layout = halterby::sim::SimKeyboardLayout::usQwerty();
    std::unique_ptr<XSession> session;
    std::unique_ptr<X11HotkeyRegistrar> registrar;
    std::unique_ptr<HotkeyManager> manager;
    int toggles = 0;
    int picks = 0;
    int panics = 0;
};

// ---- presses ---------------------------------------------------------------------------------

struct PressCase {
    const char* name;
    // Uses a real terminal as the focused client. The test cannot ask it which keys it received,
    // so these rows check only that the toggle fired.
    bool xtermInFront;
    bool numLock;
    bool capsLock;
};

class X11HotkeyPressTest : public X11HotkeyTest, public testing::WithParamInterface<PressCase> {};

TEST_P(X11HotkeyPressTest, FiresWhileAnotherClientHasFocusAndIsKeptFromIt) {
    const PressCase& row = GetParam();
    OtherClient other(session->display());
    if (row.xtermInFront) {
        session->spawn({"xterm"});
        ASSERT_TRUE(
            session->run({"xdotool", "search", "--sync", "--class", "xterm", "windowactivate", "--sync"}))
            << "xterm did not come to the front";
    } else {
        ASSERT_TRUE(other.takeFocus());
    }
    // Registration happens before the locks are switched on, so the grabs made now have to match
    // presses under a lock state that comes later.
    manager->registerHotkey(Role::toggle, kToggle);
    ASSERT_EQ(manager->registered().size(), 1U) << sink.messages("hotkey").front();
    if (row.numLock) press({kNumLock});
    if (row.capsLock) press({kCapsLock});

    pressToggle();
    EXPECT_TRUE(pumpUntil([&] { return toggles == 1; }));
    if (!row.xtermInFront) {
        // The L of the combination never reached the focused window; a plain L does.
        press({kL});
        EXPECT_TRUE(pumpUntil([&] { return other.pressesOf(kL) > 0; }));
        // Presses arrive in the order they were made, so once the plain L is here, a leaked L from
        // the combination would have been counted too and the total would be 2.
        EXPECT_EQ(other.pressesOf(kL), 1);
    }
    EXPECT_EQ(toggles, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, X11HotkeyPressTest,
                         testing::Values(PressCase{"plain", false, false, false},
                                         PressCase{"numLockOn", false, true, false},
                                         PressCase{"capsLockOn", false, false, true},
                                         PressCase{"bothLocksOn", false, true, true},
                                         PressCase{"xtermInFront", true, false, false},
                                         PressCase{"xtermInFrontWithNumLock", true, true, false}),
                         CaseName{});

struct HeldCase {
    const char* name;
    Role role;
    Hotkey hotkey;
    // Pressed in this order and held through both presses of `key`, then released in reverse.
    std::vector<std::uint8_t> modifierKeys;
    std::uint8_t key;
};

class X11HotkeyHeldTest : public X11HotkeyTest, public testing::WithParamInterface<HeldCase> {};

TEST_P(X11HotkeyHeldTest, AHeldCombinationFiresOnce) {
    const HeldCase& row = GetParam();
    manager->registerHotkey(row.role, row.hotkey);
    ASSERT_EQ(manager->registered().count(row.role), 1U);
    // A reference, so the waits below see the counter change. Every role other than panic reads
    // the toggle counter, so a row for `pickWindow` would need a case of its own here.
    const int& fired = row.role == Role::panic ? panics : toggles;
    // Auto-repeat after 30 ms, 100 times a second.
    ASSERT_TRUE(session->run({"xset", "r", "rate", "30", "100"}));
    // The keys are pressed one by one instead of through `press`, which would release them at once
    // and leave no time for auto-repeat.
    for (const std::uint8_t k : row.modifierKeys) session->key(k, true);
    session->key(row.key, true);
    session->flush();
    // Waits for proof that repeats really reached the registrar; otherwise a single report would
    // say nothing about filtering. At the rate set above, the third repeat is due about 50 ms
    // after the press (30, 40, 50).
    EXPECT_TRUE(pumpUntil([&] { return registrar->repeatCount() >= 3; }));
    // Let go of the key only, and press it again: a new press.
    session->key(row.key, false);
    // The modifiers are still down, so this alone completes the combination again. One report for
    // the long hold and one for this press make the expected 2.
    session->key(row.key, true);
    session->key(row.key, false);
    for (auto k = row.modifierKeys.rbegin(); k != row.modifierKeys.rend(); ++k) session->key(*k, false);
    session->flush();
    EXPECT_TRUE(pumpUntil([&] { return fired == 2; }));
    // The wait above ends as soon as the count is 2. Settling gives a surplus report the chance to
    // arrive and raise it to 3.
    settle();
    EXPECT_EQ(fired, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, X11HotkeyHeldTest,
    testing::Values(HeldCase{"toggle", Role::toggle, kToggle, {kControlL, kAltL}, kL},
                    // Grabbed and watched in raw events: still one report per press.
                    HeldCase{"panic", Role::panic, kPanic, {kControlL, kAltL, kShiftL}, kEscape}),
    CaseName{});

// A press is handed on only after the hook that reads what came before it on other connections
// (a window made active) has run.
TEST_F(X11HotkeyTest, TheHookBeforeAPressRunsFirst) {
    // Tells three outcomes apart: -1 if the hook never ran, 0 if it ran before the toggle handler,
    // and 1 if it ran after it.
    int togglesSeenBefore = -1;
    registrar->beforePress = [&] { togglesSeenBefore = toggles; };
    manager->registerHotkey(Role::toggle, kToggle);
    pressToggle();
    ASSERT_TRUE(pumpUntil([&] { return toggles == 1; }));
    EXPECT_EQ(togglesSeenBefore, 0);
}

TEST_F(X11HotkeyTest, UnregisteredCombinationNoLongerFiresAndReachesTheFocusedClient) {
    OtherClient other(session->display());
    ASSERT_TRUE(other.takeFocus());
    manager->registerHotkey(Role::toggle, kToggle);
    pressToggle();
    ASSERT_TRUE(pumpUntil([&] { return toggles == 1; }));

    manager->unregisterAll();
    // Leaves NumLock on, so the next press carries Mod2 as well and would hit a leftover grab for
    // that lock state.
    press({kNumLock});  // no variant may stay behind
    pressToggle();
    EXPECT_TRUE(pumpUntil([&] { return other.pressesOf(kL) == 1; }));
    settle();
    EXPECT_EQ(toggles, 1);
}

// ---- refusals --------------------------------------------------------------------------------

// What another client holding the combination, or the whole keyboard, leaves of each role: the
// panic key is also watched in raw key events, the others stay the other client's.
enum class Obstacle { none, combinationGrabbed, keyboardGrabbed };

struct ReachCase {
    const char* name;
    Role role;
    Obstacle obstacle;
    bool numLock;
    bool capsLock;
    // Reports expected from one press: 1 for panic whatever the obstacle, 0 for a toggle that
    // another client has taken.
    int expectedPresses;
};

class X11HotkeyReachTest : public X11HotkeyTest, public testing::WithParamInterface<ReachCase> {};

TEST_P(X11HotkeyReachTest, ThePanicKeyIsHeardOncePastAnotherClient) {
    const ReachCase& row = GetParam();
    const bool isPanic = row.role == Role::panic;
    const std::uint8_t key = isPanic ? kEscape : kL;
    const std::uint16_t modifiers = isPanic ? kControlAlt | XCB_MOD_MASK_SHIFT : kControlAlt;
    const auto pressIt = [&] { isPanic ? pressPanic() : pressToggle(); };
    const int& fired = isPanic ? panics : toggles;

    // It never takes the focus here. The presses it records come from its own key or keyboard
    // grab, which is why they are checked only in rows with an obstacle.
    OtherClient other(session->display());
    if (row.obstacle == Obstacle::combinationGrabbed) {
        // As a desktop that binds the combination does: with every lock-key variant.
        for (const int locks :
             {0, int(XCB_MOD_MASK_2), int(XCB_MOD_MASK_LOCK), XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK}) {
            // A key grab matches the modifier state exactly. With Ctrl+Alt at 0x0c, the four grabs
            // are 0x0c, 0x1c with NumLock, 0x0e with CapsLock and 0x1e with both; leaving one out
            // would let the press through under that lock state.
            ASSERT_EQ(other.grab(key, static_cast<std::uint16_t>(modifiers | locks)), 0);
        }
    }
    manager->registerHotkey(row.role, isPanic ? kPanic : kToggle);
    // A refusal is logged for the panic role as well, although its press is still reported. A
    // keyboard grab causes no refusal, because it is taken only after the registration.
    const bool refused = row.obstacle == Obstacle::combinationGrabbed;
    EXPECT_EQ(statusLogged(),
              refused ? std::optional<int>(X11HotkeyRegistrar::hotKeyExistsStatus) : std::nullopt);
    if (row.obstacle == Obstacle::keyboardGrabbed) {
        // While one client holds the whole keyboard, key grabs of other clients are not activated.
        // The registrar's grab therefore stays in place but does not deliver the press.
        ASSERT_TRUE(other.grabKeyboard());
    }
    if (row.numLock) press({kNumLock});
    if (row.capsLock) press({kCapsLock});

    pressIt();
    if (row.obstacle != Obstacle::none) {
        // The press reached the other client all the same.
        EXPECT_TRUE(pumpUntil([&] { return other.pressesOf(key) == 1; }));
    }
    // With 0 expected presses this is true at once, so for the toggle rows the real check is the
    // one after `settle`. For panic, settling exposes a second report of the same press.
    EXPECT_TRUE(pumpUntil([&] { return fired >= row.expectedPresses; }));
    settle();
    EXPECT_EQ(fired, row.expectedPresses);

    // Unregistered, it is neither grabbed nor watched any longer.
    manager->unregisterAll();
    // The obstacle is still in place, so this also shows that the raw event path has stopped
    // reporting, not just the grab.
    pressIt();
    settle();
    EXPECT_EQ(fired, row.expectedPresses);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, X11HotkeyReachTest,
    testing::Values(
        ReachCase{"panicGrabbedByUs", Role::panic, Obstacle::none, false, false, 1},
        ReachCase{"panicGrabbedByUsWithBothLocks", Role::panic, Obstacle::none, true, true, 1},
        ReachCase{"panicGrabbedByAnother", Role::panic, Obstacle::combinationGrabbed, false, false, 1},
        ReachCase{"panicGrabbedByAnotherWithNumLock", Role::panic, Obstacle::combinationGrabbed, true, false,
                  1},
        ReachCase{"panicWhileAnotherHoldsTheKeyboard", Role::panic, Obstacle::keyboardGrabbed, false, false,
                  1},
        ReachCase{"panicWhileAnotherHoldsTheKeyboardWithCapsLock", Role::panic, Obstacle::keyboardGrabbed,
                  false, true, 1},
        ReachCase{"toggleGrabbedByAnother", Role::toggle, Obstacle::combinationGrabbed, false, false, 0},
        ReachCase{"toggleWhileAnotherHoldsTheKeyboard", Role::toggle, Obstacle::keyboardGrabbed, false, false,
                  0}),
    CaseName{});

struct TakenCase {
    const char* name;
    std::uint16_t othersModifiers;  // what the other client holds with L
};

class X11HotkeyTakenTest : public X11HotkeyTest, public testing::WithParamInterface<TakenCase> {};

TEST_P(X11HotkeyTakenTest, IsRefusedAsExistingAndLeavesNothingGrabbed) {
    OtherClient other(session->display());
    // Only this one modifier state is taken, so in the lock rows the registrar can still grab the
    // plain combination. One refused variant must be enough to refuse the whole hotkey.
    ASSERT_EQ(other.grab(kL, GetParam().othersModifiers), 0);

    manager->registerHotkey(Role::toggle, kToggle);
    EXPECT_TRUE(manager->registered().empty());
    EXPECT_EQ(sink.messages("hotkey"),
              std::vector<std::string>{
                  "Hotkey grab for toggle (Ctrl+Alt+L) failed: X error BadAccess: another client "
                  "grabbed it first (status=-9878)"});

    // The variants that could be grabbed were let go again: the other client gets them all.
    settle();
    // The settling before this line includes a round trip on the registrar's connection, so the
    // server has handled its releases before the other client tries the grabs. Requests on
    // different connections have no order of their own.
    other.ungrab(kL, GetParam().othersModifiers);
    const std::uint16_t numLock = registrar->numLockMask();
    // With a mask of 0 the NumLock variants would equal the ones without it, and the loop would
    // test two combinations instead of four.
    ASSERT_NE(numLock, 0);
    for (const int locks : {0, int(numLock), int(XCB_MOD_MASK_LOCK), numLock | XCB_MOD_MASK_LOCK}) {
        EXPECT_EQ(other.grab(kL, static_cast<std::uint16_t>(kControlAlt | locks)), 0) << "locks " << locks;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, X11HotkeyTakenTest,
                         testing::Values(TakenCase{"sameCombination", kControlAlt},
                                         TakenCase{"onlyItsNumLockVariant", kControlAlt | XCB_MOD_MASK_2},
                                         TakenCase{"onlyItsCapsLockVariant",
                                                   kControlAlt | XCB_MOD_MASK_LOCK}),
                         CaseName{});

struct OwnRefusalCase {
    const char* name;
    std::uint32_t keyCode;
    std::int32_t status;
    const char* reason;  // what the log says after "failed: "
};

class X11HotkeyOwnRefusalTest : public X11HotkeyTest, public testing::WithParamInterface<OwnRefusalCase> {};

TEST_P(X11HotkeyOwnRefusalTest, FailsWithAStatusAndKeepsTheFirstRegistration) {
    manager->registerHotkey(Role::toggle, kToggle);
    // The second registration is the one meant to fail. `statusLogged` returns the first status in
    // the log, so the match below also requires that the toggle registration logged none.
    manager->registerHotkey(Role::pickWindow, Hotkey{GetParam().keyCode, kControlOption});
    EXPECT_EQ(manager->registered().count(Role::pickWindow), 0U);
    EXPECT_EQ(statusLogged(), GetParam().status);
    const auto lines = sink.messages("hotkey");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        // The text between the brackets is left open because it depends on the key code. The role,
        // the reason and the position of the status are what must match.
        return line.starts_with("Hotkey grab for pickWindow (") &&
               line.find(std::string("failed: ") + GetParam().reason + " (status=") != std::string::npos;
    })) << testing::PrintToString(lines);

    // The refused role must not have disturbed the working one. In the row where both use the same
    // combination, the press has to go to the toggle alone.
    pressToggle();
    EXPECT_TRUE(pumpUntil([&] { return toggles == 1; }));
    EXPECT_EQ(picks, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, X11HotkeyOwnRefusalTest,
    testing::Values(OwnRefusalCase{"sameCombinationAsAnotherRole", kLKeyCode,
                                   X11HotkeyRegistrar::hotKeyExistsStatus,
                                   "Halterby grabbed it already for another hotkey"},
                    OwnRefusalCase{"keyCodeWithoutAKey", 52, X11HotkeyRegistrar::unknownKeyStatus,
                                   "no key of this keyboard has the virtual key code 52"},
                    OwnRefusalCase{"keyCodeBeyondTheTable", 70000, X11HotkeyRegistrar::unknownKeyStatus,
                                   "no key of this keyboard has the virtual key code 70000"}),
    CaseName{});

// ---- keyboard changes ------------------------------------------------------------------------

struct ChangeCase {
    const char* name;
    std::vector<std::string> command;
    // The modifier that NumLock is bound to once the command has run. The registrar has to find it
    // anew, as it may differ from the Mod2 it starts with.
    std::uint16_t numLockMask;  // after the change
};

class X11HotkeyKeyboardChangeTest : public X11HotkeyTest, public testing::WithParamInterface<ChangeCase> {};

TEST_P(X11HotkeyKeyboardChangeTest, GrabsAreRenewedAndStillFireWithNumLock) {
    OtherClient other(session->display());
    ASSERT_TRUE(other.takeFocus());
    manager->registerHotkey(Role::toggle, kToggle);
    ASSERT_EQ(registrar->numLockMask(), XCB_MOD_MASK_2);

    ASSERT_TRUE(session->run(GetParam().command));
    // The command can finish before the registrar has handled the change, so the test waits for a
    // renewed grab before it reads the mask or presses keys.
    ASSERT_TRUE(pumpUntil([&] { return registrar->regrabCount() > 0; }));
    EXPECT_EQ(registrar->numLockMask(), GetParam().numLockMask);

    press({kNumLock});
    // With NumLock on Mod3 the state is 0x0c | 0x20 = 0x2c. Grabs still made for Mod2 (0x1c) would
    // miss it, and the L would go to the focused window.
    pressToggle();
    EXPECT_TRUE(pumpUntil([&] { return toggles == 1; }));
    EXPECT_EQ(other.pressesOf(kL), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, X11HotkeyKeyboardChangeTest,
                         testing::Values(ChangeCase{"layoutSwitch", {"setxkbmap", "de"}, XCB_MOD_MASK_2},
                                         ChangeCase{"numLockMovedToMod3",
                                                    {"xmodmap", "-e", "remove mod2 = Num_Lock", "-e",
                                                     "add mod3 = Num_Lock"},
                                                    XCB_MOD_MASK_3}),
                         CaseName{});

// Uses no session, so it runs even where Xvfb is unavailable. Without a connection, installing the
// handler and registering must both return the same status, even for the reach that asks for a
// hotkey when it is taken.
TEST(X11HotkeyRegistrarWithoutServer, RefusesEverythingWithAStatus) {
    halterby::sim::SimLogSink sink;
    const halterby::Log log{sink};
    halterby::qt::QtMainQueue queue;
    X11HotkeyRegistrar registrar(":65000", queue, log);
    EXPECT_EQ(registrar.installPressHandler([](const halterby::HotkeyPress&) { return true; }),
              X11HotkeyRegistrar::noServerStatus);
    EXPECT_EQ(
        registrar.registerHotkey(kLKeyCode, kControlOption, {1}, halterby::HotkeyReach::evenWhenTaken).status,
        X11HotkeyRegistrar::noServerStatus);
    // The id was never registered successfully. There is nothing to compare: the test requires
    // only that the call returns normally.
    registrar.unregisterHotkey(1);
}

}  // namespace
