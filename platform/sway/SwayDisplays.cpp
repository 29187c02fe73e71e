/*
 * Keeps one parsed copy of sway's outputs and serves the monitor list, id lookups and UUIDs from
 * it. Events drop the copy, and the next outputs() call fetches a new one, so no reader asks sway
 * directly.
 */
#include "platform/sway/SwayDisplays.h"

#include "platform/common/Edid.h"

namespace halterby::sway {

namespace {

// A monitor changed without a word from sway (a mode or scale set by hand) is seen this late.
constexpr std::chrono::seconds kOutputsLifetime{2};

}  // namespace

// The handler captures this and stays with the connection, so this object must be alive whenever
// events are handed out.
SwayDisplays::SwayDisplays(SwayConnection& connection) : connection_(connection) {
    // sway 1.7 has no output events; a new or changed output shows as workspace events.
    connection_.addEventHandler([this](std::uint32_t type, const nlohmann::json&) {
        if (type == eventtype::output || type == eventtype::workspace) outputs_.reset();
    });
}

const std::vector<SwayOutput>& SwayDisplays::outputs() const {
    static const std::vector<SwayOutput> kNone;
    if (connection_.isLost()) return kNone;
    const auto now = std::chrono::steady_clock::now();
    // Without events nothing would drop the copy, so each call then asks afresh.
    if (!outputs_ || !connection_.hasEvents() || now - readAt_ > kOutputsLifetime) {
        const auto reply = connection_.request(MessageType::getOutputs);
        if (!reply) return kNone;
        outputs_ = parseOutputs(*reply);
        // Only a good reply moves readAt_, so a failed read does not extend an old list's life.
        readAt_ = now;
    }
    // The reference, and find()'s pointer, go stale at the next refresh or event.
    return *outputs_;
}

std::vector<ListedMonitor> SwayDisplays::listedMonitors() const {
    std::vector<ListedMonitor> listed;
    for (const auto& output : outputs())
        listed.push_back({output.id, output.rect,
                          output.make.empty() ? output.name : output.make + " " + output.model, output.name});
    return listed;
}

const SwayOutput* SwayDisplays::find(std::uint32_t display) const {
    for (const auto& output : outputs()) {
        if (output.id == display) return &output;
    }
    return nullptr;
}

std::optional<DisplayUuid> SwayDisplays::displayUuid(std::uint32_t display) {
    const SwayOutput* output = find(display);
    if (output == nullptr) return std::nullopt;
    EdidIdentity identity;
    identity.manufacturer = output->make;
    identity.monitorName = output->model;
    // The text "Unknown" counts as no serial, just as an empty one does.
    identity.serialText =
        output->serial.empty() || output->serial == "Unknown" ? output->name : output->serial;
    return displayUuidFromEdid(identity);
}

}  // namespace halterby::sway
