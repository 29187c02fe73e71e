#pragma once

// What the event tap tells whoever keeps its pointer barriers from outliving a Halterby that
// stopped answering. Barriers belong to the connection that made them, and only that connection
// can take them down; a guard outside the program can only end that connection, which takes
// them with it.

#include <cstdint>
#include <optional>
#include <string>

namespace halterby::x11 {

class BarrierGuard {
public:
    virtual ~BarrierGuard() = default;
    /// The barriers stand; `barrier` is one of them, a resource of the tap's connection.
    virtual void barriersUp(std::uint32_t barrier) = 0;
    /// The barriers are down.
    virtual void barriersDown() = 0;
    /// After the tap's connection broke: why the guard ended it to let the pointer go, or
    /// nothing when it did not (the server itself is gone, say). Each ending is told once.
    [[nodiscard]] virtual std::optional<std::string> takeLetGo() = 0;
};

}  // namespace halterby::x11
