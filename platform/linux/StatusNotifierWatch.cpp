/*
 * Caches whether a tray host is registered, asking the watcher again at each signal instead of
 * relying on what the signal carries. Three matches share one callback, which calls reread() and
 * notifies observers only when the answer has changed. The question is a blocking call, so
 * handling a signal can hold up the bus's thread until the timeout.
 */
#include "platform/linux/StatusNotifierWatch.h"

#include <systemd/sd-bus.h>

#include "platform/linux/DBusConnection.h"

namespace halterby::desktop {

namespace {

constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
// A watcher that does not answer this soon is taken to have no host.
constexpr std::uint64_t kTimeoutUsec = 500'000;

}  // namespace

struct StatusNotifierSignals {
    static int changed(sd_bus_message*, void* self, sd_bus_error*) {
        // If one of two hosts leaves, the property stays true and nobody is notified.
        auto* watch = static_cast<StatusNotifierWatch*>(self);
        const bool before = watch->hostPresent_;
        watch->reread();
        if (watch->hostPresent_ != before) watch->observers_.notify();
        return 0;
    }
};

StatusNotifierWatch::StatusNotifierWatch(DBusConnection* bus) : bus_(bus) {
    if (bus_ == nullptr) return;
    sd_bus* b = bus_->bus();
    // The arg0 filter limits this to the watcher's own name; otherwise every client joining or
    // leaving the bus would cause a blocking call.
    const std::string owner = std::string(
                                  "type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',"
                                  "arg0='") +
                              watcherService + "'";
    if (sd_bus_add_match(b, &owner_, owner.c_str(), &StatusNotifierSignals::changed, this) < 0)
        owner_ = nullptr;
    if (sd_bus_match_signal(b, &registered_, nullptr, watcherPath, kWatcherInterface,
                            "StatusNotifierHostRegistered", &StatusNotifierSignals::changed, this) < 0) {
        registered_ = nullptr;
    }
    if (sd_bus_match_signal(b, &unregistered_, nullptr, watcherPath, kWatcherInterface,
                            "StatusNotifierHostUnregistered", &StatusNotifierSignals::changed, this) < 0) {
        unregistered_ = nullptr;
    }
    // Read after the matches are in place, so a change during setup still arrives as a signal.
    reread();
}

// With a null bus or a failed match the slots are null, which unref accepts.
StatusNotifierWatch::~StatusNotifierWatch() {
    sd_bus_slot_unref(owner_);
    sd_bus_slot_unref(registered_);
    sd_bus_slot_unref(unregistered_);
}

Registration StatusNotifierWatch::observeChanges(std::function<void()> onChange) {
    return observers_.add(std::move(onChange));
}

void StatusNotifierWatch::reread() {
    // Starting from false makes a missing watcher, a timeout and an unreadable reply all count as
    // no host.
    hostPresent_ = false;
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error{};
    int r = sd_bus_message_new_method_call(bus_->bus(), &call, watcherService, watcherPath,
                                           "org.freedesktop.DBus.Properties", "Get");
    // Never start a watcher just by asking.
    if (r >= 0) r = sd_bus_message_set_auto_start(call, 0);
    if (r >= 0) r = sd_bus_message_append(call, "ss", kWatcherInterface, "IsStatusNotifierHostRegistered");
    if (r >= 0) r = sd_bus_call(bus_->bus(), call, kTimeoutUsec, &error, &reply);
    int registered = 0;
    // Properties.Get wraps its value in a variant, hence "v" around "b".
    if (r >= 0 && sd_bus_message_read(reply, "v", "b", &registered) >= 0) hostPresent_ = registered != 0;
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
}

}  // namespace halterby::desktop
