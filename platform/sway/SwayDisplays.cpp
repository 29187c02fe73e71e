#include "platform/sway/SwayDisplays.h"

#include "platform/x11/Edid.h"

namespace halterby::sway {

namespace {

// A monitor changed without a word from sway (a mode or scale set by hand) is seen this late.
constexpr std::chrono::seconds kOutputsLifetime{2};

}  // namespace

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
    if (!outputs_ || !connection_.hasEvents() || now - readAt_ > kOutputsLifetime) {
        const auto reply = connection_.request(MessageType::getOutputs);
        if (!reply) return kNone;
        outputs_ = parseOutputs(*reply);
        readAt_ = now;
    }
    return *outputs_;
}

std::vector<ScreenInfo> SwayDisplays::screens() const {
    const auto& all = outputs();
    const Point o = globalOrigin(all);
    std::vector<ScreenInfo> screens;
    for (const auto& output : all) {
        const std::string label = output.make.empty() ? output.name : output.make + " " + output.model;
        screens.push_back({{output.rect.x - o.x, output.rect.y - o.y, output.rect.width, output.rect.height},
                           output.id,
                           label});
    }
    return screens;
}

std::optional<ScreenInfo> SwayDisplays::mainScreen() const {
    auto all = screens();
    if (all.empty()) return std::nullopt;
    return all.front();
}

DisplayListResult SwayDisplays::onlineDisplayList(std::span<std::uint32_t> displays) {
    const auto& all = outputs();
    if (connection_.isLost()) return {1, 0};
    if (displays.empty()) return {0, static_cast<std::uint32_t>(all.size())};
    std::uint32_t written = 0;
    for (const auto& output : all) {
        if (written == displays.size()) break;
        displays[written++] = output.id;
    }
    return {0, written};
}

const SwayOutput* SwayDisplays::find(std::uint32_t display) const {
    for (const auto& output : outputs()) {
        if (output.id == display) return &output;
    }
    return nullptr;
}

Rect SwayDisplays::displayBounds(std::uint32_t display) {
    const SwayOutput* output = find(display);
    if (output == nullptr) return {};
    const Point o = origin();
    return {output->rect.x - o.x, output->rect.y - o.y, output->rect.width, output->rect.height};
}

std::optional<DisplayUuid> SwayDisplays::displayUuid(std::uint32_t display) {
    const SwayOutput* output = find(display);
    if (output == nullptr) return std::nullopt;
    x11::EdidIdentity identity;
    identity.manufacturer = output->make;
    identity.monitorName = output->model;
    identity.serialText =
        output->serial.empty() || output->serial == "Unknown" ? output->name : output->serial;
    return x11::displayUuidFromEdid(identity);
}

}  // namespace halterby::sway
