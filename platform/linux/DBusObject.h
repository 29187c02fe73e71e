#pragma once

// One object served on a D-Bus connection: methods that take plain values, read-only
// properties, and the PropertiesChanged signal that tells of new values. It speaks only in D-Bus
// terms (names, signatures, values); what a method does and what a property holds is the
// caller's. Only peers running as this process's user are answered. Main thread only.

#include <sys/types.h>
#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/common/SdBus.h"

namespace halterby::desktop {

class DBusConnection;

/// A value of the basic types the object's methods take and its properties give: "b", "i", "u"
/// and "s" in D-Bus signatures.
using DBusValue = std::variant<bool, std::int32_t, std::uint32_t, std::string>;

/// A refusal a method answers with: a D-Bus error name such as "org.example.Error.NotFound" and
/// a message for the caller to show.
struct DBusError {
    std::string name;
    std::string message;
};

class DBusObject {
public:
    struct Method {
        std::string name;
        /// One type code per argument, each of "b", "i", "u" and "s"; empty for none.
        std::string signature;
        /// One name per argument, for introspection.
        std::vector<std::string> argumentNames;
        /// Gets the arguments in order, each of the type its signature names; nothing means done.
        std::function<std::optional<DBusError>(const std::vector<DBusValue>& arguments)> call;
    };
    struct Property {
        std::string name;
        /// "b", "i", "u" or "s"; `read` must give a value of that type.
        std::string type;
        std::function<DBusValue()> read;
    };

    /// Serves `interface` at `path` on `connection`, which must outlive the object. Null, with
    /// `error` set, when sd-bus refuses: a malformed name or signature, or the path's interface
    /// already served.
    [[nodiscard]] static std::unique_ptr<DBusObject> publish(DBusConnection& connection, std::string path,
                                                             std::string interface,
                                                             std::vector<Method> methods,
                                                             std::vector<Property> properties,
                                                             std::string& error);
    ~DBusObject() = default;
    DBusObject(const DBusObject&) = delete;
    DBusObject& operator=(const DBusObject&) = delete;

    /// Sends PropertiesChanged with the current values of the named properties. False when it
    /// could not be queued.
    bool emitPropertiesChanged(const std::vector<std::string>& names);

private:
    DBusObject(DBusConnection& connection, std::string path, std::string interface,
               std::vector<Method> methods, std::vector<Property> properties);

    static int handleMethod(sd_bus_message* message, void* self, sd_bus_error* error);
    static int readProperty(sd_bus* bus, const char* path, const char* interface, const char* property,
                            sd_bus_message* reply, void* self, sd_bus_error* error);
    /// True when the message comes from a peer running as this process's user.
    bool isFromThisUser(sd_bus_message* message);
    /// True when no other user can be on the bus at all (see isReachableOnlyByThisUser); asked
    /// once.
    bool isBusPrivateToThisUser();

    DBusConnection& connection_;
    const std::string path_;
    const std::string interface_;
    // The vtable points into these: they are not changed once the object is served.
    const std::vector<Method> methods_;
    const std::vector<Property> properties_;
    std::vector<std::string> argumentNames_;  // per method, NUL-separated
    std::vector<sd_bus_vtable> vtable_;
    sdbus::Slot slot_;  // goes first: the bus reads the vtable until then
    // Unique connection names are never reused on a bus, so a peer's user, once asked, stays.
    std::map<std::string, uid_t, std::less<>> peerUsers_;
    std::optional<bool> isBusPrivate_;
};

}  // namespace halterby::desktop
