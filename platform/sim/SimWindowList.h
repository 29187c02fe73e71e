#pragma once

// A window server whose list the test writes, record by record, front to back. Records may be
// malformed on purpose: any field can be left out or given a value of the wrong kind.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/GeometryTypes.h"
#include "platform/WindowListSource.h"

namespace halterby::sim {

class SimWindowList final : public WindowListSource {
public:
    /// A well-formed window, for building records.
    struct Window {
        std::uint32_t number = 0;
        std::string ownerName;
        std::string title;
        Rect bounds;
        std::int32_t pid = 0;
        std::int64_t layer = 0;
        bool isOnScreen = true;
    };

    /// The record the window server gives for `window`, every field present and well typed.
    [[nodiscard]] static WindowListRecord record(const Window& window);
    /// The rectangle description of `rect`.
    [[nodiscard]] static RectDescription describe(const Rect& rect);

    /// All windows for `allWindows`; those not flagged off screen for `onScreenOnly`; the
    /// window whose number is `relativeToWindow` (or none) for `includingWindow`.
    [[nodiscard]] std::optional<std::vector<WindowListRecord>> windowList(
        WindowListOption option, std::uint32_t relativeToWindow) override;
    [[nodiscard]] std::optional<std::string> bundleIdentifier(std::int32_t pid) override;
    [[nodiscard]] std::int32_t ownProcessId() override { return ownPid; }

    // Script.
    std::vector<WindowListRecord> windows;  // front to back
    std::map<std::int32_t, std::string> bundleIdentifiers;
    std::int32_t ownPid = 4242;
    bool listAvailable = true;

    // Inspection.
    std::vector<WindowListOption> queries;
    std::vector<std::int32_t> bundleLookups;
};

}  // namespace halterby::sim
