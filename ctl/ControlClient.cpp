/*
 * Talks to the running Halterby through sd-bus: single method calls, a read of its properties, and
 * a loop that reports changes. connect opens the user's bus, and the client keeps it for the
 * requests that follow. call and properties build a message, send it and wait for the reply;
 * failureOf turns a negative result or a bus error into one line for the user. watch registers two
 * callbacks that share one Watching record, then drives the bus itself until a stop signal, the
 * loss of Halterby or an error ends it.
 */
#include "ctl/ControlClient.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/ControlNames.h"

namespace halterby::ctl {

namespace {

// Every method returns at once; a Halterby that does not answer in this time is stuck.
constexpr std::uint64_t kCallTimeoutUs = 10'000'000;

constexpr const char* kNotRunning = "Halterby is not running";
constexpr const char* kNotAnswering = "Halterby is not answering (it is stopped or stuck)";

/// The user's reading of a failed call.
Failure failureOf(int result, const sd_bus_error& error) {
    // result is a negative errno and error may be unset. The checks run from specific to general:
    // no owner for the name, a timeout, the bus error's own text, then errno values. Moving the
    // general bus error check up would hide the two clearer messages.
    if (sd_bus_error_has_names(&error, SD_BUS_ERROR_SERVICE_UNKNOWN, SD_BUS_ERROR_NAME_HAS_NO_OWNER)) {
        return {kNotRunning};
    }
    // The bus took the call but Halterby did not answer in time: it runs, but is stopped or
    // stuck.
    if (result == -ETIMEDOUT || sd_bus_error_has_name(&error, SD_BUS_ERROR_TIMEOUT)) return {kNotAnswering};
    // A set bus error has a name, but its message is optional.
    if (sd_bus_error_is_set(&error)) return {error.message != nullptr ? error.message : error.name};
    // No bus to reach at all: nothing can be running on it either.
    if (result == -ENOENT || result == -ECONNREFUSED || result == -ECONNRESET || result == -ENOTCONN) {
        return {std::string(kNotRunning) + " (no D-Bus session bus: " + std::strerror(-result) + ")"};
    }
    return {std::string("D-Bus: ") + std::strerror(-result)};
}

/// Reads an a{sv} of properties, keeping those of the types the interface uses.
int readProperties(sd_bus_message* message, std::vector<PropertyValue>& out) {
    // Returns a negative errno on failure, as sd-bus does. Entries read before the failure stay in
    // out, so callers check the result before using them.
    int r = sd_bus_message_enter_container(message, 'a', "{sv}");
    if (r < 0) return r;
    // Entering gives a positive value for an entry, 0 at the end of the array and a negative value
    // on error; the check after the loop tells the last two apart.
    while ((r = sd_bus_message_enter_container(message, 'e', "sv")) > 0) {
        const char* name = nullptr;
        if ((r = sd_bus_message_read_basic(message, 's', &name)) < 0) return r;
        char type = 0;
        const char* contents = nullptr;
        // Peeking gives the signature inside the variant without moving the read position, so the
        // value can still be read as a bool or string, or skipped.
        if ((r = sd_bus_message_peek_type(message, &type, &contents)) < 0) return r;
        if (contents != nullptr && std::strcmp(contents, "b") == 0) {
            // sd-bus writes a D-Bus boolean as an int, so a bool variable here would be overrun.
            int flag = 0;
            if ((r = sd_bus_message_read(message, "v", "b", &flag)) < 0) return r;
            out.push_back({name, flag != 0});
        } else if (contents != nullptr && std::strcmp(contents, "s") == 0) {
            const char* text = nullptr;
            if ((r = sd_bus_message_read(message, "v", "s", &text)) < 0) return r;
            // The pointers sd-bus hands out belong to the message; copying into std::string lets
            // the values outlive it.
            out.push_back({name, std::string(text)});
        } else if ((r = sd_bus_message_skip(message, "v")) < 0) {
            return r;
        }
        // The entry must be left before the next one can be entered.
        if ((r = sd_bus_message_exit_container(message)) < 0) return r;
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(message);
}

// State that watch shares with its two callbacks through userdata. The callbacks run inside
// sd_bus_process on watch's own thread, so there is no locking.
struct Watching {
    std::string owner;  // Halterby's unique name; signals from anyone else are ignored
    bool isGone = false;
    const std::function<void(const std::vector<PropertyValue>&)>* changed = nullptr;
};

int onPropertiesChanged(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto& watching = *static_cast<Watching*>(userdata);
    const char* sender = sd_bus_message_get_sender(message);
    if (sender == nullptr || watching.owner != sender) return 0;
    const char* interface = nullptr;
    // The interface name is not used, but reading it moves the position on to the dictionary that
    // readProperties expects.
    if (sd_bus_message_read_basic(message, 's', &interface) < 0) return 0;
    std::vector<PropertyValue> values;
    if (readProperties(message, values) >= 0 && !values.empty()) (*watching.changed)(values);
    return 0;
}

int onOwnerChanged(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto& watching = *static_cast<Watching*>(userdata);
    const char* name = nullptr;
    const char* before = nullptr;
    const char* after = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &before, &after) < 0) return 0;
    // An empty new owner means nobody holds the name any more. isGone is not cleared again, so a
    // quit followed by a restart within one batch of messages still ends the watch.
    if (after == nullptr || after[0] == '\0') {
        watching.isGone = true;
    } else {
        watching.owner = after;  // started again: follow the new one
    }
    return 0;
}

/// Milliseconds until sd-bus wants to be called again (a pending call timing out), -1 for never.
int busTimeoutMs(sd_bus* bus) {
    std::uint64_t until = 0;
    if (sd_bus_get_timeout(bus, &until) < 0 || until == UINT64_MAX) return -1;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // sd-bus gives its deadline as an absolute CLOCK_MONOTONIC time in microseconds, so now must
    // come from the same clock.
    const std::uint64_t nowUs =
        static_cast<std::uint64_t>(now.tv_sec) * 1'000'000U + static_cast<std::uint64_t>(now.tv_nsec) / 1000U;
    // Rounds up so that poll does not wake just before the deadline and spin: 1500 µs left gives
    // (1500 + 999) / 1000 = 2 ms.
    return until <= nowUs ? 0 : static_cast<int>((until - nowUs + 999) / 1000);
}

}  // namespace

std::variant<std::unique_ptr<ControlClient>, Failure> ControlClient::connect() {
    sdbus::Bus bus;
    const int r = sd_bus_open_user(bus.put());
    if (r < 0) {
        sd_bus_error none = SD_BUS_ERROR_NULL;
        // Folding these codes into -ENOENT makes failureOf answer with its "no D-Bus session bus"
        // text instead of the general one.
        return failureOf(r == -ENOMEDIUM || r == -ENXIO ? -ENOENT : r, none);
    }
    // The constructor is private, so std::make_unique could not reach it.
    return std::unique_ptr<ControlClient>(new ControlClient(std::move(bus)));
}

ControlClient::~ControlClient() = default;

std::optional<Failure> ControlClient::call(const char* method, const std::vector<Argument>& arguments) {
    sdbus::Message request;
    sdbus::Message reply;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = sd_bus_message_new_method_call(bus_.get(), request.put(), control::busName, control::objectPath,
                                           control::interfaceName, method);
    // A control command must never be what starts Halterby.
    if (r >= 0) r = sd_bus_message_set_auto_start(request.get(), 0);
    // r carries the first failure through the whole build: once it is negative, the remaining
    // steps and the call itself are skipped.
    for (const Argument& argument : arguments) {
        if (r < 0) break;
        // The type held in the variant picks the D-Bus type, so a caller must pass std::uint32_t
        // where the method's signature has "u"; a std::int32_t would be sent as "i".
        if (const auto* number = std::get_if<std::int32_t>(&argument)) {
            r = sd_bus_message_append_basic(request.get(), 'i', number);
        } else if (const auto* unsignedNumber = std::get_if<std::uint32_t>(&argument)) {
            r = sd_bus_message_append_basic(request.get(), 'u', unsignedNumber);
        } else {
            r = sd_bus_message_append_basic(request.get(), 's', std::get<std::string>(argument).c_str());
        }
    }
    if (r >= 0) r = sd_bus_call(bus_.get(), request.get(), kCallTimeoutUs, &error, reply.put());
    std::optional<Failure> failure;
    // failureOf copies the text it needs out of error, so it has to run before the error is freed.
    if (r < 0) failure = failureOf(r, error);
    sd_bus_error_free(&error);
    return failure;
}

std::variant<std::vector<PropertyValue>, Failure> ControlClient::properties() {
    sdbus::Message request;
    sdbus::Message reply;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = sd_bus_message_new_method_call(bus_.get(), request.put(), control::busName, control::objectPath,
                                           "org.freedesktop.DBus.Properties", "GetAll");
    if (r >= 0) r = sd_bus_message_set_auto_start(request.get(), 0);
    if (r >= 0) r = sd_bus_message_append(request.get(), "s", control::interfaceName);
    if (r >= 0) r = sd_bus_call(bus_.get(), request.get(), kCallTimeoutUs, &error, reply.put());
    std::variant<std::vector<PropertyValue>, Failure> result = std::vector<PropertyValue>{};
    if (r < 0) {
        result = failureOf(r, error);
    } else if (readProperties(reply.get(), std::get<std::vector<PropertyValue>>(result)) < 0) {
        // Replaces the list, which may be partly filled, so no incomplete state is returned.
        result = Failure{"Halterby's answer could not be read"};
    }
    sd_bus_error_free(&error);
    return result;
}

std::optional<Failure> ControlClient::watch(
    const std::function<void(const std::vector<PropertyValue>&)>& changed) {
    Watching watching;
    watching.changed = &changed;
    // Declared after `watching`, which their callbacks are handed: they go first.
    sdbus::Slot ownerSlot;
    sdbus::Slot changeSlot;
    // arg0 limits the signal to Halterby's own bus name. onOwnerChanged relies on this, as it does
    // not compare the name itself.
    const std::string ownerRule =
        std::string(
            "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
            "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='") +
        control::busName + "'";
    // This rule names no sender, which is why onPropertiesChanged compares the sender with
    // watching.owner.
    const std::string changeRule = std::string("type='signal',path='") + control::objectPath +
                                   "',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
                                   "arg0='" +
                                   control::interfaceName + "'";
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sdbus::Message reply;
    // Listening starts before the owner is asked for, so no change in between is missed.
    int r = sd_bus_add_match(bus_.get(), ownerSlot.put(), ownerRule.c_str(), onOwnerChanged, &watching);
    if (r >= 0)
        r = sd_bus_add_match(bus_.get(), changeSlot.put(), changeRule.c_str(), onPropertiesChanged,
                             &watching);
    if (r >= 0) {
        // When nobody owns the name this call fails and failureOf reports that Halterby is not
        // running, so watch does not wait for it to start.
        r = sd_bus_call_method(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "GetNameOwner", &error, reply.put(), "s",
                               control::busName);
    }
    const char* owner = nullptr;
    if (r >= 0) r = sd_bus_message_read_basic(reply.get(), 's', &owner);
    std::optional<Failure> failure;
    if (r < 0) failure = failureOf(r, error);
    // Copied before reply is reset, because owner points into that message.
    if (owner != nullptr) watching.owner = owner;
    sd_bus_error_free(&error);
    reply.reset();

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    int signals = -1;
    // Both signals must be blocked before they can be read from a descriptor; otherwise their
    // default action would end the process. They stay blocked after watch returns.
    if (!failure) {
        ::sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
        signals = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);
        if (signals < 0) failure = Failure{std::string("cannot wait for signals: ") + std::strerror(errno)};
    }
    while (!failure) {
        // sd_bus_process handles at most one message per call and returns 0 when nothing is left.
        // Polling before the queue is empty could sleep on messages that sd-bus has already read
        // from the socket, such as signals that arrived during the calls above.
        while ((r = sd_bus_process(bus_.get(), nullptr)) > 0) {
        }
        if (r < 0) {
            failure = Failure{"lost the D-Bus session bus"};
        } else if (watching.isGone) {
            failure = Failure{"Halterby quit"};
        } else {
            // The events and the timeout are asked for on each round, because what sd-bus waits
            // for changes with its state.
            pollfd fds[2] = {
                {sd_bus_get_fd(bus_.get()), static_cast<short>(sd_bus_get_events(bus_.get())), 0},
                {signals, POLLIN, 0}};
            // After EINTR both revents are still 0, so the loop simply goes round again.
            if (::poll(fds, 2, busTimeoutMs(bus_.get())) < 0 && errno != EINTR) {
                failure = Failure{std::string("poll: ") + std::strerror(errno)};
            } else if ((fds[1].revents & POLLIN) != 0) {
                // Leaves failure empty, which tells the caller that the watch ended on request.
                break;
            }
        }
    }
    if (signals >= 0) ::close(signals);
    return failure;
}

}  // namespace halterby::ctl
