#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/CaseName.h"

#include "platform/NotificationDispatcher.h"
#include "platform/common/SdBus.h"
#include "platform/linux/DBusConnection.h"
#include "platform/linux/SessionLockEvents.h"
#include "tests/linux/PrivateBus.h"

using halterby::NotificationDispatcher;
using halterby::Registration;
using halterby::SystemEvent;
using halterby::desktop::DBusConnection;
using halterby::desktop::SessionLockEvents;

namespace {

constexpr const char* kOurSession = "/org/freedesktop/login1/session/_32";
// Used with the same sender, interface and member as a real lock, so the path alone tells the two
// sessions apart.
constexpr const char* kOtherSession = "/org/freedesktop/login1/session/c7";

// logind's manager, answering GetSession with our session.
class LogindStandIn {
public:
    explicit LogindStandIn(BusStandIn& standIn) : standIn_(standIn) {
        standIn_.run([this](sd_bus* bus) {
            sd_bus_add_object_vtable(bus, slot_.put(), "/org/freedesktop/login1",
                                     "org.freedesktop.login1.Manager", table(), nullptr);
            sd_bus_request_name(bus, "org.freedesktop.login1", 0);
        });
    }
    ~LogindStandIn() {
        standIn_.run([this](sd_bus*) { slot_.reset(); });
    }

private:
    // Hands out our session only for the id "auto"; any other id gets an error, so the path the
    // test expects can come only from asking that way.
    static int getSession(sd_bus_message* m, void*, sd_bus_error*) {
        const char* id = nullptr;
        if (sd_bus_message_read(m, "s", &id) < 0) return -EINVAL;
        if (std::string_view(id) != "auto") {
            return sd_bus_reply_method_errorf(m, "org.freedesktop.login1.NoSuchSession", "No such session");
        }
        return sd_bus_reply_method_return(m, "o", kOurSession);
    }
    static const sd_bus_vtable* table() {
        static const sd_bus_vtable t[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("GetSession", "s", "o", &LogindStandIn::getSession, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END};
        return t;
    }

    BusStandIn& standIn_;
    halterby::sdbus::Slot slot_;
};

// Who sends a signal, on which bus, from where.
enum class Sender { logind, stranger, screenSaver };

struct Signal {
    Sender sender;
    const char* path;
    const char* interface;
    const char* member;
    // Negative sends no argument at all, while 0 and 1 go out as a D-Bus boolean. It is an int
    // because sd-bus reads an int from the variable arguments for "b".
    int flag = -1;  // the boolean argument, if any
};

const Signal kLock{Sender::logind, kOurSession, "org.freedesktop.login1.Session", "Lock"};
const Signal kUnlock{Sender::logind, kOurSession, "org.freedesktop.login1.Session", "Unlock"};
const Signal kSleep{Sender::logind, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                    "PrepareForSleep", 1};
const Signal kWake{Sender::logind, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                   "PrepareForSleep", 0};
// The two saver signals use different object paths, so the cases cover both. Their sender owns no
// well-known name, and the posts are expected all the same.
const Signal kSaverOn{Sender::screenSaver, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                      "ActiveChanged", 1};
const Signal kSaverOff{Sender::screenSaver, "/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged",
                       0};

struct EventCase {
    const char* name;
    Signal signal;
    std::vector<std::string> posted;  // (center, name) as "center:name"
};

class SessionLockEventsTest : public testing::TestWithParam<EventCase> {
protected:
    void SetUp() override {
        if (sessionBus.address().empty() || systemBus.address().empty()) {
            GTEST_SKIP() << "dbus-daemon could not be started; D-Bus tests skipped";
        }
        session = DBusConnection::open(DBusConnection::Bus::session, sessionBus.address());
        system = DBusConnection::open(DBusConnection::Bus::system, systemBus.address());
        ASSERT_TRUE(session && system);
        logindBus = std::make_unique<BusStandIn>(systemBus.address());
        strangerBus = std::make_unique<BusStandIn>(systemBus.address());
        saverBus = std::make_unique<BusStandIn>(sessionBus.address());
        // This must come before the LogindStandIn: a BusStandIn that failed to connect has no
        // serving thread, so run() on it would wait forever.
        ASSERT_TRUE(logindBus->ok() && strangerBus->ok() && saverBus->ok());
        logind = std::make_unique<LogindStandIn>(*logindBus);
        for (auto [center, label] :
             {std::pair{&systemWide, "systemWide"}, std::pair{&workspace, "workspace"}}) {
            // Both dispatchers are watched for all six events, twelve observers in total, so a
            // post of the wrong kind or on the wrong dispatcher shows up in the list too.
            for (const SystemEvent n : {SystemEvent::screenLocked, SystemEvent::screenUnlocked,
                                        SystemEvent::screensSlept, SystemEvent::screensWoke,
                                        SystemEvent::screenSaverStarted, SystemEvent::screenSaverStopped}) {
                observers.push_back(center->addObserver(n, [this, label = std::string(label), n] {
                    posted.push_back(label + ":" + std::string(halterby::nameOf(n)));
                }));
            }
        }
    }

    void emit(const Signal& s) {
        BusStandIn& from = s.sender == Sender::logind     ? *logindBus
                           : s.sender == Sender::stranger ? *strangerBus
                                                          : *saverBus;
        from.run([&s](sd_bus* bus) {
            if (s.flag < 0) {
                sd_bus_emit_signal(bus, s.path, s.interface, s.member, "");
            } else {
                sd_bus_emit_signal(bus, s.path, s.interface, s.member, "b", s.flag);
            }
            // Pushes the signal out to the daemon before run() returns, so it has left this
            // connection before the next emit() uses another one.
            sd_bus_flush(bus);
        });
    }

    // Handles both client connections until `count` notifications were posted.
    bool processUntilPosted(std::size_t count) {
        // Takes turns with short waits because a case may need traffic from both buses; a long
        // wait on a silent one would hold up the other.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{5};
        while (posted.size() < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            session->waitAndProcess(std::chrono::milliseconds{20});
            system->waitAndProcess(std::chrono::milliseconds{20});
        }
        return true;
    }

    // Members are destroyed in reverse order, and this order relies on it: the logind object goes
    // before the BusStandIn it runs on, and the daemons are stopped last, after their clients have
    // closed.
    PrivateBus sessionBus;
    PrivateBus systemBus;
    std::unique_ptr<DBusConnection> session;
    std::unique_ptr<DBusConnection> system;
    std::unique_ptr<BusStandIn> logindBus;
    std::unique_ptr<BusStandIn> strangerBus;
    std::unique_ptr<BusStandIn> saverBus;
    std::unique_ptr<LogindStandIn> logind;
    NotificationDispatcher systemWide;
    NotificationDispatcher workspace;
    std::vector<Registration> observers;
    std::vector<std::string> posted;
};

TEST_P(SessionLockEventsTest, PostsWhatTheSignalMeans) {
    // Created before anything is emitted, since a bus does not replay signals to late listeners.
    // The session path is expected right after construction, without handling any traffic in
    // between.
    SessionLockEvents events(session.get(), system.get(), systemWide, workspace);
    EXPECT_EQ(events.sessionPath(), kOurSession);
    emit(GetParam().signal);
    // A signal that must be dropped is followed by one that must arrive, so the test knows
    // when the first has been dealt with.
    emit(kWake);
    // The extra one is the wake marker. An ignored signal waits for 1 post, and a lock waits for
    // 2: the lock and the wake.
    ASSERT_TRUE(processUntilPosted(GetParam().posted.size() + 1));
    std::vector<std::string> expected = GetParam().posted;
    expected.push_back("workspace:" + std::string(halterby::nameOf(SystemEvent::screensWoke)));
    if (GetParam().signal.sender == Sender::screenSaver) {
        // The screen saver speaks on the session bus and the wake comes on the system bus;
        // nothing orders two buses against each other.
        std::sort(posted.begin(), posted.end());
        std::sort(expected.begin(), expected.end());
    }
    // Compares the whole list, so a surplus, missing or misdirected post fails the case, and on a
    // single bus so does a wrong order.
    EXPECT_EQ(posted, expected);
}

// Shared by the logind and screen saver cases: a saver turning on is expected to count as a lock,
// and turning off as an unlock. Sleep and wake are expected on the workspace dispatcher instead.
const std::string kLockedPost = "systemWide:" + std::string(halterby::nameOf(SystemEvent::screenLocked));
const std::string kUnlockedPost = "systemWide:" + std::string(halterby::nameOf(SystemEvent::screenUnlocked));

// The last three cases expect no post of their own. Each copies an accepted signal and changes one
// thing, the session path or the sender, so a failure points to the check that let it through.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionLockEventsTest,
    testing::Values(EventCase{"sessionLocked", kLock, {kLockedPost}},
                    EventCase{"sessionUnlocked", kUnlock, {kUnlockedPost}},
                    EventCase{"sleeping",
                              kSleep,
                              {"workspace:" + std::string(halterby::nameOf(SystemEvent::screensSlept))}},
                    EventCase{"screenSaverOn", kSaverOn, {kLockedPost}},
                    EventCase{"screenSaverOff", kSaverOff, {kUnlockedPost}},
                    EventCase{"otherSessionLocked",
                              {Sender::logind, kOtherSession, "org.freedesktop.login1.Session", "Lock"},
                              {}},
                    EventCase{"lockFromAStranger",
                              {Sender::stranger, kOurSession, "org.freedesktop.login1.Session", "Lock"},
                              {}},
                    EventCase{"sleepFromAStranger",
                              {Sender::stranger, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                               "PrepareForSleep", 1},
                              {}}),
    CaseName{});

// Null connections are a valid input: construction must still succeed and leave the session path
// empty.
TEST(SessionLockEvents, WithoutBusesNothingIsFollowed) {
    NotificationDispatcher systemWide;
    NotificationDispatcher workspace;
    const SessionLockEvents events(nullptr, nullptr, systemWide, workspace);
    EXPECT_TRUE(events.sessionPath().empty());
}

}  // namespace
