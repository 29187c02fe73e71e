#pragma once

// A window server whose list the test writes, record by record, front to back. Records may
// lack any field a real window can lack, and hold texts no well-behaved client would set.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/GeometryTypes.h"
#include "platform/ObserverList.h"
#include "platform/WindowListSource.h"

namespace halterby::sim {

class SimWindowList final : public WindowListSource {
public:
    /// A window that tells everything about itself, for building records.
    struct Window {
        std::uint32_t number = 0;
        std::string applicationName;
        std::string title;
        Rect bounds;
        std::int32_t pid = 0;
        bool isOnScreen = true;
        std::optional<std::string> applicationId{};
        WindowKind kind = WindowKind::normal;
        bool isFullscreen = false;
        bool isKeptAbove = false;
    };

    /// The record the window server gives for `window`, every field present.
    [[nodiscard]] static WindowRecord record(const Window& window);

    [[nodiscard]] std::optional<std::vector<WindowRecord>> listWindows() override;
    /// The first listed window with this number.
    [[nodiscard]] std::optional<WindowRecord> readWindow(std::uint32_t id) override;
    [[nodiscard]] std::int32_t ownProcessId() override { return ownPid; }
    [[nodiscard]] Registration watchPlaces(std::function<void()> onChange) override {
        return placeWatchers.add(std::move(onChange));
    }

    /// Moves or resizes the first listed window with this number and tells the watchers.
    void place(std::uint32_t id, Rect bounds);

    // Script.
    std::vector<WindowRecord> windows;  // front to back
    std::int32_t ownPid = 4242;
    bool listAvailable = true;
    /// Runs after each listing has been taken, e.g. to move a window before it is asked after.
    std::function<void()> afterListing;

    // Inspection: every question asked, in order.
    enum class Query { listing, oneWindow };
    std::vector<Query> queries;
    ObserverList<> placeWatchers;
};

}  // namespace halterby::sim
