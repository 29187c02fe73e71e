// Whether a StatusNotifierItem host is there, as the watcher on the session bus says and as it
// changes: a watcher that comes and goes with its panel, and one that stays while the panel
// hosting its items goes and comes back (it says so by its host signals).

#include <gtest/gtest.h>

#include <atomic>

#include "platform/linux/DBusConnection.h"
#include "platform/linux/StatusNotifierWatch.h"
#include "tests/linux/PrivateBus.h"

namespace {

using halterby::desktop::DBusConnection;
using halterby::desktop::StatusNotifierWatch;

/// A watcher on the bus whose host may come and go while it stays.
class WatcherStandIn {
public:
    // The object is added before the name is requested, so a client that sees the name appear can
    // already read the property behind it. The bus gets `this` as user data and hands it back to
    // the property getter, so the object must stay at one address while the slot lives; the
    // deleted copy operations below help keep it so.
    explicit WatcherStandIn(BusStandIn& bus, bool hostRegistered) : bus_(bus), host_(hostRegistered) {
        bus_.run([this](sd_bus* b) {
            sd_bus_add_object_vtable(b, &slot_, StatusNotifierWatch::watcherPath,
                                     "org.kde.StatusNotifierWatcher", vtable(), this);
            sd_bus_request_name(b, StatusNotifierWatch::watcherService, 0);
        });
    }
    ~WatcherStandIn() {
        // Takes the object off the bus before the members its getter reads are gone. The name is
        // not released here: it goes when the connection behind `bus_` closes.
        bus_.run([this](sd_bus*) { sd_bus_slot_unref(slot_); });
    }
    WatcherStandIn(const WatcherStandIn&) = delete;
    WatcherStandIn& operator=(const WatcherStandIn&) = delete;

    void setHost(bool registered) {
        // The new value is stored before the signal goes out, so a client that answers the signal
        // by reading the property finds the two in agreement.
        host_ = registered;
        bus_.run([registered](sd_bus* b) {
            sd_bus_emit_signal(b, StatusNotifierWatch::watcherPath, "org.kde.StatusNotifierWatcher",
                               registered ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered",
                               "");
        });
    }

private:
    static int hostRegistered(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                              void* self, sd_bus_error*) {
        // The "b" type is read from the variable arguments as an int, hence the load from the
        // atomic and the cast.
        return sd_bus_message_append(reply, "b",
                                     static_cast<int>(static_cast<WatcherStandIn*>(self)->host_.load()));
    }
    static const sd_bus_vtable* vtable() {
        // Static because sd-bus goes on using the table after the call that registers it, so it
        // must outlive every slot.
        static const sd_bus_vtable table[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", &WatcherStandIn::hostRegistered, 0, 0),
            SD_BUS_SIGNAL("StatusNotifierHostRegistered", "", 0),
            SD_BUS_SIGNAL("StatusNotifierHostUnregistered", "", 0), SD_BUS_VTABLE_END};
        return table;
    }

    BusStandIn& bus_;
    sd_bus_slot* slot_ = nullptr;
    // Atomic because setHost writes it in the test's own call, while the getter reads it whenever
    // the bus asks.
    std::atomic<bool> host_;
};

class StatusNotifierWatchTest : public testing::Test {
protected:
    PrivateBus bus;
    std::unique_ptr<DBusConnection> client;

    void SetUp() override {
        ASSERT_FALSE(bus.address().empty()) << "no dbus-daemon";
        client = DBusConnection::open(DBusConnection::Bus::session, bus.address());
        ASSERT_TRUE(client);
    }
};

TEST_F(StatusNotifierWatchTest, FollowsAWatcherThatComesAndGoesWithItsPanel) {
    StatusNotifierWatch watch(client.get());
    int changes = 0;
    const auto observation = watch.observeChanges([&] { ++changes; });
    EXPECT_FALSE(watch.isHostPresent()) << "no watcher, no host";

    auto panel = std::make_unique<BusStandIn>(bus.address());
    auto watcher = std::make_unique<WatcherStandIn>(*panel, true);
    EXPECT_TRUE(processUntil(*client, [&] { return watch.isHostPresent(); }))
        << "the watcher came with a host";
    // The watcher's name appearing and the host it already has must be told as one change, not
    // two.
    EXPECT_EQ(changes, 1);

    // The watcher goes first: its destructor still runs on the panel's connection, to which it
    // holds only a reference.
    watcher.reset();
    panel.reset();  // the panel quits, its connection and the watcher's name with it
    EXPECT_TRUE(processUntil(*client, [&] { return !watch.isHostPresent(); }));
    EXPECT_EQ(changes, 2);
}

TEST_F(StatusNotifierWatchTest, FollowsTheHostOfAWatcherThatStays) {
    BusStandIn desktop(bus.address());
    // Registered before the watch exists, so here the service stays up throughout and only its
    // host signals can cause the two changes counted below.
    WatcherStandIn watcher(desktop, false);
    StatusNotifierWatch watch(client.get());
    EXPECT_FALSE(watch.isHostPresent()) << "a watcher without a host";
    int changes = 0;
    const auto observation = watch.observeChanges([&] { ++changes; });

    watcher.setHost(true);
    EXPECT_TRUE(processUntil(*client, [&] { return watch.isHostPresent(); }));
    watcher.setHost(false);
    EXPECT_TRUE(processUntil(*client, [&] { return !watch.isHostPresent(); }));
    EXPECT_EQ(changes, 2);
}

TEST(StatusNotifierWatchWithoutBus, NeverHasAHost) {
    // A null connection is allowed and simply means there is no host; nothing has to be processed
    // first.
    StatusNotifierWatch watch(nullptr);
    EXPECT_FALSE(watch.isHostPresent());
}

}  // namespace
