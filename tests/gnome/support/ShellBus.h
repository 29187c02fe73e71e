#pragma once

// A test's connection to a GNOME session bus, for talking to Halterby's extension
// (org.halterby.Shell1) as the program would, and to the shell itself where a test needs to.
// Signals from the extension are kept as they come, to be waited for.

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/SdBus.h"
#include "tests/support/Processes.h"

namespace halterby::gnometest {

using namespace std::chrono_literals;

/// A method's reply, or the D-Bus error that came instead.
class Reply {
public:
    Reply(sdbus::Message message, std::string errorName, std::string errorMessage)
        : message_(std::move(message)),
          errorName_(std::move(errorName)),
          errorMessage_(std::move(errorMessage)) {}

    [[nodiscard]] bool ok() const { return static_cast<bool>(message_); }
    /// The error's name ("org.freedesktop.DBus.Error.AccessDenied"), empty on success.
    [[nodiscard]] const std::string& errorName() const { return errorName_; }
    [[nodiscard]] const std::string& errorMessage() const { return errorMessage_; }
    /// Reads the reply's arguments as sd_bus_message_read does.
    template <typename... Out>
    bool read(const char* types, Out*... out) {
        return message_ && sd_bus_message_read(message_.get(), types, out...) >= 0;
    }
    /// Reads an array of bytes ("ay").
    bool readBytes(std::string& bytes) {
        const void* data = nullptr;
        std::size_t size = 0;
        if (!message_ || sd_bus_message_read_array(message_.get(), 'y', &data, &size) < 0) return false;
        bytes.assign(static_cast<const char*>(data), size);
        return true;
    }

private:
    sdbus::Message message_;
    std::string errorName_;
    std::string errorMessage_;
};

struct PointerState {
    int x = 0;
    int y = 0;
    std::uint32_t modifiers = 0;
    friend bool operator==(const PointerState&, const PointerState&) = default;
};

/// A signal of the extension: its member and its first argument (0 when it has none); for
/// RegionPickerEnded the rest too (drawn, x1, y1, x2, y2).
struct ShellSignal {
    std::string member;
    std::uint64_t value = 0;
    std::vector<double> rest;
};

class ShellBus {
public:
    static constexpr const char* kService = "org.halterby.Shell";
    static constexpr const char* kPath = "/org/halterby/Shell";
    static constexpr const char* kInterface = "org.halterby.Shell1";
    static constexpr const char* kProgramName = "org.halterby.Halterby";

    /// A new connection to the bus at `address`, listening to the extension's signals.
    static std::unique_ptr<ShellBus> connect(const std::string& address) {
        sdbus::Bus owned;
        if (sd_bus_new(owned.put()) < 0) return nullptr;
        sd_bus* bus = owned.get();
        auto result = std::unique_ptr<ShellBus>(new ShellBus(std::move(owned)));
        if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
            sd_bus_start(bus) < 0)
            return nullptr;
        if (sd_bus_match_signal(bus, nullptr, nullptr, kPath, kInterface, nullptr, &ShellBus::onSignal,
                                result.get()) < 0)
            return nullptr;
        return result;
    }
    ShellBus(const ShellBus&) = delete;
    ShellBus& operator=(const ShellBus&) = delete;

    /// How long a method call waits for its reply.
    void setCallTimeout(std::chrono::microseconds timeout) {
        sd_bus_set_method_call_timeout(bus_.get(), static_cast<std::uint64_t>(timeout.count()));
    }

    /// Takes org.halterby.Halterby, the name whose owner may change what the extension holds.
    bool ownProgramName() { return sd_bus_request_name(bus_.get(), kProgramName, 0) >= 0; }
    /// Takes a well-known name on this connection.
    bool ownName(const char* name) { return sd_bus_request_name(bus_.get(), name, 0) >= 0; }
    [[nodiscard]] std::string uniqueName() {
        const char* name = nullptr;
        return sd_bus_get_unique_name(bus_.get(), &name) >= 0 ? name : "";
    }

    /// Calls a method of the extension; `types` and `args` as for sd_bus_call_method.
    template <typename... Args>
    Reply call(const char* member, const char* types = nullptr, Args... args) {
        return callOn(kService, kPath, kInterface, member, types, args...);
    }
    /// Calls a method of any service.
    template <typename... Args>
    Reply callOn(const char* service, const char* path, const char* interface, const char* member,
                 const char* types = nullptr, Args... args) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sdbus::Message reply;
        const int r = sd_bus_call_method(bus_.get(), service, path, interface, member, &error, reply.put(),
                                         types, args...);
        std::string name = r < 0 ? (error.name != nullptr ? error.name : std::strerror(-r)) : "";
        std::string message = error.message != nullptr ? error.message : "";
        sd_bus_error_free(&error);
        if (r < 0) reply.reset();
        return {std::move(reply), std::move(name), std::move(message)};
    }

    /// Calls a method whose arguments `append` writes into the message (for nested types).
    Reply callWith(const char* service, const char* path, const char* interface, const char* member,
                   const std::function<int(sd_bus_message*)>& append) {
        sdbus::Message request;
        sdbus::Message reply;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int r = sd_bus_message_new_method_call(bus_.get(), request.put(), service, path, interface, member);
        if (r >= 0) r = append(request.get());
        if (r >= 0) r = sd_bus_call(bus_.get(), request.get(), 0, &error, reply.put());
        std::string name = r < 0 ? (error.name != nullptr ? error.name : std::strerror(-r)) : "";
        std::string message = error.message != nullptr ? error.message : "";
        sd_bus_error_free(&error);
        if (r < 0) reply.reset();
        return {std::move(reply), std::move(name), std::move(message)};
    }

    [[nodiscard]] std::optional<PointerState> pointer() {
        auto reply = call("GetPointer");
        PointerState p;
        if (!reply.read("iiu", &p.x, &p.y, &p.modifiers)) return std::nullopt;
        return p;
    }
    /// GetWindows or GetMonitors, parsed.
    [[nodiscard]] nlohmann::json json(const char* member) {
        auto reply = call(member);
        const char* text = nullptr;
        if (!reply.read("s", &text)) return nlohmann::json();
        return nlohmann::json::parse(text, nullptr, false);
    }
    [[nodiscard]] std::uint64_t focusedWindow() {
        auto reply = call("GetFocusedWindow");
        std::uint64_t id = 0;
        reply.read("t", &id);
        return id;
    }

    /// Handles what has arrived and returns the first kept signal `member` (with `value`, when
    /// given) that came after the last one taken, dropping the signals before it.
    std::optional<ShellSignal> takeSignal(const std::string& member,
                                          std::optional<std::uint64_t> value = {}) {
        while (sd_bus_process(bus_.get(), nullptr) > 0) {
        }
        for (auto it = signals_.begin(); it != signals_.end(); ++it) {
            if (it->member == member && (!value || it->value == *value)) {
                ShellSignal found = *it;
                signals_.erase(signals_.begin(), it + 1);
                return found;
            }
        }
        return std::nullopt;
    }
    /// Waits for such a signal.
    std::optional<ShellSignal> waitForSignal(const std::string& member,
                                             std::optional<std::uint64_t> value = {},
                                             std::chrono::milliseconds timeout = 5s) {
        std::optional<ShellSignal> found;
        testproc::waitFor([&] { return (found = takeSignal(member, value)).has_value(); }, timeout);
        return found;
    }
    /// Forgets the signals kept so far.
    void dropSignals() {
        while (sd_bus_process(bus_.get(), nullptr) > 0) {
        }
        signals_.clear();
    }

    [[nodiscard]] bool hasOwner(const char* name) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sdbus::Message reply;
        const int r =
            sd_bus_call_method(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "NameHasOwner", &error, reply.put(), "s", name);
        int owned = 0;
        if (r >= 0) sd_bus_message_read(reply.get(), "b", &owned);
        sd_bus_error_free(&error);
        return owned != 0;
    }
    /// The shell's own OverviewActive property (org.gnome.Shell).
    [[nodiscard]] std::optional<bool> overviewActive() {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int active = 0;
        const int r = sd_bus_get_property_trivial(bus_.get(), "org.gnome.Shell", "/org/gnome/Shell",
                                                  "org.gnome.Shell", "OverviewActive", &error, 'b', &active);
        sd_bus_error_free(&error);
        if (r < 0) return std::nullopt;
        return active != 0;
    }
    /// The version GNOME Shell gives itself ("48.7").
    [[nodiscard]] std::string shellVersion() {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        char* version = nullptr;
        const int r = sd_bus_get_property_string(bus_.get(), "org.gnome.Shell", "/org/gnome/Shell",
                                                 "org.gnome.Shell", "ShellVersion", &error, &version);
        sd_bus_error_free(&error);
        std::string result = r >= 0 && version != nullptr ? version : "";
        std::free(version);
        return result;
    }
    void setOverviewActive(bool active) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_set_property(bus_.get(), "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell",
                            "OverviewActive", &error, "b", static_cast<int>(active));
        sd_bus_error_free(&error);
    }

private:
    explicit ShellBus(sdbus::Bus bus) : bus_(std::move(bus)) {}

    static int onSignal(sd_bus_message* message, void* self, sd_bus_error*) {
        ShellSignal s{sd_bus_message_get_member(message), 0, {}};
        const char* signature = sd_bus_message_get_signature(message, 1);
        if (signature != nullptr && std::strcmp(signature, "t") == 0) {
            sd_bus_message_read(message, "t", &s.value);
        } else if (signature != nullptr && std::strcmp(signature, "u") == 0) {
            std::uint32_t value = 0;
            sd_bus_message_read(message, "u", &value);
            s.value = value;
        } else if (signature != nullptr && std::strcmp(signature, "ubdddd") == 0) {
            std::uint32_t value = 0;
            int drawn = 0;
            double corners[4] = {};
            sd_bus_message_read(message, "ubdddd", &value, &drawn, &corners[0], &corners[1], &corners[2],
                                &corners[3]);
            s.value = value;
            s.rest = {double(drawn), corners[0], corners[1], corners[2], corners[3]};
        }
        static_cast<ShellBus*>(self)->signals_.push_back(std::move(s));
        return 0;
    }

    sdbus::Bus bus_;
    std::vector<ShellSignal> signals_;
};

}  // namespace halterby::gnometest
