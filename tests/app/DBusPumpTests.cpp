// The program's bus on Qt's loop: a method call that arrives while the program waits for the
// reply to a call of its own is read into sd-bus's queue, and the socket wakes no one for it
// afterwards; it must be answered all the same, without other traffic to wake the loop.

#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "app/QtDesktopPorts.h"
#include "platform/linux/DBusConnection.h"
#include "tests/linux/PrivateBus.h"

namespace halterby::app {
namespace {

constexpr const char* kPath = "/org/example/Test";
constexpr const char* kInterface = "org.example.Test";

int ping(sd_bus_message* m, void* userdata, sd_bus_error*) {
    ++*static_cast<int*>(userdata);
    return sd_bus_reply_method_return(m, "");
}

// Calls the program's Ping before answering, so that the Ping reaches the program while it
// waits for this answer.
int slow(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const auto* program = static_cast<const std::string*>(userdata);
    sd_bus_call_method_async(sd_bus_message_get_bus(m), nullptr, program->c_str(), kPath, kInterface, "Ping",
                             nullptr, nullptr, "");
    return sd_bus_reply_method_return(m, "");
}

const sd_bus_vtable kPingTable[] = {SD_BUS_VTABLE_START(0),
                                    SD_BUS_METHOD("Ping", "", "", &ping, SD_BUS_VTABLE_UNPRIVILEGED),
                                    SD_BUS_VTABLE_END};
const sd_bus_vtable kSlowTable[] = {SD_BUS_VTABLE_START(0),
                                    SD_BUS_METHOD("Slow", "", "", &slow, SD_BUS_VTABLE_UNPRIVILEGED),
                                    SD_BUS_VTABLE_END};

/// Runs the loop as the program does, sleeping when it has nothing to do (processEvents()
/// never sleeps), until `done` or three seconds.
bool runUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    check.start(10);
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

TEST(DBusPump, AnswersACallThatArrivedWhileTheProgramWaitedForAReply) {
    PrivateBus bus;
    if (bus.address().empty()) GTEST_SKIP() << "dbus-daemon cannot be started";
    auto program = desktop::DBusConnection::open(desktop::DBusConnection::Bus::session, bus.address());
    ASSERT_TRUE(program);
    int pings = 0;
    sdbus::Slot pingSlot;
    ASSERT_GE(sd_bus_add_object_vtable(program->bus(), pingSlot.put(), kPath, kInterface, kPingTable, &pings),
              0);
    const char* unique = nullptr;
    ASSERT_GE(sd_bus_get_unique_name(program->bus(), &unique), 0);
    const std::string programName = unique;

    // Before the stand-in: should a check below end the test, the stand-in's thread is gone
    // before its slot is let go.
    sdbus::Slot slowSlot;
    BusStandIn other(bus.address());
    ASSERT_TRUE(other.ok());
    other.run([&](sd_bus* b) {
        sd_bus_add_object_vtable(b, slowSlot.put(), kPath, kInterface, kSlowTable,
                                 const_cast<std::string*>(&programName));
        sd_bus_request_name(b, "org.example.Other", 0);
    });

    DBusPump pump(*program);
    QCoreApplication::processEvents();  // the pump's first round, with nothing to do

    sd_bus_error error = SD_BUS_ERROR_NULL;
    sdbus::Message reply;
    ASSERT_GE(sd_bus_call_method(program->bus(), "org.example.Other", kPath, kInterface, "Slow", &error,
                                 reply.put(), ""),
              0);
    EXPECT_TRUE(runUntil([&] { return pings == 1; }))
        << "the Ping that came while waiting was never answered";

    other.run([&](sd_bus*) { slowSlot.reset(); });
    pingSlot.reset();
}

}  // namespace
}  // namespace halterby::app
