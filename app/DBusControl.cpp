/*
 * Exposes AppState on a D-Bus connection: publish() builds a method table and a property table,
 * serves them as one object and then asks for the bus name. A call lands in one of the method
 * lambdas, which turns its arguments into an AppState operation and answers with nothing or with a
 * named error. Changes travel the other way: subscriptions call noteChange(), which posts one
 * announceChanges() to the main queue, and that compares the properties with the values last
 * announced. Both tables point into the delegate's state, so it must outlive the object.
 */
#include "app/DBusControl.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "app/ControlNames.h"
#include "platform/common/UnicodeText.h"

namespace halterby::app {

namespace {

using desktop::DBusError;
using desktop::DBusValue;
using Arguments = std::vector<DBusValue>;

/// A caller's text inside a message: quoted, and cut short so an error stays one readable line.
std::string inQuotes(std::string_view text) {
    constexpr std::size_t kLongest = 120;
    // The cut counts bytes and can split a multi-byte character, so validUtf8() has to run after
    // it, on the shortened text: D-Bus strings must be valid UTF-8. A text of 200 bytes keeps its
    // first 120 and gains an ellipsis; one of exactly 120 stays whole.
    std::string shown(text.substr(0, kLongest));
    if (text.size() > kLongest) shown += "…";
    return "\"" + validUtf8(shown) + "\"";
}

/// A window number as tools print it, in hexadecimal (xprop, wmctrl) and decimal (xdotool).
std::string windowNumber(std::uint32_t window) {
    // The longest result takes eleven bytes: 0x, eight digits and the terminating zero. Window
    // 31457287 comes out as 0x1e00007 (31457287).
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", window);
    return std::string(hex) + " (" + std::to_string(window) + ")";
}

/// Runs `action` and answers success; for the methods that cannot refuse.
std::function<std::optional<DBusError>(const Arguments&)> always(std::function<void()> action) {
    return [action = std::move(action)](const Arguments&) -> std::optional<DBusError> {
        action();
        return std::nullopt;
    };
}

/// For a method that would lock: why this session cannot hold the pointer at all (it has no way
/// to: no backend for this desktop, no X server, an extension not running), in the session's
/// own words; nothing where it can. Told at once rather than armed for a lock that never comes.
std::optional<DBusError> cannotHold(AppState& state) {
    if (state.engine.isTapInstalled.get()) return std::nullopt;
    const auto refusal = state.permissions.accessibilityRefusal();
    // The permissions may give no refusal, or one without detail; the general phrase then
    // completes the sentence, as in "This session cannot hold the pointer: it offers no way to".
    const std::string why = refusal && !refusal->detail.empty() ? refusal->detail : "it offers no way to";
    return DBusError{control::error::cannotHoldPointer, "This session cannot hold the pointer: " + why};
}

/// Runs `method` unless the session cannot hold the pointer.
std::function<std::optional<DBusError>(const Arguments&)> locking(
    AppState* state, std::function<std::optional<DBusError>(const Arguments&)> method) {
    return [state, method = std::move(method)](const Arguments& arguments) -> std::optional<DBusError> {
        // The check comes before the method sees its arguments, so without an installed tap even
        // an unknown window or profile is answered with CannotHoldPointer, and the method does not
        // run.
        if (auto refused = cannotHold(*state)) return refused;
        return method(arguments);
    };
}

}  // namespace

// The order matters. The subscriptions start only once object_ exists, because announceChanges()
// uses it unchecked, and the name is asked for last, so a client that waits for the name finds the
// object already served. Failing to serve the object returns null; failing to get the name does
// not.
std::unique_ptr<DBusControl> DBusControl::publish(desktop::DBusConnection& bus, AppDelegate& delegate,
                                                  MainQueue& queue, const Log& log) {
    std::unique_ptr<DBusControl> served(new DBusControl(delegate, queue));
    served->properties_ = served->properties();
    // One entry per property, in the same order, since announceChanges() pairs the two vectors by
    // index. With these starting values the first announcement lists only what has changed since
    // this point.
    for (const auto& property : served->properties_) served->announced_.push_back(property.read());
    std::string error;
    served->object_ = desktop::DBusObject::publish(bus, control::objectPath, control::interfaceName,
                                                   served->methods(), served->properties_, error);
    if (!served->object_) {
        log.main.error("Cannot serve the D-Bus interface: %{public}s", {std::string_view(error)});
        return nullptr;
    }
    served->subscribe();
    std::string refused;
    switch (bus.requestName(control::busName, refused)) {
        case desktop::DBusConnection::NameRequest::owned: served->ownsName_ = true; break;
        case desktop::DBusConnection::NameRequest::queued:
            log.main.info(
                "Another program holds the D-Bus name %{public}s; halterbyctl will reach this "
                "Halterby once it lets go",
                {std::string_view(control::busName)});
            break;
        case desktop::DBusConnection::NameRequest::refused:
            log.main.error(
                "Cannot take the D-Bus name %{public}s (%{public}s); halterbyctl will not reach this "
                "Halterby",
                {std::string_view(control::busName), std::string_view(refused)});
            break;
    }
    return served;
}

// Each entry gives the method's name, its D-Bus input signature, the argument names and the
// handler. The std::get types in a handler must agree with the signature (u is std::uint32_t, i is
// std::int32_t, s is std::string), and the handlers index the arguments without checking how many
// came.
std::vector<desktop::DBusObject::Method> DBusControl::methods() {
    using Method = desktop::DBusObject::Method;
    AppState* state = &delegate_.appState;
    return {
        Method{"Lock", "", {}, locking(state, always([state] { state->arm(); }))},
        Method{"Release", "", {}, always([state] { state->disarm(); })},
        Method{"Toggle",
               "",
               {},
               [state](const Arguments&) -> std::optional<DBusError> {
                   // Letting go is always possible; only a lock needs the session's help.
                   if (!state->isArmed.get()) {
                       // Wrapping the whole method in locking() would refuse the release as well,
                       // so the check stands here, on the unarmed path only.
                       if (auto refused = cannotHold(*state)) return refused;
                   }
                   state->toggle();
                   return std::nullopt;
               }},
        Method{"PanicRelease", "", {}, always([state] { state->panicRelease(); })},
        Method{"SetTargetActiveWindow", "", {}, always([state] {
                   state->chooseMode(ConfinementMode::focusedWindow);
               })},
        Method{"SetTargetWindow",
               "u",
               {"window"},
               locking(state,
                       [state](const Arguments& arguments) -> std::optional<DBusError> {
                           const auto window = std::get<std::uint32_t>(arguments[0]);
                           if (state->chooseWindow(window)) return std::nullopt;
                           // Asked only after the choice has failed, to tell a window the service
                           // has a reason to turn down from a number it does not list. Both answer
                           // UnknownWindow; only the message differs.
                           if (const auto why = state->windowService.refusal(window)) {
                               return DBusError{control::error::unknownWindow,
                                                "The window " + windowNumber(window) + " is " +
                                                    std::string(*why) + ", which cannot be locked onto"};
                           }
                           return DBusError{control::error::unknownWindow,
                                            "No listed window has the number " + windowNumber(window)};
                       })},
        Method{
            "SetTargetRegion",
            "iiuu",
            {"x", "y", "width", "height"},
            locking(state,
                    [state](const Arguments& arguments) -> std::optional<DBusError> {
                        const auto x = std::get<std::int32_t>(arguments[0]);
                        const auto y = std::get<std::int32_t>(arguments[1]);
                        const auto width = std::get<std::uint32_t>(arguments[2]);
                        const auto height = std::get<std::uint32_t>(arguments[3]);
                        const std::string size = std::to_string(width) + " × " + std::to_string(height);
                        // A double holds every 32-bit integer exactly, so the coordinates reach
                        // chooseRegion() unrounded. A 300 × 200 region refused at x -5000, y 0 is
                        // reported as "300 × 200 at (-5000, 0)".
                        switch (state->chooseRegion({double(x), double(y), double(width), double(height)})) {
                            case AppState::RegionChoice::chosen: return std::nullopt;
                            case AppState::RegionChoice::tooSmall: {
                                const std::string least = std::to_string(int(AppState::minimumRegionSide));
                                return DBusError{control::error::regionTooSmall,
                                                 "A region must be at least " + least + " × " + least + "; " +
                                                     size + " is smaller"};
                            }
                            case AppState::RegionChoice::offScreen:
                                return DBusError{control::error::regionOffScreen,
                                                 "No screen shows any of the region " + size + " at (" +
                                                     std::to_string(x) + ", " + std::to_string(y) + ")"};
                        }
                        return std::nullopt;
                    })},
        // As the menu asks for it: the pick itself happens on screen, later.
        Method{
            "StartRegionPicker", "", {}, locking(state, always([this] { delegate_.startRegionPicker(); }))},
        Method{"SetTargetDisplay",
               "s",
               {"name_or_uuid"},
               [state](const Arguments& arguments) -> std::optional<DBusError> {
                   const auto& wanted = std::get<std::string>(arguments[0]);
                   switch (state->chooseDisplay(wanted)) {
                       case AppState::DisplayChoice::chosen: return std::nullopt;
                       case AppState::DisplayChoice::unknown:
                           return DBusError{control::error::unknownDisplay,
                                            "No display is named or has the UUID " + inQuotes(wanted)};
                       case AppState::DisplayChoice::ambiguous:
                           return DBusError{control::error::ambiguousDisplay,
                                            "More than one display is named " + inQuotes(wanted) +
                                                "; give its UUID instead"};
                   }
                   return std::nullopt;
               }},
        Method{"ApplyProfile",
               "s",
               {"name"},
               locking(state,
                       [state](const Arguments& arguments) -> std::optional<DBusError> {
                           const auto& name = std::get<std::string>(arguments[0]);
                           const auto profile = state->profileStore.profileNamed(name);
                           // An unknown name returns before applyProfile(), so the current target
                           // is left as it was.
                           if (!profile) {
                               return DBusError{control::error::unknownProfile,
                                                "No profile is named " + inQuotes(name)};
                           }
                           state->applyProfile(*profile);
                           return std::nullopt;
                       })},
        // A second launch asks for the main window the same way, so whatever presents the program
        // hooks in at one place.
        Method{"OpenMainWindow", "", {}, always([this] { delegate_.applicationShouldHandleReopen(false); })},
    };
}

// The getters read the state when called, so each read gives the current value. A value's type
// must match the signature beside it: s needs a std::string and b a bool, which is why the stored
// mode is wrapped in std::string.
std::vector<desktop::DBusObject::Property> DBusControl::properties() const {
    const AppState* state = &delegate_.appState;
    return {
        {"Status", "s", [state] { return DBusValue(state->engagementStatus.get()); }},
        {"Armed", "b", [state] { return DBusValue(state->isArmed.get()); }},
        {"Confining", "b", [state] { return DBusValue(state->engine.isConfining.get()); }},
        {"PanicReleased", "b", [state] { return DBusValue(state->isPanicReleased.get()); }},
        {"Target", "s", [state] { return DBusValue(state->currentTarget().summary()); }},
        {"TargetMode", "s",
         [state] { return DBusValue(std::string(storedString(state->currentTarget().mode))); }},
    };
}

// Five subscriptions cover six properties, because the current target feeds both Target and
// TargetMode. A new property needs a source here, or its change waits until something else
// triggers an announcement. The callback accepts any value type and ignores it, as
// announceChanges() reads the properties afresh.
void DBusControl::subscribe() {
    AppState& state = delegate_.appState;
    const auto changed = [this](const auto&) { noteChange(); };
    subscriptions_.push_back(state.engagementStatus.subscribe(changed));
    subscriptions_.push_back(state.isArmed.subscribe(changed));
    subscriptions_.push_back(state.engine.isConfining.subscribe(changed));
    subscriptions_.push_back(state.isPanicReleased.subscribe(changed));
    subscriptions_.push_back(state.subscribeToCurrentTarget(changed));
}

// The first change in a turn posts the announcement and later ones find the flag set: if Armed,
// Confining and Status all change, that makes three calls here and one post. The queued callback
// may still be waiting when this object is destroyed, hence the guard from lifetime_.
void DBusControl::noteChange() {
    if (isAnnouncementPending_) return;
    isAnnouncementPending_ = true;
    queue_.post(lifetime_.guard([this] { announceChanges(); }));
}

void DBusControl::announceChanges() {
    // Cleared before the values are read, so a change that arrives from here on posts a new
    // announcement instead of being lost.
    isAnnouncementPending_ = false;
    // A value that changed and changed back within the turn is no news.
    std::vector<std::string> changed;
    for (std::size_t i = 0; i < properties_.size(); ++i) {
        DBusValue now = properties_[i].read();
        if (now == announced_[i]) continue;
        announced_[i] = std::move(now);
        changed.push_back(properties_[i].name);
    }
    object_->emitPropertiesChanged(changed);
}

}  // namespace halterby::app
