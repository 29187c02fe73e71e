/*
 * Turns D-Bus signals into SystemEvent posts. The constructor installs the matches: the screen
 * saver's on the session bus, then the sleep signal's on the system bus, and last Lock and Unlock,
 * which first need this session's object path from logind. The callbacks get the object back
 * through the raw pointer given with each match, so it must keep its address while the slots live.
 * Both dispatchers are held by reference and must outlive it.
 */
#include "platform/linux/SessionLockEvents.h"

#include <systemd/sd-bus.h>

#include "platform/linux/DBusConnection.h"

namespace halterby::desktop {

namespace {

constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kLoginPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kSession = "org.freedesktop.login1.Session";

// logind's object for the session this process belongs to ("auto" also finds the user's
// graphical session for a process started outside one); empty when logind cannot tell.
std::string findSessionPath(sd_bus* bus, std::chrono::milliseconds timeout) {
    sdbus::Message call;
    sdbus::Message reply;
    sd_bus_error error{};
    std::string path;
    int r = sd_bus_message_new_method_call(bus, call.put(), kLogin, kLoginPath, kManager, "GetSession");
    if (r >= 0) r = sd_bus_message_append(call.get(), "s", "auto");
    if (r >= 0) {
        // sd-bus counts timeouts in microseconds: the default 500 ms becomes 500,000.
        const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
        r = sd_bus_call(bus, call.get(), static_cast<std::uint64_t>(usec), &error, reply.put());
    }
    // The string read here belongs to the reply, so it is copied into path before the reply is
    // released on return.
    const char* object = nullptr;
    if (r >= 0 && sd_bus_message_read(reply.get(), "o", &object) >= 0) path = object;
    sd_bus_error_free(&error);
    return path;
}

}  // namespace

// Static functions because sd-bus takes plain C callbacks. Returning 0 lets other handlers see the
// same message.
struct SessionSignal {
    static SessionLockEvents& events(void* self) { return *static_cast<SessionLockEvents*>(self); }

    // No lock state is kept: a desktop that sends both Lock and ActiveChanged for one locking
    // posts screenLocked twice.
    static int locked(sd_bus_message*, void* self, sd_bus_error*) {
        events(self).systemWide_.post(SystemEvent::screenLocked);
        return 0;
    }
    static int unlocked(sd_bus_message*, void* self, sd_bus_error*) {
        events(self).systemWide_.post(SystemEvent::screenUnlocked);
        return 0;
    }
    static int screenSaverActive(sd_bus_message* message, void* self, sd_bus_error*) {
        // sd-bus stores a D-Bus boolean as an int, so a C++ bool would be too small here. A
        // message without a readable boolean posts nothing.
        int active = 0;
        if (sd_bus_message_read(message, "b", &active) < 0) return 0;
        events(self).systemWide_.post(active ? SystemEvent::screenLocked : SystemEvent::screenUnlocked);
        return 0;
    }
    static int prepareForSleep(sd_bus_message* message, void* self, sd_bus_error*) {
        int sleeping = 0;
        if (sd_bus_message_read(message, "b", &sleeping) < 0) return 0;
        events(self).workspace_.post(sleeping ? SystemEvent::screensSlept : SystemEvent::screensWoke);
        return 0;
    }
};

SessionLockEvents::SessionLockEvents(DBusConnection* sessionBus, DBusConnection* systemBus,
                                     NotificationDispatcher& systemWide, NotificationDispatcher& workspace,
                                     std::chrono::milliseconds timeout)
    : systemWide_(systemWide), workspace_(workspace) {
    // Failed matches leave their slot null: that signal is simply not followed.
    if (sessionBus != nullptr) {
        // Screen savers differ in the object path they use; the interface names the signal.
        sd_bus_match_signal(sessionBus->bus(), slots_[0].put(), nullptr, nullptr,
                            "org.freedesktop.ScreenSaver", "ActiveChanged", &SessionSignal::screenSaverActive,
                            this);
    }
    // Sleep is matched before the session lookup, so it is still followed when no session is found
    // and the constructor returns early.
    if (systemBus == nullptr) return;
    sd_bus_match_signal(systemBus->bus(), slots_[1].put(), kLogin, kLoginPath, kManager, "PrepareForSleep",
                        &SessionSignal::prepareForSleep, this);
    sessionPath_ = findSessionPath(systemBus->bus(), timeout);
    if (sessionPath_.empty()) return;
    // Only this session: another user's lock screen is none of our business.
    sd_bus_match_signal(systemBus->bus(), slots_[2].put(), kLogin, sessionPath_.c_str(), kSession, "Lock",
                        &SessionSignal::locked, this);
    sd_bus_match_signal(systemBus->bus(), slots_[3].put(), kLogin, sessionPath_.c_str(), kSession, "Unlock",
                        &SessionSignal::unlocked, this);
}

// slots_ is declared last and so destroyed first, while the other members still exist.
SessionLockEvents::~SessionLockEvents() = default;

}  // namespace halterby::desktop
