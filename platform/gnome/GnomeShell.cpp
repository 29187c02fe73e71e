/*
 * Speaks to the extension over the session bus: blocking method calls go out through call and
 * send, and signals come in through two matches and are passed on to listeners. isLost_ governs
 * both directions, for while it is set no call to the extension is sent and its signals are
 * dropped. A change of the bus name's owner sets it through markLost or clears it through
 * greetAgain, which greets the newcomer and then tells listeners to read and hand over everything
 * again. Failed calls come back as empty messages or values, never as exceptions of their own.
 */
#include "platform/gnome/GnomeShell.h"

#include <systemd/sd-bus.h>

namespace halterby::gnome {

namespace {

// sd-bus counts its timeouts in microseconds: 250 ms becomes 250000. It reads 0 as its own default
// timeout, not as no waiting.
std::uint64_t microseconds(std::chrono::milliseconds d) {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
}

}  // namespace

/// The handlers of the extension's signals and of its bus name changing hands.
struct ShellSignals {
    static int onSignal(sd_bus_message* message, void* userdata, sd_bus_error* error);
    static int onOwnerChanged(sd_bus_message* message, void* userdata, sd_bus_error* error);
};

GnomeShell::GnomeShell(sd_bus* bus, const LogChannel& log, std::chrono::milliseconds deadline)
    : bus_(bus), log_(log), deadline_(deadline) {}

GnomeShell::~GnomeShell() = default;

// For a caller that needs the extension now: any failure, an unanswered greeting included, gives
// nullptr with the reason in error.
std::unique_ptr<GnomeShell> GnomeShell::connect(sd_bus* bus, const LogChannel& log, std::string& error,
                                                std::chrono::milliseconds deadline) {
    if (bus == nullptr) {
        error = "there is no session bus";
        return nullptr;
    }
    std::unique_ptr<GnomeShell> shell(new GnomeShell(bus, log, deadline));
    if (!shell->greet(error)) return nullptr;
    if (!shell->listen()) {
        error = "its signals cannot be followed";
        return nullptr;
    }
    return shell;
}

// For a caller that can wait: only a missing bus or a failed match gives nullptr. An extension
// that does not answer gives a shell marked lost, with the reason in error, so a set error does
// not by itself mean that there is no shell.
std::unique_ptr<GnomeShell> GnomeShell::follow(sd_bus* bus, const LogChannel& log, std::string& error,
                                               std::chrono::milliseconds deadline) {
    if (bus == nullptr) {
        error = "there is no session bus";
        return nullptr;
    }
    std::unique_ptr<GnomeShell> shell(new GnomeShell(bus, log, deadline));
    // Listening first: an extension switched on between the greeting and the match would
    // otherwise go unnoticed.
    if (!shell->listen()) {
        error = "its signals cannot be followed";
        return nullptr;
    }
    if (!shell->greet(error)) shell->isLost_ = true;
    return shell;
}

// The first rule names no member, so every signal of the interface reaches onSignal, which sorts
// them by name. The second is narrowed by arg0 to our one bus name; without that, each program
// joining or leaving the bus would wake the handler.
bool GnomeShell::listen() {
    const std::string rule = std::string("type='signal',sender='") + kShellBusName + "',path='" +
                             kShellObjectPath + "',interface='" + kShellInterface + "'";
    // The extension's owner changing is how a restarted shell or a switched-off extension shows.
    const std::string ownerRule = std::string(
                                      "type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',"
                                      "arg0='") +
                                  kShellBusName + "'";
    // Both matches carry this object's address as their userdata, so it must stay where it is
    // while they are installed.
    return sd_bus_add_match(bus_, signalSlot_.put(), rule.c_str(), &ShellSignals::onSignal, this) >= 0 &&
           sd_bus_add_match(bus_, ownerSlot_.put(), ownerRule.c_str(), &ShellSignals::onOwnerChanged, this) >=
               0;
}

// Asks the extension for its interface version and the shell's version. It leaves isLost_ alone:
// the callers decide what success or failure means for it.
bool GnomeShell::greet(std::string& error) {
    sd_bus_error callError = SD_BUS_ERROR_NULL;
    sdbus::Message request;
    sdbus::Message reply;
    int r = sd_bus_message_new_method_call(bus_, request.put(), kShellBusName, kShellObjectPath,
                                           kShellInterface, "Hello");
    if (r >= 0) r = sd_bus_call(bus_, request.get(), microseconds(deadline_), &callError, reply.put());
    if (r < 0) {
        error = sd_bus_error_is_set(&callError)
                    ? std::string(callError.message ? callError.message : callError.name)
                    : std::string("no answer");
        sd_bus_error_free(&callError);
        return false;
    }
    std::uint32_t version = 0;
    const char* shellVersion = nullptr;
    r = sd_bus_message_read(reply.get(), "us", &version, &shellVersion);
    // The text read belongs to the reply, so it is copied before the reply goes.
    if (r >= 0 && shellVersion != nullptr) shellVersion_ = shellVersion;
    // The sender is the unique bus name behind the well-known one. onOwnerChanged compares it with
    // the owner that left, to tell whether it was the one greeted here.
    if (r >= 0) owner_ = sd_bus_message_get_sender(reply.get()) ? sd_bus_message_get_sender(reply.get()) : "";
    if (r < 0) {
        error = "its greeting could not be read";
        return false;
    }
    // Only an exact match will do; a newer extension is refused as much as an older one.
    if (version != kShellInterfaceVersion) {
        error = "it speaks version " + std::to_string(version) + " of the interface, not " +
                std::to_string(kShellInterfaceVersion) + "; install the extension of this Halterby";
        return false;
    }
    hasAnswered_ = true;
    return true;
}

void GnomeShell::greetAgain() {
    std::string error;
    // Read before greeting, which sets hasAnswered_ itself; afterwards a first arrival would look
    // like a return.
    const bool wasHere = hasAnswered_;
    if (!greet(error)) {
        log_.error(
            "Halterby's GNOME Shell extension is back on the session bus but cannot be used: %{public}s",
            {std::string_view(error)});
        // The shell stays lost, and the next new owner of the name is greeted in turn.
        return;
    }
    // Cleared before any listener is told, because they call back into this object and call sends
    // nothing while it is set.
    isLost_ = false;
    hasLoggedFailure_ = false;
    if (wasHere) {
        log_.info(
            "Halterby's GNOME Shell extension is back; handing it the lock, hotkeys and overlays again");
    } else {
        log_.info(
            "Halterby's GNOME Shell extension is running now (GNOME Shell %{public}s); handing it the "
            "lock, hotkeys and overlays",
            {std::string_view(shellVersion_)});
    }
    // Whatever was read before it went is old now.
    monitorsChanged.notify();
    windowsChanged.notify();
    // Listeners hand over their state on this one, as the hotkey registrar does by binding its
    // hotkeys again.
    returned.notify();
    // Signals sent while the shell was lost were not passed on, so the focus is asked for rather
    // than awaited.
    if (const auto focused = focusedWindow()) focusChanged.notify(*focused);
}

// The arguments go through C varargs, where nothing checks them against the signature: "i" needs
// an int, "u" a 32-bit unsigned and "s" a const char*, never a std::string. An empty message means
// the call was not sent or failed.
template <typename... Arguments>
sdbus::Message GnomeShell::call(const char* member, const char* signature, Arguments... arguments) {
    if (isLost_) return {};
    sdbus::Message request;
    int r = sd_bus_message_new_method_call(bus_, request.put(), kShellBusName, kShellObjectPath,
                                           kShellInterface, member);
    if constexpr (sizeof...(Arguments) > 0) {
        if (r >= 0) r = sd_bus_message_append(request.get(), signature, arguments...);
    }
    // An error from building the request is handed on in r, so that send reports it like a failed
    // call.
    return send(member, request, r);
}

// Blocks the calling thread until the reply comes or the deadline passes. A negative made skips
// the call and goes straight to the failure path.
sdbus::Message GnomeShell::send(const char* member, const sdbus::Message& request, int made) {
    sdbus::Message reply;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = made;
    if (r >= 0) r = sd_bus_call(bus_, request.get(), microseconds(deadline_), &error, reply.put());
    if (r < 0) {
        // One line per run of failures: a shell that stopped answering is asked many times a second.
        if (!hasLoggedFailure_) {
            const std::string why = sd_bus_error_is_set(&error) && error.message != nullptr
                                        ? std::string(error.message)
                                        : std::string("no answer");
            log_.error("GNOME Shell did not carry out %{public}s: %{public}s",
                       {std::string_view(member), std::string_view(why)});
        }
        hasLoggedFailure_ = true;
        sd_bus_error_free(&error);
        return {};
    }
    // A success ends the run: of the outcomes fail, fail, success, fail, the first and the last
    // are logged.
    hasLoggedFailure_ = false;
    return reply;
}

std::optional<std::string> GnomeShell::callString(const char* member) {
    const sdbus::Message reply = call(member, "");
    if (!reply) return std::nullopt;
    const char* text = nullptr;
    std::optional<std::string> result;
    // An empty string is an answer like any other; only a failed call or an unreadable reply gives
    // nullopt.
    if (sd_bus_message_read(reply.get(), "s", &text) >= 0 && text != nullptr) result = text;
    return result;
}

bool GnomeShell::confine(int x, int y, int width, int height) {
    return done(call("Confine", "iiii", x, y, width, height));
}
bool GnomeShell::release() {
    return done(call("Release", ""));
}
// Does not go through call, which would wait for a reply: at five beats a second, a slow shell
// would hold up the main loop again and again. A beat that cannot be sent is dropped without a log
// line, and leaves the record of failed calls as it was.
void GnomeShell::heartbeat() {
    if (isLost_) return;
    sdbus::Message request;
    int r = sd_bus_message_new_method_call(bus_, request.put(), kShellBusName, kShellObjectPath,
                                           kShellInterface, "Heartbeat");
    // Tells the receiver not to answer, as nobody would read the reply.
    if (r >= 0) r = sd_bus_message_set_expect_reply(request.get(), 0);
    if (r >= 0) r = sd_bus_send(bus_, request.get(), nullptr);
}
bool GnomeShell::setPanicAccelerator(std::uint32_t action) {
    return done(call("SetPanicAccelerator", "u", action));
}
bool GnomeShell::setHoldModifiers(std::uint32_t mask) {
    return done(call("SetHoldModifiers", "u", mask));
}
bool GnomeShell::warp(int x, int y) {
    return done(call("Warp", "ii", x, y));
}
bool GnomeShell::setOverlays(const std::string& json) {
    return done(call("SetOverlays", "s", json.c_str()));
}
bool GnomeShell::ungrabAccelerator(std::uint32_t action) {
    return done(call("UngrabAccelerator", "u", action));
}
std::optional<std::uint32_t> GnomeShell::openRegionPicker() {
    // The number here is the picker's, not an accelerator's, but the reply has the same form.
    // RegionPickerEnded carries it too, which lets GnomeRegionPicker pass over the end of a picker
    // it has replaced.
    return actionOf(call("OpenRegionPicker", ""));
}
bool GnomeShell::closeRegionPicker() {
    return done(call("CloseRegionPicker", ""));
}

std::optional<PointerReading> GnomeShell::pointer() {
    const sdbus::Message reply = call("GetPointer", "");
    if (!reply) return std::nullopt;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t modifiers = 0;
    const int r = sd_bus_message_read(reply.get(), "iiu", &x, &y, &modifiers);
    // Without this, an unreadable reply would pass for a pointer at (0, 0) with no modifiers.
    if (r < 0) return std::nullopt;
    return PointerReading{x, y, modifiers};
}

std::optional<std::string> GnomeShell::windows() {
    return callString("GetWindows");
}
std::optional<std::string> GnomeShell::monitors() {
    return callString("GetMonitors");
}

std::optional<std::uint64_t> GnomeShell::focusedWindow() {
    const sdbus::Message reply = call("GetFocusedWindow", "");
    if (!reply) return std::nullopt;
    std::uint64_t id = 0;
    const int r = sd_bus_message_read(reply.get(), "t", &id);
    if (r < 0) return std::nullopt;
    return id;
}

std::optional<std::uint32_t> GnomeShell::grabAccelerator(const std::string& accelerator) {
    return actionOf(call("GrabAccelerator", "s", accelerator.c_str()));
}

std::optional<std::uint32_t> GnomeShell::watchAccelerator(const std::string& accelerator) {
    return actionOf(call("WatchAccelerator", "s", accelerator.c_str()));
}

// Keeps no answer (nullopt) apart from an answer of 0, which is passed on as it is; the hotkey
// registrar takes both as a refusal.
std::optional<std::uint32_t> GnomeShell::actionOf(const sdbus::Message& reply) {
    if (!reply) return std::nullopt;
    std::uint32_t action = 0;
    const int r = sd_bus_message_read(reply.get(), "u", &action);
    if (r < 0) return std::nullopt;
    return action;
}

// Addresses GNOME Shell's own interface rather than the extension's, and does not look at isLost_,
// since it is needed just when the extension is absent. True means only that the shell agreed: the
// shell stays lost here until the extension takes its bus name and onOwnerChanged greets it.
bool GnomeShell::enableExtension() {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sdbus::Message request;
    sdbus::Message reply;
    int r = sd_bus_message_new_method_call(bus_, request.put(), "org.gnome.Shell", "/org/gnome/Shell",
                                           "org.gnome.Shell.Extensions", "EnableExtension");
    if (r >= 0) r = sd_bus_message_append(request.get(), "s", kExtensionUuid);
    if (r >= 0) r = sd_bus_call(bus_, request.get(), microseconds(deadline_), &error, reply.put());
    // sd-bus writes a D-Bus boolean as a whole int, which would overrun a C++ bool.
    int enabled = 0;
    if (r >= 0) r = sd_bus_message_read(reply.get(), "b", &enabled);
    if (r < 0) {
        const std::string why =
            sd_bus_error_is_set(&error) && error.message != nullptr ? error.message : "no answer";
        sd_bus_error_free(&error);
        log_.error("GNOME Shell did not switch on Halterby's extension: %{public}s", {std::string_view(why)});
        return false;
    }
    if (enabled == 0) {
        log_.error(
            "GNOME Shell does not know Halterby's extension yet (it reads newly installed extensions at "
            "login): log out and in, then switch it on");
        return false;
    }
    log_.info("Asked GNOME Shell to switch on Halterby's extension");
    return true;
}

// Repeated calls do nothing, so listeners hear of each loss once.
void GnomeShell::markLost() {
    if (isLost_) return;
    // Set before the listeners run, so that calls they make from there return at once instead of
    // waiting for an extension that has gone.
    isLost_ = true;
    log_.error(
        "Halterby's GNOME Shell extension left the session bus (the screen was locked, or the "
        "extension or the shell stopped); waiting for it to come back");
    if (onLost) onLost();
    lost.notify();
}

int ShellSignals::onSignal(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto& shell = *static_cast<GnomeShell*>(userdata);
    // The name may be held by an extension whose greeting was refused; its signals are not
    // listened to either.
    if (shell.isLost_) return 0;
    const std::string member = sd_bus_message_get_member(message) ? sd_bus_message_get_member(message) : "";
    if (member == "WindowsChanged") {
        shell.windowsChanged.notify();
    } else if (member == "MonitorsChanged") {
        shell.monitorsChanged.notify();
    } else if (member == "FocusChanged") {
        std::uint64_t id = 0;
        // A signal whose arguments do not fit the expected types is dropped, here and in the
        // branches below, so listeners never get half-read values.
        if (sd_bus_message_read(message, "t", &id) >= 0) shell.focusChanged.notify(id);
    } else if (member == "ModifiersChanged") {
        std::uint32_t modifiers = 0;
        if (sd_bus_message_read(message, "u", &modifiers) >= 0) shell.modifiersChanged.notify(modifiers);
    } else if (member == "PointerOutside") {
        std::int32_t x = 0;
        std::int32_t y = 0;
        if (sd_bus_message_read(message, "ii", &x, &y) >= 0) shell.pointerOutside.notify(x, y);
    } else if (member == "AcceleratorActivated") {
        std::uint32_t action = 0;
        if (sd_bus_message_read(message, "u", &action) >= 0) shell.acceleratorActivated.notify(action);
    } else if (member == "RegionPickerEnded") {
        // An int for the same reason as in enableExtension; it becomes a bool once the read has
        // succeeded.
        int drawn = 0;
        RegionPickerOutcome outcome;
        if (sd_bus_message_read(message, "ubdddd", &outcome.picker, &drawn, &outcome.x1, &outcome.y1,
                                &outcome.x2, &outcome.y2) >= 0) {
            outcome.drawn = drawn != 0;
            shell.regionPickerEnded.notify(outcome);
        }
    } else if (member == "LetGo") {
        const char* reason = nullptr;
        if (sd_bus_message_read(message, "s", &reason) >= 0 && reason != nullptr) shell.letGo.notify(reason);
    }
    // Zero tells sd-bus that other handlers may still see the message.
    return 0;
}

// D-Bus gives an empty string for no owner, so an arrival has an empty old owner and a departure
// an empty new one.
int ShellSignals::onOwnerChanged(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto& shell = *static_cast<GnomeShell*>(userdata);
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) < 0) return 0;
    // GNOME switches its extensions off while the screen is locked, and off and on again when
    // one enabled before ours is switched off; the extension that comes back has no barriers,
    // bindings or overlays of ours, and is handed them again.
    if (oldOwner != nullptr && oldOwner[0] != '\0' && shell.owner_ == oldOwner) shell.markLost();
    // A single signal can do both: when the name passes from a greeted ":1.5" to ":1.9", the loss
    // is announced first and the new owner is greeted straight after. A new owner reported while
    // the shell is not lost was already greeted, as when follow's greeting overtakes the signal,
    // and is not greeted twice.
    if (newOwner != nullptr && newOwner[0] != '\0' && shell.isLost_) shell.greetAgain();
    return 0;
}

}  // namespace halterby::gnome
