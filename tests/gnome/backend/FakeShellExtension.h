/*
 * Plays the D-Bus service side of org.halterby.Shell1 inside a test, with canned answers in place
 * of a real shell. Registration, signals and name changes go to the bus through standIn_.run,
 * while incoming calls reach static handlers listed in table(), which get the object back from the
 * userdata pointer. Setters, readers and handlers meet in a few fields guarded by mutex_. A test
 * sets its texts, lets the client under test act, then reads calls() or emits a signal. Setting a
 * text announces nothing by itself.
 */
#pragma once

// A stand-in for Halterby's GNOME Shell extension on a private bus: answers org.halterby.Shell1
// from the texts a test sets, records every changing call as a line ("Confine 10 20 30 40"),
// and emits the extension's signals on request.

#include <systemd/sd-bus.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/common/SdBus.h"
#include "tests/linux/PrivateBus.h"

class FakeShellExtension {
public:
    explicit FakeShellExtension(BusStandIn& standIn, std::uint32_t version = 1)
        : standIn_(standIn), version_(version) {
        standIn_.run([this](sd_bus* bus) {
            // The object is registered before the name is requested, so a client that sees the
            // name appear finds its methods already there. `this` is handed over as userdata, so
            // the fake has to stay at one address while the slot lives.
            sd_bus_add_object_vtable(bus, slot_.put(), "/org/halterby/Shell", "org.halterby.Shell1", table(),
                                     this);
            sd_bus_request_name(bus, "org.halterby.Shell", 0);
        });
    }
    // The slots are dropped here, through run, while all members still exist. Left to member
    // destruction they would go after mutex_ and calls_, which are declared later and which the
    // handlers use.
    ~FakeShellExtension() {
        standIn_.run([this](sd_bus*) {
            slot_.reset();
            extensionsSlot_.reset();
        });
    }

    /// Serves GNOME Shell's own org.gnome.Shell.Extensions as well: EnableExtension for
    /// Halterby's extension takes the extension's name (switched on); `known` false, the shell
    /// does not know the extension and refuses.
    void serveShellExtensions(bool known = true) {
        // Set before the object is registered, so the first EnableExtension already sees the
        // wanted answer.
        locked([&] { isKnown_ = known; });
        standIn_.run([this](sd_bus* bus) {
            // Static because sd-bus keeps the pointer to the table and does not copy it; a local
            // array would be gone when the lambda returns.
            static const sd_bus_vtable vtable[] = {
                SD_BUS_VTABLE_START(0),
                SD_BUS_METHOD("EnableExtension", "s", "b", &enableExtension, SD_BUS_VTABLE_UNPRIVILEGED),
                SD_BUS_VTABLE_END};
            sd_bus_add_object_vtable(bus, extensionsSlot_.put(), "/org/gnome/Shell",
                                     "org.gnome.Shell.Extensions", vtable, this);
            sd_bus_request_name(bus, "org.gnome.Shell", 0);
        });
    }

    // Replaces only the text GetMonitors returns; a client hears of it when the test also calls
    // emit("MonitorsChanged").
    void setMonitors(std::string json) {
        locked([&] { monitors_ = std::move(json); });
    }
    void setWindows(std::string json) {
        locked([&] { windows_ = std::move(json); });
    }
    /// Every combination is taken; `byTheShell`: by a binding of the shell's own, which can be
    /// watched.
    void refuseAccelerators(bool byTheShell = false) {
        // Leaves three cases for text(). By default a grab gets an id and a watch gets 0; after
        // refuseAccelerators() both get 0; after refuseAccelerators(true) the grab gets 0 and the
        // watch gets an id. Nothing here switches back to granting grabs.
        locked([&] {
            refuseAccelerators_ = true;
            shellBinds_ = byTheShell;
        });
    }
    /// Every changing call so far, and how many times the windows were asked for.
    [[nodiscard]] std::vector<std::string> calls() {
        // Hands out a copy made under the lock, so the test can look through it while handlers go
        // on recording.
        std::lock_guard lock(mutex_);
        return calls_;
    }
    [[nodiscard]] int windowReads() {
        std::lock_guard lock(mutex_);
        return windowReads_;
    }
    void clearCalls() {
        locked([&] { calls_.clear(); });
    }

    // Sends no arguments, so it suits the signals declared with an empty signature: WindowsChanged
    // and MonitorsChanged.
    void emit(const char* member) {
        standIn_.run([member](sd_bus* bus) {
            sd_bus_emit_signal(bus, "/org/halterby/Shell", "org.halterby.Shell1", member, "");
        });
    }
    // Only the signal carries the id; GetFocusedWindow goes on answering 0.
    void emitFocus(std::uint64_t id) {
        standIn_.run([id](sd_bus* bus) {
            sd_bus_emit_signal(bus, "/org/halterby/Shell", "org.halterby.Shell1", "FocusChanged", "t", id);
        });
    }
    // For the signals with a single "u": AcceleratorActivated, with an id that GrabAccelerator or
    // WatchAccelerator returned, and ModifiersChanged.
    void emitNumber(const char* member, std::uint32_t value) {
        standIn_.run([member, value](sd_bus* bus) {
            sd_bus_emit_signal(bus, "/org/halterby/Shell", "org.halterby.Shell1", member, "u", value);
        });
    }
    /// The region picker `picker` ended: drawn from (x1, y1) to (x2, y2), or cancelled.
    void emitRegionPickerEnded(std::uint32_t picker, bool drawn, double x1, double y1, double x2, double y2) {
        standIn_.run([=](sd_bus* bus) {
            // The arguments are variadic and must match "ubdddd" in number and size; sd-bus reads
            // a "b" as an int, hence the cast of `drawn`.
            sd_bus_emit_signal(bus, "/org/halterby/Shell", "org.halterby.Shell1", "RegionPickerEnded",
                               "ubdddd", picker, static_cast<int>(drawn), x1, y1, x2, y2);
        });
    }
    void emitPointerOutside(std::int32_t x, std::int32_t y) {
        standIn_.run([x, y](sd_bus* bus) {
            sd_bus_emit_signal(bus, "/org/halterby/Shell", "org.halterby.Shell1", "PointerOutside", "ii", x,
                               y);
        });
    }
    /// Leaves the bus as an extension switched off (the screen locked) does.
    void leave() {
        // Only the name goes. The connection, the registered object, the recorded calls and the id
        // counters stay, so after comeBack() ids carry on from where they were.
        standIn_.run([](sd_bus* bus) { sd_bus_release_name(bus, "org.halterby.Shell"); });
    }
    /// Takes the name again, as the extension switched on again does, holding nothing.
    void comeBack() {
        standIn_.run([](sd_bus* bus) { sd_bus_request_name(bus, "org.halterby.Shell", 0); });
    }

private:
    // Runs `f` with mutex_ held. The mutex is not recursive, so `f` must not call record(),
    // calls() or anything else that locks it.
    template <typename F>
    void locked(F f) {
        std::lock_guard lock(mutex_);
        f();
    }
    // Valid only because both registrations pass `this` as a FakeShellExtension pointer.
    static FakeShellExtension& self(void* userdata) { return *static_cast<FakeShellExtension*>(userdata); }
    void record(std::string line) {
        locked([&] { calls_.push_back(std::move(line)); });
    }

    // Reads version_ without the lock, as it is set in the constructor and never changed.
    static int hello(sd_bus_message* m, void* userdata, sd_bus_error*) {
        return sd_bus_reply_method_return(m, "us", self(userdata).version_, "43.9");
    }
    static int fourInts(sd_bus_message* m, void* userdata, sd_bus_error*) {
        std::int32_t v[4] = {};
        // A negative return makes sd-bus answer the caller with an error; the call is then not
        // recorded.
        if (sd_bus_message_read(m, "iiii", &v[0], &v[1], &v[2], &v[3]) < 0) return -EINVAL;
        self(userdata).record(std::string(sd_bus_message_get_member(m)) + " " + std::to_string(v[0]) + " " +
                              std::to_string(v[1]) + " " + std::to_string(v[2]) + " " + std::to_string(v[3]));
        return sd_bus_reply_method_return(m, "");
    }
    // Warp(-5, 7) is recorded as "Warp -5 7"; the position GetPointer reports does not follow it.
    static int twoInts(sd_bus_message* m, void* userdata, sd_bus_error*) {
        std::int32_t x = 0;
        std::int32_t y = 0;
        if (sd_bus_message_read(m, "ii", &x, &y) < 0) return -EINVAL;
        self(userdata).record(std::string(sd_bus_message_get_member(m)) + " " + std::to_string(x) + " " +
                              std::to_string(y));
        return sd_bus_reply_method_return(m, "");
    }
    static int oneNumber(sd_bus_message* m, void* userdata, sd_bus_error*) {
        std::uint32_t value = 0;
        if (sd_bus_message_read(m, "u", &value) < 0) return -EINVAL;
        self(userdata).record(std::string(sd_bus_message_get_member(m)) + " " + std::to_string(value));
        // The two methods sharing this handler differ in their reply: UngrabAccelerator is
        // declared to return "b" and is told true for whatever number it gives, SetHoldModifiers
        // gets an empty reply.
        if (std::string_view(sd_bus_message_get_member(m)) == "UngrabAccelerator")
            return sd_bus_reply_method_return(m, "b", 1);
        return sd_bus_reply_method_return(m, "");
    }
    static int nothing(sd_bus_message* m, void* userdata, sd_bus_error*) {
        self(userdata).record(sd_bus_message_get_member(m));
        return sd_bus_reply_method_return(m, "");
    }
    // Serves SetOverlays, GrabAccelerator and WatchAccelerator, recording the whole text after the
    // method's name, refused requests included.
    static int text(sd_bus_message* m, void* userdata, sd_bus_error*) {
        const char* value = nullptr;
        if (sd_bus_message_read(m, "s", &value) < 0) return -EINVAL;
        auto& fake = self(userdata);
        fake.record(std::string(sd_bus_message_get_member(m)) + " " + value);
        // A string_view, so that the comparisons below look at the characters and not at the
        // pointers.
        const std::string_view member = sd_bus_message_get_member(m);
        if (member == "GrabAccelerator" || member == "WatchAccelerator") {
            // Taken only after record() has let go of the same mutex; locking earlier would
            // deadlock.
            std::lock_guard lock(fake.mutex_);
            const bool refused = member == "GrabAccelerator" ? fake.refuseAccelerators_ : !fake.shellBinds_;
            // 0 means refused, so ids start at 1. Grabs and watches share one counter and never
            // get the same id: a grab, then a watch, give 1 and 2. A refusal uses up no number.
            return sd_bus_reply_method_return(m, "u", refused ? 0U : ++fake.nextAction_);
        }
        return sd_bus_reply_method_return(m, "");
    }
    static int enableExtension(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto& fake = self(userdata);
        const char* uuid = nullptr;
        if (sd_bus_message_read(m, "s", &uuid) < 0) return -EINVAL;
        fake.record(std::string("EnableExtension ") + uuid);
        bool known = false;
        fake.locked([&] { known = fake.isKnown_; });
        const bool enabled = known && std::string_view(uuid) == "halterby@halterby.org";
        // The name is requested without waiting inside the handler, and ahead of the reply on the
        // same connection, so the bus deals with it before the caller learns that the extension is
        // enabled.
        if (enabled)
            sd_bus_request_name_async(sd_bus_message_get_bus(m), nullptr, "org.halterby.Shell", 0, nullptr,
                                      nullptr);
        return sd_bus_reply_method_return(m, "b", static_cast<int>(enabled));
    }
    // Numbers the pickers 1, 2, 3 and so on; a test passes the same number to
    // emitRegionPickerEnded to end that picker.
    static int openPicker(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto& fake = self(userdata);
        fake.record(sd_bus_message_get_member(m));
        std::lock_guard lock(fake.mutex_);
        return sd_bus_reply_method_return(m, "u", ++fake.nextPicker_);
    }
    // A fixed answer: x 1500, y 300 and the number 5 (1U | 4U).
    static int getPointer(sd_bus_message* m, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(m, "iiu", 1500, 300, 1U | 4U);
    }
    static int getWindows(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto& fake = self(userdata);
        // Held until the reply is built, because setWindows could otherwise replace the string
        // that c_str() points into. The read is counted in windowReads_ and leaves no line in
        // calls_.
        std::lock_guard lock(fake.mutex_);
        ++fake.windowReads_;
        return sd_bus_reply_method_return(m, "s", fake.windows_.c_str());
    }
    static int getMonitors(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto& fake = self(userdata);
        std::lock_guard lock(fake.mutex_);
        return sd_bus_reply_method_return(m, "s", fake.monitors_.c_str());
    }
    static int getFocused(sd_bus_message* m, void*, sd_bus_error*) {
        // The braces give a 64-bit argument, which "t" reads from the variadic list; a plain 0
        // would be an int.
        return sd_bus_reply_method_return(m, "t", std::uint64_t{0});
    }

    // Several methods share a handler that tells them apart by member name, so renaming
    // GrabAccelerator, WatchAccelerator or UngrabAccelerator here means changing text() or
    // oneNumber() too.
    static const sd_bus_vtable* table() {
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Hello", "", "us", &hello, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("Confine", "iiii", "", &fourInts, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("Release", "", "", &nothing, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("SetHoldModifiers", "u", "", &oneNumber, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("Warp", "ii", "", &twoInts, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("GetPointer", "", "iiu", &getPointer, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("GetWindows", "", "s", &getWindows, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("GetFocusedWindow", "", "t", &getFocused, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("GetMonitors", "", "s", &getMonitors, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("SetOverlays", "s", "", &text, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("GrabAccelerator", "s", "u", &text, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("WatchAccelerator", "s", "u", &text, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("UngrabAccelerator", "u", "b", &oneNumber, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("OpenRegionPicker", "", "u", &openPicker, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("CloseRegionPicker", "", "", &nothing, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_SIGNAL("AcceleratorActivated", "u", 0),
            SD_BUS_SIGNAL("WindowsChanged", "", 0),
            SD_BUS_SIGNAL("FocusChanged", "t", 0),
            SD_BUS_SIGNAL("MonitorsChanged", "", 0),
            SD_BUS_SIGNAL("ModifiersChanged", "u", 0),
            SD_BUS_SIGNAL("RegionPickerEnded", "ubdddd", 0),
            SD_BUS_VTABLE_END};
        return vtable;
    }

    BusStandIn& standIn_;
    std::uint32_t version_;
    halterby::sdbus::Slot slot_;
    halterby::sdbus::Slot extensionsSlot_;
    bool isKnown_ = true;
    // Guards the fields below it and isKnown_ above; the two slots are touched only inside run.
    std::mutex mutex_;
    // An empty JSON array, the answer until the test sets a text.
    std::string monitors_ = "[]";
    std::string windows_ = "[]";
    std::vector<std::string> calls_;
    int windowReads_ = 0;
    std::uint32_t nextAction_ = 0;
    std::uint32_t nextPicker_ = 0;
    bool refuseAccelerators_ = false;
    bool shellBinds_ = false;
};
