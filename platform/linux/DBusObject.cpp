#include "platform/linux/DBusObject.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/common/UnicodeText.h"
#include "platform/linux/DBusConnection.h"

namespace halterby::desktop {

namespace {

// Enough for the callers one user runs at a time; past it, the oldest answers are asked again.
constexpr std::size_t kRememberedPeers = 64;

/// A D-Bus string: valid UTF-8 without NULs, which end a string on the bus.
std::string busText(std::string_view text) {
    // A NUL is valid UTF-8 and so can survive validUtf8(), but c_str() would end the text there.
    // It becomes the three-byte replacement character, so "a", NUL, "b" gives five bytes instead
    // of just "a".
    std::string out;
    for (const char c : validUtf8(text)) {
        if (c == '\0') {
            out += "\xEF\xBF\xBD";
        } else {
            out += c;
        }
    }
    return out;
}

int appendValue(sd_bus_message* message, const DBusValue& value) {
    return std::visit(
        [message](const auto& v) -> int {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                // sd-bus reads a 'b' through a pointer to int, and a C++ bool is usually smaller,
                // so the value is widened first. readValue() does the reverse for the same reason.
                const int flag = v ? 1 : 0;
                return sd_bus_message_append_basic(message, 'b', &flag);
            } else if constexpr (std::is_same_v<T, std::int32_t>) {
                return sd_bus_message_append_basic(message, 'i', &v);
            } else if constexpr (std::is_same_v<T, std::uint32_t>) {
                return sd_bus_message_append_basic(message, 'u', &v);
            } else {
                const std::string text = busText(v);
                return sd_bus_message_append_basic(message, 's', text.c_str());
            }
        },
        value);
}

/// Reads one argument of type `code` ("b", "i", "u" or "s").
int readValue(sd_bus_message* message, char code, DBusValue& value) {
    switch (code) {
        case 'b': {
            int flag = 0;
            const int r = sd_bus_message_read_basic(message, 'b', &flag);
            value = flag != 0;
            return r;
        }
        case 'i': {
            std::int32_t number = 0;
            const int r = sd_bus_message_read_basic(message, 'i', &number);
            value = number;
            return r;
        }
        case 'u': {
            std::uint32_t number = 0;
            const int r = sd_bus_message_read_basic(message, 'u', &number);
            value = number;
            return r;
        }
        case 's': {
            const char* text = nullptr;
            const int r = sd_bus_message_read_basic(message, 's', &text);
            // The text read belongs to the message, so it is copied to outlive it.
            value = std::string(text != nullptr ? text : "");
            return r;
        }
        default: return -EINVAL;
    }
}

/// Whether a bus's listening socket at `path` can be reached by no user but `user` (and root):
/// the socket itself, or a directory on the way to it, belongs to `user` and lets no one else
/// in. The kernel then keeps every other user off the bus, whatever the bus lets in.
bool isReachableOnlyBy(uid_t user, const char* path) {
    char* resolved = ::realpath(path, nullptr);
    if (resolved == nullptr) return false;
    std::filesystem::path place(resolved);
    std::free(resolved);
    struct stat info {};
    if (::lstat(place.c_str(), &info) == 0 && info.st_uid == user &&
        (info.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return true;
    while (place.has_relative_path()) {
        place = place.parent_path();
        if (::lstat(place.c_str(), &info) != 0) return false;
        if (S_ISDIR(info.st_mode) && info.st_uid == user && (info.st_mode & (S_IXGRP | S_IXOTH)) == 0)
            return true;
    }
    return false;
}

// An empty signature passes, which is right for a method without arguments; a property needs the
// separate length check in publish().
bool isSupportedSignature(std::string_view signature) {
    return std::all_of(signature.begin(), signature.end(),
                       [](char c) { return c == 'b' || c == 'i' || c == 'u' || c == 's'; });
}

}  // namespace

DBusObject::DBusObject(DBusConnection& connection, std::string path, std::string interface,
                       std::vector<Method> methods, std::vector<Property> properties)
    : connection_(connection),
      path_(std::move(path)),
      interface_(std::move(interface)),
      methods_(std::move(methods)),
      properties_(std::move(properties)) {}

std::unique_ptr<DBusObject> DBusObject::publish(DBusConnection& connection, std::string path,
                                                std::string interface, std::vector<Method> methods,
                                                std::vector<Property> properties, std::string& error) {
    for (const Method& method : methods) {
        if (!isSupportedSignature(method.signature) ||
            method.argumentNames.size() != method.signature.size()) {
            error = "method " + method.name + ": unsupported signature or argument names";
            return nullptr;
        }
    }
    for (const Property& property : properties) {
        if (property.type.size() != 1 || !isSupportedSignature(property.type)) {
            error = "property " + property.name + ": unsupported type";
            return nullptr;
        }
    }
    std::unique_ptr<DBusObject> object(new DBusObject(connection, std::move(path), std::move(interface),
                                                      std::move(methods), std::move(properties)));
    auto& table = object->vtable_;
    table.reserve(object->methods_.size() + object->properties_.size() + 2);
    table.push_back(SD_BUS_VTABLE_START(0));
    object->argumentNames_.reserve(object->methods_.size());
    for (const Method& method : object->methods_) {
        std::string names;
        for (const std::string& name : method.argumentNames) names.append(name).push_back('\0');
        object->argumentNames_.push_back(std::move(names));
        // Callers are checked against this process's user by the handler itself.
        table.push_back(SD_BUS_METHOD_WITH_OFFSET(method.name.c_str(), method.signature.c_str(), "",
                                                  &DBusObject::handleMethod, 0, SD_BUS_VTABLE_UNPRIVILEGED));
        table.back().x.method.names = object->argumentNames_.back().c_str();
    }
    for (const Property& property : object->properties_) {
        table.push_back(SD_BUS_PROPERTY(property.name.c_str(), property.type.c_str(),
                                        &DBusObject::readProperty, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE));
    }
    table.push_back(SD_BUS_VTABLE_END);

    const int r = sd_bus_add_object_vtable(connection.bus(), object->slot_.put(), object->path_.c_str(),
                                           object->interface_.c_str(), table.data(), object.get());
    if (r < 0) {
        error = "cannot serve " + object->interface_ + " at " + object->path_ + ": " + std::strerror(-r);
        return nullptr;
    }
    return object;
}

bool DBusObject::isFromThisUser(sd_bus_message* message) {
    const char* sender = sd_bus_message_get_sender(message);
    if (sender == nullptr) return false;
    if (const auto known = peerUsers_.find(std::string_view(sender)); known != peerUsers_.end()) {
        return known->second == ::geteuid();
    }
    sdbus::Creds creds;
    const int r = sd_bus_query_sender_creds(message, SD_BUS_CREDS_EUID | SD_BUS_CREDS_UID, creds.put());
    if (r == -ENXIO || r == -ESRCH) {
        // The bus no longer knows the sender: it sent without waiting for an answer and left, as
        // dbus-send and key bindings do. Who it was cannot be asked any more; it can only have
        // been this user when no one else can reach the bus.
        return isBusPrivateToThisUser();
    }
    if (r < 0) return false;
    uid_t user = 0;
    const bool known =
        sd_bus_creds_get_euid(creds.get(), &user) >= 0 || sd_bus_creds_get_uid(creds.get(), &user) >= 0;
    if (!known) return false;
    if (peerUsers_.size() >= kRememberedPeers) peerUsers_.clear();
    peerUsers_.emplace(sender, user);
    return user == ::geteuid();
}

bool DBusObject::isBusPrivateToThisUser() {
    if (isBusPrivate_) return *isBusPrivate_;
    const int fd = sd_bus_get_fd(connection_.bus());
    ucred daemon{};
    socklen_t daemonSize = sizeof daemon;
    sockaddr_un address{};
    socklen_t addressSize = sizeof address;
    const uid_t me = ::geteuid();
    // A bus daemon of this user that listens on a path (an abstract socket or TCP is open to
    // everyone, and then only the daemon's rules keep others out, which cannot be read from here).
    const bool isPrivate =
        fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &daemon, &daemonSize) == 0 && daemon.uid == me &&
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &addressSize) == 0 &&
        address.sun_family == AF_UNIX && addressSize > offsetof(sockaddr_un, sun_path) &&
        address.sun_path[0] != '\0' &&
        isReachableOnlyBy(
            me, std::string(address.sun_path, ::strnlen(address.sun_path, sizeof address.sun_path)).c_str());
    isBusPrivate_ = isPrivate;
    return isPrivate;
}

// One handler stands behind all the methods, so it finds the right one by the message's member
// name. The user check comes first, so a denied caller does not learn which methods exist and no
// callback runs for it.
int DBusObject::handleMethod(sd_bus_message* message, void* self, sd_bus_error* /*error*/) {
    auto& object = *static_cast<DBusObject*>(self);
    if (!object.isFromThisUser(message)) {
        return sd_bus_reply_method_errorf(message, SD_BUS_ERROR_ACCESS_DENIED,
                                          "Only callers running as this object's user are answered");
    }
    const char* member = sd_bus_message_get_member(message);
    const auto method = std::find_if(object.methods_.begin(), object.methods_.end(),
                                     [&](const Method& m) { return member != nullptr && m.name == member; });
    if (method == object.methods_.end()) {
        return sd_bus_reply_method_errorf(message, SD_BUS_ERROR_UNKNOWN_METHOD, "Unknown method");
    }
    // sd-bus has checked the signature before calling here.
    std::vector<DBusValue> arguments(method->signature.size());
    for (std::size_t i = 0; i < method->signature.size(); ++i) {
        // Arguments must be read in signature order, as each read moves the message's position on.
        // A negative return makes sd-bus answer the call with an error.
        if (const int r = readValue(message, method->signature[i], arguments[i]); r < 0) return r;
    }
    if (const auto refusal = method->call(arguments)) {
        const std::string text = busText(refusal->message);
        // The text goes through "%s" so that a percent sign in it is not taken as a format
        // directive.
        return sd_bus_reply_method_errorf(message, refusal->name.c_str(), "%s", text.c_str());
    }
    return sd_bus_reply_method_return(message, nullptr);
}

int DBusObject::readProperty(sd_bus* bus, const char* /*path*/, const char* /*interface*/,
                             const char* property, sd_bus_message* reply, void* self, sd_bus_error* error) {
    auto& object = *static_cast<DBusObject*>(self);
    // Emitting PropertiesChanged reads the values too, with no message behind it.
    if (sd_bus_message* request = sd_bus_get_current_message(bus);
        request != nullptr && !object.isFromThisUser(request)) {
        return sd_bus_error_set(error, SD_BUS_ERROR_ACCESS_DENIED,
                                "Only callers running as this object's user are answered");
    }
    const auto found = std::find_if(object.properties_.begin(), object.properties_.end(),
                                    [&](const Property& p) { return p.name == property; });
    if (found == object.properties_.end()) return -ENOENT;
    // The value is fetched anew on each read, and its variant type picks the D-Bus type written,
    // so it must agree with the type declared in the table.
    return appendValue(reply, found->read());
}

// Update the underlying values before calling this: sd-bus reads them through readProperty() while
// it builds the signal. An empty list counts as success and sends nothing.
bool DBusObject::emitPropertiesChanged(const std::vector<std::string>& names) {
    if (names.empty()) return true;
    std::vector<char*> list;
    list.reserve(names.size() + 1);
    for (const std::string& name : names) list.push_back(const_cast<char*>(name.c_str()));
    // The null pointer ends the list for sd-bus; the entries before it borrow the characters of
    // names, which live until the call returns.
    list.push_back(nullptr);
    return sd_bus_emit_properties_changed_strv(connection_.bus(), path_.c_str(), interface_.c_str(),
                                               list.data()) >= 0;
}

}  // namespace halterby::desktop
