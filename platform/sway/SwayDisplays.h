#pragma once

// The screens and displays from sway's outputs. The list is kept until a workspace or output
// event (or two seconds) passes, so the many reads of a recompute cost no round trip. Display id = sway's
// output id; the UUID is derived from the output's make, model and serial (with the connector name where
// there is no serial, so two unnamed monitors of one model stay apart).

#include <chrono>
#include <optional>
#include <vector>

#include "platform/common/MonitorDisplays.h"
#include "platform/sway/SwayConnection.h"
#include "platform/sway/SwayLayout.h"

namespace halterby::sway {

class SwayDisplays final : public MonitorDisplays {
public:
    explicit SwayDisplays(SwayConnection& connection);

    /// The active outputs, the primary first; empty when sway cannot be asked.
    [[nodiscard]] const std::vector<SwayOutput>& outputs() const;
    /// The layout point global space puts at (0, 0).
    [[nodiscard]] Point origin() const { return globalOrigin(outputs()); }

    [[nodiscard]] std::optional<DisplayUuid> displayUuid(std::uint32_t display) override;

private:
    [[nodiscard]] std::vector<ListedMonitor> listedMonitors() const override;
    [[nodiscard]] bool isGone() const override { return connection_.isLost(); }
    [[nodiscard]] const SwayOutput* find(std::uint32_t display) const;

    SwayConnection& connection_;
    mutable std::optional<std::vector<SwayOutput>> outputs_;
    mutable std::chrono::steady_clock::time_point readAt_;
};

}  // namespace halterby::sway
