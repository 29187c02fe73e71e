// The D-Bus interface of the program on the simulated desktop, over a private message bus: what
// each method does to AppState, the change signals, the refusals, and the file that describes
// the interface.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

#include "tests/app/ControlOnBus.h"
#include "tests/support/CaseName.h"

using namespace halterby;

namespace {

using testing_control::Argument;
using testing_control::ControlOnBus;
using testing_control::DBusConnection;
using testing_control::kBrowser;
using testing_control::kLeftUuidText;
using testing_control::PropertyValue;
using testing_control::Reply;

// ----- What each method does -----

struct MethodCase {
    std::string name;
    // Runs straight on AppState, not over the bus, before the method is sent. Null leaves the
    // state as SetUp() made it: not armed, the target being whichever window is active.
    std::function<void(AppState&)> before;
    const char* method;
    // The alternative held by each Argument picks the D-Bus type in appendArguments(): int32 goes
    // out as 'i', uint32 as 'u', a string as 's'. The cases spell the types out because a plain
    // 640 is an int and would not be sent as the 'u' a region's width needs.
    std::vector<Argument> arguments;
    // Methods calls this without testing it, so a case there must have one: an empty std::function
    // throws when called. CannotHold does not use it, and its cases leave it null.
    std::function<void(AppState&)> check;
};

// Every case runs through both tests below, once with a caller that waits and once with one that
// has left. Each run gets its own fixture, and with it a new bus, desktop and program.
class Methods : public ControlOnBus, public testing::WithParamInterface<MethodCase> {};

TEST_P(Methods, RunTheAppStateOperation) {
    const MethodCase& c = GetParam();
    if (c.before) c.before(state());
    const Reply reply = call(c.method, c.arguments);
    // A Reply starts with an empty errorName, which is also how success looks. Without this check
    // a call that timed out would pass the next line, because callOn() reports a timeout without
    // ending the test.
    ASSERT_TRUE(reply.arrived);
    EXPECT_EQ(reply.errorName, "") << reply.errorMessage;
    c.check(state());
}

// A caller that does not wait for the answer has often left the bus before the call is read.
TEST_P(Methods, RunTheSameWhenTheCallerLeftWithoutWaiting) {
    const MethodCase& c = GetParam();
    if (c.before) c.before(state());
    // On return the bus has already reported the sender gone and the program's connection has not
    // been served, so the call is still unread.
    ASSERT_TRUE(sendAndLeave(c.method, c.arguments));
    // There is no reply to wait for, so one pass replaces pumpUntil(): first the connection, which
    // reads the call, then the queue, for work the call has posted there.
    server->processPending();
    desktop.queue.runPending();
    c.check(state());
}

// The outcome shared by Lock and by Toggle from the off state. Armed is the user's wish and
// confining is the engine really holding the pointer; both are true at once here because the
// editor is in front and the starting target follows the active window.
const auto lockedToFront = [](AppState& s) {
    EXPECT_TRUE(s.isArmed.get());
    EXPECT_TRUE(s.engine.isConfining.get());
    EXPECT_EQ(s.engagementStatus.get(), "Locked: Whichever window is active");
};

INSTANTIATE_TEST_SUITE_P(
    ControlOnBus, Methods,
    testing::Values(MethodCase{"Lock", nullptr, "Lock", {}, lockedToFront},
                    MethodCase{"LockEndsAPanicRelease",
                               [](AppState& s) { s.panicRelease(); },
                               "Lock",
                               {},
                               [](AppState& s) {
                                   // Locking has to clear the panic state as well as arm; the
                                   // pointer is held again without a separate step to end the
                                   // panic.
                                   EXPECT_FALSE(s.isPanicReleased.get());
                                   EXPECT_TRUE(s.engine.isConfining.get());
                               }},
                    MethodCase{"Release",
                               [](AppState& s) { s.arm(); },
                               "Release",
                               {},
                               [](AppState& s) {
                                   EXPECT_FALSE(s.isArmed.get());
                                   EXPECT_FALSE(s.engine.isConfining.get());
                                   EXPECT_EQ(s.engagementStatus.get(), "Off");
                               }},
                    MethodCase{"ToggleLocks", nullptr, "Toggle", {}, lockedToFront},
                    MethodCase{"ToggleReleases",
                               [](AppState& s) { s.arm(); },
                               "Toggle",
                               {},
                               [](AppState& s) { EXPECT_FALSE(s.isArmed.get()); }},
                    MethodCase{"PanicRelease",
                               [](AppState& s) { s.arm(); },
                               "PanicRelease",
                               {},
                               [](AppState& s) {
                                   // What sets this apart from Release is the flag and the status
                                   // text: after Release the status is "Off", here it names the
                                   // panic key.
                                   EXPECT_TRUE(s.isPanicReleased.get());
                                   EXPECT_FALSE(s.engine.isConfining.get());
                                   EXPECT_EQ(s.engagementStatus.get(), "Released (panic key)");
                               }},
                    MethodCase{"SetTargetActiveWindowKeepsTheOtherChoicesAndDoesNotArm",
                               [](AppState& s) {
                                   // Gives the target a window selection that the method must
                                   // leave alone. An ASSERT in a lambda ends only the lambda, so
                                   // the test body would still go on to make the call.
                                   ASSERT_TRUE(s.chooseWindow(kBrowser));
                                   // Starts the call from an unarmed state, so that the check for
                                   // isArmed below tells whether the method itself armed.
                                   s.disarm();
                               },
                               "SetTargetActiveWindow",
                               {},
                               [](AppState& s) {
                                   EXPECT_EQ(s.currentTarget().mode, ConfinementMode::focusedWindow);
                                   // The mode has moved on to focusedWindow, yet the browser
                                   // picked earlier stays stored beside it, so going back to
                                   // window mode can find it again.
                                   ASSERT_TRUE(s.currentTarget().windowSelection);
                                   EXPECT_EQ(s.currentTarget().windowSelection->appName, "Browser");
                                   EXPECT_FALSE(s.isArmed.get());
                                   // The new target must also have reached the settings, not just
                                   // the running state.
                                   EXPECT_EQ(s.settingsStore.settings().lastTarget, s.currentTarget());
                               }},
                    MethodCase{"SetTargetWindowPicksItAndArms",
                               nullptr,
                               "SetTargetWindow",
                               {kBrowser},
                               [](AppState& s) {
                                   EXPECT_EQ(s.currentTarget().mode, ConfinementMode::window);
                                   // The selection describes the window by application id,
                                   // application name and title. The live window number is kept
                                   // apart, in trackedWindowID.
                                   EXPECT_EQ(s.currentTarget().windowSelection,
                                             (WindowSelection{std::string("org.example.Browser"), "Browser",
                                                              "News"}));
                                   EXPECT_EQ(s.trackedWindowID.get(), kBrowser);
                                   EXPECT_TRUE(s.isArmed.get());
                                   // The browser is not in front: armed, waiting for it.
                                   EXPECT_EQ(s.engagementStatus.get(), "Standby (target not focused)");
                               }},
                    MethodCase{"SetTargetRegionDrawsItAndArms",
                               nullptr,
                               "SetTargetRegion",
                               {std::int32_t{-20}, std::int32_t{40}, std::uint32_t{640}, std::uint32_t{480}},
                               [](AppState& s) {
                                   // The region runs from x = -20 to 620, so its first 20 points
                                   // lie left of the left monitor. Being partly on a screen is
                                   // enough, and the rectangle is kept as given rather than
                                   // clipped.
                                   EXPECT_EQ(s.currentTarget().mode, ConfinementMode::rectangle);
                                   ASSERT_TRUE(s.currentTarget().rectangle);
                                   EXPECT_EQ(s.currentTarget().rectangle->rect(), (Rect{-20, 40, 640, 480}));
                                   EXPECT_EQ(s.engagementStatus.get(), "Locked: Region 640×480 at (-20, 40)");
                               }},
                    MethodCase{"SetTargetRegionTakesTheSmallestDrawnRegion",
                               nullptr,
                               "SetTargetRegion",
                               {std::int32_t{0}, std::int32_t{0}, std::uint32_t{16}, std::uint32_t{16}},
                               [](AppState& s) {
                                   // The limit is inclusive: 16 × 16 locks, while the Refusals
                                   // cases show 15 on either side being turned down.
                                   EXPECT_EQ(s.engagementStatus.get(), "Locked: Region 16×16 at (0, 0)");
                               }},
                    MethodCase{"SetTargetDisplayByName",
                               nullptr,
                               "SetTargetDisplay",
                               {std::string("Right")},
                               [](AppState& s) {
                                   EXPECT_EQ(s.currentTarget().mode, ConfinementMode::display);
                                   // The name "Right" is turned into the UUID of the second
                                   // monitor, kRightUuid written as upper-case hex, and that is
                                   // what the target stores.
                                   EXPECT_EQ(s.currentTarget().displayUUID,
                                             "1EF70000-0000-0000-0000-000000000002");
                                   // Unlike SetTargetWindow and SetTargetRegion, choosing a
                                   // display leaves the lock as it was, here off.
                                   EXPECT_FALSE(s.isArmed.get());
                               }},
                    MethodCase{"SetTargetDisplayByUuidInAnyCase",
                               nullptr,
                               "SetTargetDisplay",
                               {std::string("1ef70000-0000-0000-0000-000000000001")},
                               [](AppState& s) { EXPECT_EQ(s.currentTarget().displayUUID, kLeftUuidText); }},
                    MethodCase{"ApplyProfileAsTheMenuDoes",
                               nullptr,
                               "ApplyProfile",
                               {std::string("Browsing")},
                               [](AppState& s) {
                                   EXPECT_EQ(s.currentTarget().mode, ConfinementMode::window);
                                   ASSERT_TRUE(s.currentTarget().windowSelection);
                                   // The profile made in SetUp() names only the application, so
                                   // this title comes from the open window that was matched to it.
                                   EXPECT_EQ(s.currentTarget().windowSelection->windowTitle, "News");
                                   EXPECT_TRUE(s.isArmed.get())
                                       << "a profile chosen by hand arms, auto-activation or not";
                               }}),
    CaseName{});

TEST_F(ControlOnBus, OpenMainWindowTakesTheSecondLaunchsPath) {
    const Reply reply = call("OpenMainWindow");
    EXPECT_EQ(reply.errorName, "");
    // The counter is raised by the delegate's onActivate. Exactly one also means that launching
    // the program in SetUp() did not raise it.
    EXPECT_EQ(mainWindowRequests, 1);
}

// A Halterby started again at once after being killed can find the name still held for a
// moment; it waits in line and is reached as soon as the old connection is gone.
TEST_F(ControlOnBus, AProgramStartedWhileTheNameIsHeldIsReachedOnceItIsFree) {
    auto restarted = DBusConnection::open(DBusConnection::Bus::session, bus->address());
    ASSERT_TRUE(restarted);
    // Publishing succeeds although the fixture's service still holds the name; the newcomer is
    // told through ownsName() that it does not have it yet.
    auto restartedService = app::DBusControl::publish(*restarted, *delegate, desktop.queue, desktop.log);
    ASSERT_TRUE(restartedService);
    EXPECT_FALSE(restartedService->ownsName());

    // The service goes before the connection it was published on, the same order in which the
    // fixture's members are destroyed.
    service.reset();
    // Closing the connection makes the bus give up the name held through it and pass it to the
    // next in line, the restarted program.
    server.reset();
    // pumpUntil() serves whatever `server` points to, so the restarted connection has to take that
    // place or the call below would get no answer. Moving the unique_ptr leaves the connection at
    // its address, so the service published on it stays valid.
    server = std::move(restarted);
    service = std::move(restartedService);
    const Reply reply = call("Lock");
    EXPECT_EQ(reply.errorName, "") << reply.errorMessage;
    EXPECT_TRUE(state().isArmed.get());
}

// ----- Refusals -----

struct RefusalCase {
    std::string name;
    const char* method;
    std::vector<Argument> arguments;
    const char* error;
    // Compared in full, so a change of wording in the program has to be made here too.
    std::string message;
};

class Refusals : public ControlOnBus, public testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, AnswerANamedErrorAndChangeNothing) {
    const RefusalCase& c = GetParam();
    // A copy, not a reference, so a change made by the call cannot slip into the value it is
    // compared with.
    const ConfinementTarget before = state().currentTarget();
    const Reply reply = call(c.method, c.arguments);
    EXPECT_EQ(reply.errorName, c.error);
    EXPECT_EQ(reply.errorMessage, c.message);
    EXPECT_EQ(state().currentTarget(), before);
    // Nothing has armed the program before the call, so an armed state here could only come from
    // the refused method.
    EXPECT_FALSE(state().isArmed.get());
}

// The numbers sit just past each limit. 0x3e00007 belongs to no window, while 0x3e00009 is open
// but a tooltip, and the messages tell the two apart. The off-screen region starts at x = 4000,
// beyond the monitors' right edge at 3840, and ends at y = -1900, above them. "browsing" differs
// from the saved "Browsing" only in case, so profile names must match exactly, whereas a display's
// UUID may be given in any case.
INSTANTIATE_TEST_SUITE_P(
    ControlOnBus, Refusals,
    testing::Values(RefusalCase{"UnknownWindow",
                                "SetTargetWindow",
                                {std::uint32_t{0x3e00007}},
                                control::error::unknownWindow,
                                "No listed window has the number 0x3e00007 (65011719)"},
                    RefusalCase{"WindowOfAKindNotLockedOnto",
                                "SetTargetWindow",
                                {std::uint32_t{testing_control::kTooltip}},
                                control::error::unknownWindow,
                                "The window 0x3e00009 (65011721) is a tooltip, which cannot be locked onto"},
                    RefusalCase{"RegionTooNarrow",
                                "SetTargetRegion",
                                {std::int32_t{0}, std::int32_t{0}, std::uint32_t{15}, std::uint32_t{480}},
                                control::error::regionTooSmall,
                                "A region must be at least 16 × 16; 15 × 480 is smaller"},
                    RefusalCase{"RegionTooLow",
                                "SetTargetRegion",
                                {std::int32_t{0}, std::int32_t{0}, std::uint32_t{480}, std::uint32_t{15}},
                                control::error::regionTooSmall,
                                "A region must be at least 16 × 16; 480 × 15 is smaller"},
                    RefusalCase{
                        "RegionOffScreen",
                        "SetTargetRegion",
                        {std::int32_t{4000}, std::int32_t{-2000}, std::uint32_t{100}, std::uint32_t{100}},
                        control::error::regionOffScreen,
                        "No screen shows any of the region 100 × 100 at (4000, -2000)"},
                    RefusalCase{"UnknownDisplay",
                                "SetTargetDisplay",
                                {std::string("HDMI-9")},
                                control::error::unknownDisplay,
                                "No display is named or has the UUID \"HDMI-9\""},
                    RefusalCase{"UnknownProfile",
                                "ApplyProfile",
                                {std::string("browsing")},
                                control::error::unknownProfile,
                                "No profile is named \"browsing\""}),
    CaseName{});

// Where the pointer cannot be held at all, what would lock says so, with the session's reason,
// rather than arming a lock that never comes (or blaming the region for the missing monitors).
class CannotHold : public testing_control::WithoutBackend, public testing::WithParamInterface<MethodCase> {};

TEST_P(CannotHold, MethodsThatWouldLockRefuseWithTheSessionsReason) {
    const MethodCase& c = GetParam();
    const ConfinementTarget before = state().currentTarget();
    const Reply reply = call(c.method, c.arguments);
    // Spelled out instead of taken from control::error, so this also pins the name that callers
    // see on the bus.
    EXPECT_EQ(reply.errorName, "org.halterby.Halterby1.Error.CannotHoldPointer");
    // The second half is the text that WithoutBackend puts into the refusal of the desktop's
    // permissions; it must come through unaltered.
    EXPECT_EQ(reply.errorMessage,
              std::string("This session cannot hold the pointer: ") + testing_control::kNoBackendReason);
    EXPECT_EQ(state().currentTarget(), before);
    EXPECT_FALSE(state().isArmed.get());
    // Letting go never needs the session.
    EXPECT_EQ(call("Release").errorName, "");
}

// These are methods that would lock or lead to a lock; Toggle counts because it starts from off.
// The region is a valid size, but with an empty screen layout no monitor shows it, so the expected
// error also proves that the session is asked before the region is checked. SetTargetDisplay and
// SetTargetActiveWindow do not arm and so are not among them.
INSTANTIATE_TEST_SUITE_P(
    WithoutBackend, CannotHold,
    testing::Values(MethodCase{"Lock", nullptr, "Lock", {}, nullptr},
                    MethodCase{"Toggle", nullptr, "Toggle", {}, nullptr},
                    MethodCase{"Region",
                               nullptr,
                               "SetTargetRegion",
                               {std::int32_t{0}, std::int32_t{0}, std::uint32_t{640}, std::uint32_t{480}},
                               nullptr},
                    MethodCase{"Window", nullptr, "SetTargetWindow", {std::uint32_t{kBrowser}}, nullptr},
                    MethodCase{"Profile", nullptr, "ApplyProfile", {std::string("Browsing")}, nullptr},
                    MethodCase{"DrawnRegion", nullptr, "StartRegionPicker", {}, nullptr}),
    CaseName{});

TEST_F(ControlOnBus, TwoDisplaysOfOneNameAskForTheUuid) {
    // The second monitor, index 1, takes the name of the first, so "Left" now fits both.
    desktop.screens.setLocalizedName(1, "Left");
    const Reply reply = call("SetTargetDisplay", {std::string("Left")});
    EXPECT_EQ(reply.errorName, control::error::ambiguousDisplay);
    EXPECT_EQ(reply.errorMessage, "More than one display is named \"Left\"; give its UUID instead");
    // The way out that the message offers has to work while the names still clash.
    EXPECT_EQ(call("SetTargetDisplay", {std::string(kLeftUuidText)}).errorName, "");
}

// Under GNOME monitors are named by make and model, so two of one model share a name; where
// each is plugged in tells them apart, as the name does on X11 and sway.
TEST_F(ControlOnBus, ADisplayIsChosenByWhereItIsPluggedIn) {
    desktop.screens.setLocalizedName(0, "DEL U2720Q");
    desktop.screens.setLocalizedName(1, "DEL U2720Q");
    desktop.screens.setConnector(0, "DP-1");
    desktop.screens.setConnector(1, "DP-2");
    // DP-2 comes before DP-1 so that the choice has to move from one monitor to the other; a
    // second call without effect would leave the wrong UUID and fail.
    EXPECT_EQ(call("SetTargetDisplay", {std::string("DP-2")}).errorName, "");
    EXPECT_NE(state().currentTarget().displayUUID, kLeftUuidText);
    EXPECT_EQ(call("SetTargetDisplay", {std::string("DP-1")}).errorName, "");
    EXPECT_EQ(state().currentTarget().displayUUID, kLeftUuidText);
    // Connectors add a way to choose but do not settle a shared name: the model alone is still
    // ambiguous.
    EXPECT_EQ(call("SetTargetDisplay", {std::string("DEL U2720Q")}).errorName,
              control::error::ambiguousDisplay);
}

TEST_F(ControlOnBus, ACallersLongTextIsCutInTheMessage) {
    // The caller's 5000 characters would otherwise come back whole in the error message; the
    // error's name must stay the usual one.
    const Reply reply = call("ApplyProfile", {std::string(5000, 'x')});
    EXPECT_EQ(reply.errorName, control::error::unknownProfile);
    EXPECT_LT(reply.errorMessage.size(), 200U);
}

// ----- Properties and their signals -----

TEST_F(ControlOnBus, PropertiesReadAsAppStateHoldsThem) {
    state().arm();
    const auto values = allProperties();
    // The whole map is compared, so a property added to the interface fails here until it is
    // listed. A failed read gives an empty map and fails too.
    EXPECT_EQ(values, (std::map<std::string, PropertyValue>{
                          {"Status", std::string("Locked: Whichever window is active")},
                          {"Armed", true},
                          {"Confining", true},
                          {"PanicReleased", false},
                          {"Target", std::string("Whichever window is active")},
                          {"TargetMode", std::string("focusedWindow")},
                      }));
}

struct SignalCase {
    std::string name;
    // Applied directly to AppState, so the signal cannot depend on a bus call having made the
    // change.
    std::function<void(AppState&)> change;
    std::string property;
    // Text is wrapped in std::string in the cases so that it is plainly the string alternative;
    // under older variant rules a bare literal would turn into the bool.
    PropertyValue value;
};

class Signals : public ControlOnBus, public testing::WithParamInterface<SignalCase> {};

// Whatever makes the change (a hotkey, a focus change, the bus), the signal follows AppState.
TEST_P(Signals, FollowEachChange) {
    const SignalCase& c = GetParam();
    c.change(state());
    // The wait is needed because the change only becomes a signal when the program's queue runs,
    // and the client must then read it. It ends at the first signal that names the property,
    // whatever others came before.
    ASSERT_TRUE(pumpUntil([&] { return signalled(c.property).has_value(); }))
        << c.property << " never signalled";
    EXPECT_EQ(*signalled(c.property), c.value);
}

// Arming changes Status, Armed and Confining together; each has a case of its own so that a
// missing one is named in the failure.
INSTANTIATE_TEST_SUITE_P(
    ControlOnBus, Signals,
    testing::Values(SignalCase{"Status", [](AppState& s) { s.arm(); }, "Status",
                               std::string("Locked: Whichever window is active")},
                    SignalCase{"Armed", [](AppState& s) { s.arm(); }, "Armed", true},
                    SignalCase{"Confining", [](AppState& s) { s.arm(); }, "Confining", true},
                    SignalCase{"PanicReleased", [](AppState& s) { s.panicRelease(); }, "PanicReleased", true},
                    SignalCase{"Target",
                               [](AppState& s) {
                                   (void)s.chooseRegion({10, 20, 300, 200});
                               },
                               "Target", std::string("Region 300×200 at (10, 20)")},
                    SignalCase{"TargetMode", [](AppState& s) { s.chooseMode(ConfinementMode::display); },
                               "TargetMode", std::string("display")}),
    CaseName{});

TEST_F(ControlOnBus, OneSignalPerTurnNamesEveryChangeAndNothingElse) {
    ASSERT_EQ(call("Lock").errorName, "");
    // The answer to Lock may arrive before the signal, so the signal is waited for separately.
    ASSERT_TRUE(pumpUntil([&] { return !signals.empty(); }));
    // Target, TargetMode and PanicReleased kept their values and so must be absent. The three
    // changes come in one signal rather than three.
    EXPECT_EQ(signals.front(), (std::map<std::string, PropertyValue>{
                                   {"Status", std::string("Locked: Whichever window is active")},
                                   {"Armed", true},
                                   {"Confining", true},
                               }));
    // A lock and a release within one turn leave nothing to tell.
    state().disarm();
    // Armed, Status and Confining are back at the values last signalled before the queue has run,
    // so when it does run there is no difference to report.
    state().arm();
    desktop.queue.runPending();
    ASSERT_EQ(call("SetTargetActiveWindow").errorName, "");  // a target set to what it was
    // The answer to a ping comes after anything the program sent before it.
    ASSERT_EQ(callOn("org.freedesktop.DBus.Peer", "Ping").errorName, "");
    // Still the one signal from Lock; messages from one sender arrive in order, so a further one
    // would have been counted before the ping was answered.
    EXPECT_EQ(signals.size(), 1U);
}

// ----- Who may call -----

class AnotherUser : public ControlOnBus {
protected:
    // SetUp() asks this when it starts the bus, after construction, so the override takes effect.
    [[nodiscard]] bool isBusOpenToEveryUser() const override { return true; }
};

// A bus that lets in every user must still not let them move this user's pointer or read the
// titles of this user's windows.
TEST_F(AnotherUser, IsRefusedMethodsAndProperties) {
    // The child below has to give up its identity for another, which an ordinary user may not do.
    if (::geteuid() != 0) GTEST_SKIP() << "only root can act as another user";
    const std::string address = bus->address();
    const pid_t child = ::fork();
    // The child opens a connection of its own, as sd-bus connections cannot be used across a fork.
    // It leaves through _exit() on every path, so neither the test framework nor the fixture's
    // destructors run a second time in the copy.
    if (child == 0) {
        // The group goes first: once the user id is changed, the process no longer has the right
        // to change its group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
        sd_bus* other = nullptr;
        if (sd_bus_new(&other) < 0 || sd_bus_set_address(other, address.c_str()) < 0 ||
            sd_bus_set_bus_client(other, 1) < 0 || sd_bus_start(other) < 0)
            ::_exit(11);
        // Counts the calls turned down with access denied in particular; failing for another
        // reason, such as no answer, does not count. Both the method and the property must be
        // refused for exit code 0.
        int refusals = 0;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        if (sd_bus_call_method(other, control::busName, control::objectPath, control::interfaceName, "Lock",
                               &error, nullptr, "") < 0 &&
            sd_bus_error_has_name(&error, SD_BUS_ERROR_ACCESS_DENIED))
            ++refusals;
        // Also resets the error to its empty state, so it can be used for the second call.
        sd_bus_error_free(&error);
        char* target = nullptr;
        if (sd_bus_get_property_string(other, control::busName, control::objectPath, control::interfaceName,
                                       "Target", &error, &target) < 0 &&
            sd_bus_error_has_name(&error, SD_BUS_ERROR_ACCESS_DENIED))
            ++refusals;
        ::_exit(refusals == 2 ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = -1;
    // The child blocks until the program answers, and the program is served on this thread. A
    // plain waitpid() would leave both waiting, so the child is polled with WNOHANG between rounds
    // of traffic.
    ASSERT_TRUE(pumpUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10/11: could not become the other user or connect; 1: not refused";
    EXPECT_FALSE(state().isArmed.get());
}

// Nor when it leaves before its call is read, so that the bus can no longer say who it was.
TEST_F(AnotherUser, IsRefusedWhenItLeftWithoutWaiting) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can act as another user";
    const std::string address = bus->address();
    // Brings the child's unique bus name back to the parent, which needs it to ask the bus whether
    // that connection has gone.
    int names[2];
    ASSERT_EQ(::pipe(names), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(names[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
        sd_bus* other = nullptr;
        if (sd_bus_new(&other) < 0 || sd_bus_set_address(other, address.c_str()) < 0 ||
            sd_bus_set_bus_client(other, 1) < 0 || sd_bus_start(other) < 0)
            ::_exit(11);
        const char* unique = nullptr;
        sd_bus_message* message = nullptr;
        if (sd_bus_get_unique_name(other, &unique) < 0 ||
            sd_bus_message_new_method_call(other, &message, control::busName, control::objectPath,
                                           control::interfaceName, "Lock") < 0 ||
            sd_bus_message_set_expect_reply(message, 0) < 0 || sd_bus_send(other, message, nullptr) < 0)
            ::_exit(12);
        (void)!::write(names[1], unique, std::strlen(unique));
        // The message may still be queued in the process, and _exit() would discard it, so it is
        // pushed out first.
        sd_bus_flush(other);
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    ::close(names[1]);
    int status = -1;
    // Blocking is right here, unlike in the test above: the child expects no answer, and the
    // program must not be served before the child has gone.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The name is written without its terminator; the zeroed buffer, read one byte short of its
    // size, supplies it.
    char unique[256] = {};
    // The short name fits in the pipe, so the child could exit before this read. With the parent's
    // writing end closed, a child that wrote nothing gives 0 here instead of a read that hangs.
    const ssize_t length = ::read(names[0], unique, sizeof unique - 1);
    ::close(names[0]);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0 && length > 0)
        << "10/11/12: could not become the other user, connect or send";
    // Only now is the program allowed to read the call, when the bus can no longer be asked about
    // its sender.
    ASSERT_TRUE(waitUntilGone(unique));
    server->processPending();
    desktop.queue.runPending();
    EXPECT_FALSE(state().isArmed.get());
}

// ----- The interface as described -----

/// The members of an interface in an introspection document, one line each, in order:
/// "method Lock", "arg window u in", "property Status s read".
std::vector<std::string> membersOf(const std::string& xml, const std::string& interface) {
    // The closing quote keeps a longer interface name with the same beginning from matching, and
    // leaving out the '>' allows further attributes in the tag.
    const auto start = xml.find("<interface name=\"" + interface + "\"");
    const auto end = xml.find("</interface>", start);
    // An interface that is not found gives an empty list, which the caller has to tell apart from
    // a match.
    if (start == std::string::npos || end == std::string::npos) return {};
    const std::string body = xml.substr(start, end - start);
    std::vector<std::string> members;
    // Closing tags do not match because '<' must be followed directly by the word. Other elements,
    // such as signals and annotations, are passed over, so they take no part in the comparison.
    const std::regex tag(R"(<(method|property|arg)\b([^>]*)>)");
    // The pattern itself contains a parenthesis followed by a quote, which would end a plain raw
    // string; hence the longer delimiter.
    const std::regex attribute(R"re((\w+)="([^"]*)")re");
    for (auto t = std::sregex_iterator(body.begin(), body.end(), tag); t != std::sregex_iterator(); ++t) {
        std::map<std::string, std::string> attributes;
        // Kept in a named string because the attribute iterator points into it for the whole inner
        // loop.
        const std::string text = (*t)[2];
        for (auto a = std::sregex_iterator(text.begin(), text.end(), attribute); a != std::sregex_iterator();
             ++a)
            attributes[(*a)[1]] = (*a)[2];
        const std::string kind = (*t)[1];
        if (kind == "arg") {
            // An argument does not name its method; it belongs to the one listed before it, which
            // is why the order of the list matters. An attribute the document leaves out becomes
            // an empty string.
            members.push_back("arg " + attributes["name"] + " " + attributes["type"] + " " +
                              attributes["direction"]);
        } else if (kind == "method") {
            members.push_back("method " + attributes["name"]);
        } else {
            members.push_back("property " + attributes["name"] + " " + attributes["type"] + " " +
                              attributes["access"]);
        }
    }
    return members;
}

TEST_F(ControlOnBus, TheInterfaceFileDescribesWhatIsServed) {
    std::ifstream file(HALTERBY_SOURCE_DIR "/data/org.halterby.Halterby1.xml");
    ASSERT_TRUE(file);
    std::stringstream described;
    described << file.rdbuf();
    // The answer is a single string, the XML document, which onReply() stores in `text`.
    const Reply served = callOn("org.freedesktop.DBus.Introspectable", "Introspect");
    ASSERT_EQ(served.errorName, "");
    const auto expected = membersOf(described.str(), control::interfaceName);
    // Without this, a wrong interface name would give two empty lists, and they would compare as
    // equal.
    ASSERT_FALSE(expected.empty());
    // Names, types, directions, access and order must agree; layout and comments in the file are
    // free to differ.
    EXPECT_EQ(membersOf(served.text, control::interfaceName), expected);
}

}  // namespace
