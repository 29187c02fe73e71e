#pragma once

// The program on the simulated desktop, serving its D-Bus interface on a private message bus,
// with a client connection of the test's own: two windows (an editor in front, a browser), two
// monitors ("Left" and "Right") and a profile "Browsing" that does not activate by itself.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <poll.h>
#include <systemd/sd-bus.h>

#include "app/AppDelegate.h"
#include "app/ControlNames.h"
#include "app/DBusControl.h"
#include "platform/common/SdBus.h"
#include "platform/linux/DBusConnection.h"
#include "tests/linux/PrivateBus.h"
#include "tests/support/SimDesktop.h"

namespace halterby::testing_control {

using desktop::DBusConnection;

constexpr std::uint32_t kEditor = 11;
constexpr std::uint32_t kBrowser = 21;
constexpr std::uint32_t kTooltip = 0x3e00009;
const Rect kEditorBounds{100, 100, 800, 600};
const Rect kBrowserBounds{1000, 100, 700, 500};
// The two UUIDs differ in their last byte alone, so a comparison that stops short would mix up the
// displays.
const DisplayUuid kLeftUuid{0x1E, 0xF7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
const DisplayUuid kRightUuid{0x1E, 0xF7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02};
constexpr const char* kLeftUuidText = "1EF70000-0000-0000-0000-000000000001";

using Argument = std::variant<std::int32_t, std::uint32_t, std::string>;
using PropertyValue = std::variant<bool, std::string>;

/// Why the desktop of WithoutBackend cannot hold the pointer, as its session says it.
constexpr const char* kNoBackendReason =
    "this Wayland desktop does not let programs hold the pointer; log in to an X11 session";

struct Reply {
    // Tells an answered call from one that timed out; errorName is empty in both a success and a
    // timeout.
    bool arrived = false;
    std::string errorName;  // empty on success
    std::string errorMessage;
    std::string text;  // the reply's string, where it has one
};

/// The program on the simulated desktop serving its interface on a private bus, and a client
/// connection of the test's own. Both connections are served on this thread, so a call is sent
/// and the two sides are pumped until its reply arrives.
class ControlOnBus : public ::testing::Test {
protected:
    std::unique_ptr<PrivateBus> bus;
    sim::SimDesktop desktop;
    std::unique_ptr<app::AppDelegate> delegate;
    std::unique_ptr<DBusConnection> server;
    std::unique_ptr<app::DBusControl> service;
    std::unique_ptr<DBusConnection> client;
    std::vector<std::map<std::string, PropertyValue>> signals;
    sdbus::Slot signalSlot;
    int mainWindowRequests = 0;

    /// Whether other users of the machine may connect to the test's bus.
    [[nodiscard]] virtual bool isBusOpenToEveryUser() const { return false; }
    /// Changes the simulated desktop before the program starts on it.
    virtual void prepareDesktop() {}

    void SetUp() override {
        bus = std::make_unique<PrivateBus>(isBusOpenToEveryUser());
        if (bus->address().empty()) GTEST_SKIP() << "dbus-daemon cannot be started";
        desktop.screens.setLayout("1920x1080+0+0,1920x1080+1920+0");
        desktop.displays.displays = {{1, {0, 0, 1920, 1080}, kLeftUuid},
                                     {2, {1920, 0, 1920, 1080}, kRightUuid}};
        desktop.screens.setLocalizedName(0, "Left");
        desktop.screens.setLocalizedName(1, "Right");
        // Behind the others, and no window one can lock onto.
        desktop.openWindow({kTooltip, "Browser", "", {0, 0, 300, 40}, 200, false, {}, WindowKind::tooltip});
        desktop.openWindow({kBrowser, "Browser", "News", kBrowserBounds, 200, true}, "org.example.Browser");
        desktop.openWindow({kEditor, "Editor", "notes.txt", kEditorBounds, 100, true}, "org.example.Editor");
        desktop.frontmost.current = RunningApplication{100, "org.example.Editor"};
        Profile browsing = Profile::makeNew();
        browsing.name = "Browsing";
        browsing.bundleIdentifier = "org.example.Browser";
        browsing.appName = "Browser";
        browsing.mode = ConfinementMode::window;
        browsing.autoActivate = false;
        Settings settings = Settings::defaults();
        settings.profiles.push_back(browsing);
        ASSERT_FALSE(desktop.userDefaults.setData(SettingsStore::storageKey, *encodeSettings(settings)));
        prepareDesktop();

        delegate = std::make_unique<app::AppDelegate>(desktop.ports());
        delegate->onActivate = [this] { ++mainWindowRequests; };
        delegate->applicationDidFinishLaunching();
        desktop.queue.runPending();

        server = DBusConnection::open(DBusConnection::Bus::session, bus->address());
        client = DBusConnection::open(DBusConnection::Bus::session, bus->address());
        ASSERT_TRUE(server && client);
        service = app::DBusControl::publish(*server, *delegate, desktop.queue, desktop.log);
        ASSERT_TRUE(service);
        ASSERT_TRUE(service->ownsName());
        const std::string rule = std::string("type='signal',path='") + control::objectPath +
                                 "',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged'";
        ASSERT_GE(
            sd_bus_add_match(client->bus(), signalSlot.put(), rule.c_str(), &ControlOnBus::onSignal, this),
            0);
    }

    void TearDown() override { signalSlot.reset(); }

    AppState& state() { return delegate->appState; }

    /// Handles traffic on both sides and runs the program's queue until `done` or 5 s.
    bool pumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (true) {
            // The server may be gone: a test can end the program's connection, as quitting does.
            if (server) server->processPending();
            // Handling a message can queue work, and that work can send messages, so the server is
            // served both before and after the queue runs.
            desktop.queue.runPending();
            if (server) server->processPending();
            client->processPending();
            // Checked before the deadline, so a condition met in the final round still counts.
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            // poll skips a negative descriptor, which covers a missing server. The 50 ms limit
            // brings the loop back to conditions that no descriptor announces, such as the exit of
            // a child process.
            pollfd fds[2] = {{client->fileDescriptor(), POLLIN, 0},
                             {server ? server->fileDescriptor() : -1, POLLIN, 0}};
            ::poll(fds, 2, 50);
        }
    }

    static void appendArguments(sd_bus_message* message, const std::vector<Argument>& arguments) {
        for (const Argument& argument : arguments) {
            std::visit(
                [&](const auto& value) {
                    using T = std::decay_t<decltype(value)>;
                    if constexpr (std::is_same_v<T, std::string>) {
                        sd_bus_message_append_basic(message, 's', value.c_str());
                    } else {
                        sd_bus_message_append_basic(message, std::is_same_v<T, std::int32_t> ? 'i' : 'u',
                                                    &value);
                    }
                },
                argument);
        }
    }

    /// Calls `member` of `interface` and waits for the answer.
    Reply callOn(const char* interface, const char* member, const std::vector<Argument>& arguments = {}) {
        sdbus::Message message;
        sd_bus_message_new_method_call(client->bus(), message.put(), control::busName, control::objectPath,
                                       interface, member);
        appendArguments(message.get(), arguments);
        Reply reply;
        sdbus::Slot slot;
        sd_bus_call_async(client->bus(), slot.put(), message.get(), &ControlOnBus::onReply, &reply, 0);
        message.reset();
        EXPECT_TRUE(pumpUntil([&] { return reply.arrived; })) << member << " got no answer";
        slot.reset();
        return reply;
    }
    Reply call(const char* method, const std::vector<Argument>& arguments = {}) {
        return callOn(control::interfaceName, method, arguments);
    }

    /// Waits, without letting the program read anything, until the bus says the connection
    /// named `uniqueName` has gone.
    bool waitUntilGone(const std::string& uniqueName) {
        bool gone = false;
        const std::string rule =
            "type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',arg0='" + uniqueName + "'";
        sdbus::Slot slot;
        sd_bus_add_match(
            client->bus(), slot.put(), rule.c_str(),
            [](sd_bus_message* m, void* userdata, sd_bus_error*) {
                const char* name = nullptr;
                const char* before = nullptr;
                const char* after = nullptr;
                if (sd_bus_message_read(m, "sss", &name, &before, &after) >= 0 && after != nullptr &&
                    *after == '\0')
                    *static_cast<bool*>(userdata) = true;
                return 0;
            },
            &gone);
        // The match is in place before the bus is asked, so a departure in between is not missed.
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sdbus::Message owner;
        if (sd_bus_call_method(client->bus(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "GetNameOwner", &error, owner.put(), "s",
                               uniqueName.c_str()) < 0)
            gone = true;
        owner.reset();
        sd_bus_error_free(&error);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!gone && std::chrono::steady_clock::now() < deadline) {
            client->waitAndProcess(std::chrono::milliseconds{100});
        }
        slot.reset();
        return gone;
    }

    /// Sends `method` from a connection of its own without asking for an answer, as dbus-send
    /// and key bindings do, and closes that connection; returns once the bus has seen it go,
    /// before the program has read the call.
    bool sendAndLeave(const char* method, const std::vector<Argument>& arguments = {}) {
        auto sender = DBusConnection::open(DBusConnection::Bus::session, bus->address());
        if (!sender) return false;
        const char* unique = nullptr;
        if (sd_bus_get_unique_name(sender->bus(), &unique) < 0) return false;
        const std::string uniqueName = unique;
        sdbus::Message message;
        sd_bus_message_new_method_call(sender->bus(), message.put(), control::busName, control::objectPath,
                                       control::interfaceName, method);
        sd_bus_message_set_expect_reply(message.get(), 0);
        appendArguments(message.get(), arguments);
        const int sent = sd_bus_send(sender->bus(), message.get(), nullptr);
        message.reset();
        sd_bus_flush(sender->bus());
        sender.reset();
        return sent >= 0 && waitUntilGone(uniqueName);
    }

    static int onReply(sd_bus_message* message, void* userdata, sd_bus_error*) {
        auto& reply = *static_cast<Reply*>(userdata);
        reply.arrived = true;
        // Errors come through the same callback as results. An empty reply has no type to peek at
        // and leaves text empty.
        if (const sd_bus_error* error = sd_bus_message_get_error(message)) {
            reply.errorName = error->name;
            reply.errorMessage = error->message != nullptr ? error->message : "";
        } else if (sd_bus_message_peek_type(message, nullptr, nullptr) > 0) {
            const char* text = nullptr;
            // The pointer refers to memory of the message, so the text is copied before the
            // callback returns.
            if (sd_bus_message_read_basic(message, 's', &text) > 0) reply.text = text;
        }
        return 0;
    }

    // Reads an a{sv} dictionary at the message's current position into out; a negative result
    // means that it could not be read.
    static int readProperties(sd_bus_message* message, std::map<std::string, PropertyValue>& out) {
        if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0) return -1;
        // Entering an entry gives 0 at the end of the array, which ends the loop.
        while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
            const char* name = nullptr;
            sd_bus_message_read_basic(message, 's', &name);
            const char* contents = nullptr;
            sd_bus_message_peek_type(message, nullptr, &contents);
            if (std::string(contents) == "b") {
                // sd-bus stores a D-Bus boolean as an int; a C++ bool would be too small for the
                // write.
                int flag = 0;
                sd_bus_message_read(message, "v", "b", &flag);
                out[name] = flag != 0;
            } else {
                const char* text = nullptr;
                sd_bus_message_read(message, "v", "s", &text);
                out[name] = std::string(text);
            }
            sd_bus_message_exit_container(message);
        }
        return sd_bus_message_exit_container(message);
    }

    static int onSignal(sd_bus_message* message, void* userdata, sd_bus_error*) {
        auto& test = *static_cast<ControlOnBus*>(userdata);
        const char* interface = nullptr;
        // The signal starts with the interface name, which has to be read to bring the dictionary
        // to the front.
        sd_bus_message_read_basic(message, 's', &interface);
        std::map<std::string, PropertyValue> changed;
        readProperties(message, changed);
        test.signals.push_back(std::move(changed));
        return 0;
    }

    /// Every property, read through org.freedesktop.DBus.Properties.
    std::map<std::string, PropertyValue> allProperties() {
        std::map<std::string, PropertyValue> values;
        bool arrived = false;
        struct Reading {
            std::map<std::string, PropertyValue>* values;
            bool* arrived;
        } reading{&values, &arrived};
        sdbus::Slot slot;
        sd_bus_call_method_async(
            client->bus(), slot.put(), control::busName, control::objectPath,
            "org.freedesktop.DBus.Properties", "GetAll",
            [](sd_bus_message* m, void* userdata, sd_bus_error*) {
                auto& r = *static_cast<Reading*>(userdata);
                *r.arrived = true;
                if (sd_bus_message_is_method_error(m, nullptr) == 0) readProperties(m, *r.values);
                return 0;
            },
            &reading, "s", control::interfaceName);
        EXPECT_TRUE(pumpUntil([&] { return arrived; }));
        slot.reset();
        return values;
    }

    /// The value the last signal gave `property`, once a signal has named it.
    std::optional<PropertyValue> signalled(const std::string& property) {
        // Later signals overwrite earlier ones; the result stays empty if none names the property.
        std::optional<PropertyValue> last;
        for (const auto& changed : signals) {
            if (const auto found = changed.find(property); found != changed.end()) last = found->second;
        }
        return last;
    }
};

/// The program in a session without a backend (a Wayland desktop Halterby cannot ask): no
/// monitors are known and the pointer cannot be held, for the stated reason.
class WithoutBackend : public ControlOnBus {
protected:
    void prepareDesktop() override {
        desktop.permissions.accessibility = false;
        desktop.tap.refuseCreation = true;
        desktop.permissions.refusal =
            AccessibilityRefusal{AccessibilityRefusal::Kind::waylandSession, kNoBackendReason};
        desktop.screens.setLayout("");
    }
};

}  // namespace halterby::testing_control
