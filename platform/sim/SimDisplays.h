#pragma once

// Online displays the test lists, with a hook to change them between two queries.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/DisplaySource.h"
#include "platform/ObserverList.h"

namespace halterby::sim {

class SimDisplays final : public DisplaySource {
public:
    struct Display {
        std::uint32_t id = 0;
        Rect bounds;  // global space
        std::optional<DisplayUuid> uuid;
    };

    [[nodiscard]] DisplayListResult onlineDisplayList(std::span<std::uint32_t> ids) override {
        ++listCalls;
        DisplayListResult result{error, 0};
        if (error == 0) {
            if (ids.empty()) {
                result.count = static_cast<std::uint32_t>(displays.size());
            } else {
                for (; result.count < ids.size() && result.count < displays.size(); ++result.count) {
                    ids[result.count] = displays[result.count].id;
                }
            }
        }
        if (afterListCall) afterListCall();
        return result;
    }
    [[nodiscard]] Rect displayBounds(std::uint32_t id) override {
        const Display* d = find(id);
        return d != nullptr ? d->bounds : Rect{};
    }
    [[nodiscard]] std::optional<DisplayUuid> displayUuid(std::uint32_t id) override {
        const Display* d = find(id);
        return d != nullptr ? d->uuid : std::nullopt;
    }

    [[nodiscard]] Registration watchChanges(std::function<void()> onChange) override {
        return changeWatchers.add(std::move(onChange));
    }
    /// Tells the watchers that the monitors changed, as the system would after a change.
    void tellChanged() { changeWatchers.notify(); }

    // Script.
    std::vector<Display> displays;
    std::int32_t error = 0;               // non-zero: every list query fails with it
    std::function<void()> afterListCall;  // runs after each list query, e.g. to unplug one
    int listCalls = 0;
    ObserverList<> changeWatchers;

private:
    [[nodiscard]] const Display* find(std::uint32_t id) const {
        for (const Display& d : displays) {
            if (d.id == id) return &d;
        }
        return nullptr;
    }
};

}  // namespace halterby::sim
