#pragma once

// halterbyctl's side of Halterby's D-Bus interface: calls, the state in one request, and the
// stream of changes.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/common/SdBus.h"

namespace halterby::ctl {

/// Why a request did not get through, in one line for the user.
struct Failure {
    std::string message;
};

/// One property of the interface and its value.
struct PropertyValue {
    std::string name;  // as the interface names it, e.g. "Armed"
    std::variant<bool, std::string> value;
};

class ControlClient {
public:
    /// Connects to the session bus (DBUS_SESSION_BUS_ADDRESS, else the user's bus).
    [[nodiscard]] static std::variant<std::unique_ptr<ControlClient>, Failure> connect();
    ~ControlClient();
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;

    /// Calls `method` with the arguments (of the types the signature names: "u", "iiuu", "s");
    /// nothing when it is done, else why not. Never starts Halterby.
    using Argument = std::variant<std::int32_t, std::uint32_t, std::string>;
    [[nodiscard]] std::optional<Failure> call(const char* method,
                                              const std::vector<Argument>& arguments = {});
    /// Every property, in the interface's order.
    [[nodiscard]] std::variant<std::vector<PropertyValue>, Failure> properties();
    /// Calls `changed` with the properties of each change until SIGINT or SIGTERM arrives (then
    /// nothing) or Halterby goes away (then why).
    [[nodiscard]] std::optional<Failure> watch(
        const std::function<void(const std::vector<PropertyValue>&)>& changed);

private:
    explicit ControlClient(sdbus::Bus bus) : bus_(std::move(bus)) {}
    sdbus::Bus bus_;
};

}  // namespace halterby::ctl
