#pragma once

// The monitors as RandR 1.5 lists them, in root-window pixels, and how they define the
// global space (origin at the primary monitor's top-left corner).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/GeometryTypes.h"
#include "platform/ScreenSource.h"
#include "platform/common/Edid.h"

namespace halterby::x11 {

class X11Connection;

/// One monitor in root-window pixels.
struct MonitorLayout {
    Rect rootRect;
    std::uint32_t firstOutput = 0;  // XID of its first output; 0 when it has none
    std::uint32_t nameAtom = 0;     // the monitor's own name (e.g. set by xrandr --setmonitor)

    /// The display id: the first output, or for a monitor without one its name atom with the
    /// top bit set (XIDs and atoms never have it), so two such monitors never share an id.
    [[nodiscard]] std::uint32_t displayId() const;
    friend bool operator==(const MonitorLayout&, const MonitorLayout&) = default;
};

/// What a monitor is called and, when its output has an EDID, what the EDID says.
struct MonitorDescription {
    std::string name;  // EDID monitor name, else the output's name (e.g. "DP-1"), else its own
    std::optional<EdidIdentity> edid;
    std::string ownName;  // the monitor's own, e.g. the one xrandr --setmonitor gave it
    friend bool operator==(const MonitorDescription&, const MonitorDescription&) = default;
};

/// Global-space origin in root pixels: the top-left corner of the first (primary) monitor;
/// (0, 0) without monitors.
[[nodiscard]] Point globalOrigin(const std::vector<MonitorLayout>& primaryFirst);

/// Screen frames in global space, in the order given, with each monitor's display id.
[[nodiscard]] std::vector<ScreenInfo> screensFromMonitors(const std::vector<MonitorLayout>& primaryFirst);

/// Reads the monitors (one round trip), and keeps what it read until the connection is told of
/// a change to them: a hotkey pressed while the X server is busy with another client would
/// otherwise wait on it. On a connection that is not told, every call reads afresh.
class X11Monitors {
public:
    explicit X11Monitors(X11Connection& connection);

    /// Every monitor, the primary first: the one RandR marks primary (it holds the primary
    /// output), else the one holding the primary output, else the first listed. Without
    /// RandR 1.5, the whole root window.
    [[nodiscard]] std::vector<MonitorLayout> read() const;
    /// Names and EDIDs of `monitors`, in the same order (one round trip for all of them).
    [[nodiscard]] std::vector<MonitorDescription> describe(const std::vector<MonitorLayout>& monitors) const;
    /// What the EDID of this output says; nullopt when it has none or is no output.
    [[nodiscard]] std::optional<EdidIdentity> edidOf(std::uint32_t output) const;

private:
    [[nodiscard]] std::vector<MonitorLayout> readNow() const;
    [[nodiscard]] std::vector<MonitorDescription> describeNow(
        const std::vector<MonitorLayout>& monitors) const;
    /// The connection's count of monitor changes, when what was read may be kept.
    [[nodiscard]] std::optional<std::uint64_t> keepable() const;

    X11Connection& connection_;
    bool hasMonitors_ = false;
    std::uint32_t edidAtom_ = 0;
    struct Kept {
        std::uint64_t changesSeen = 0;
        std::vector<MonitorLayout> monitors;
        std::optional<std::vector<MonitorDescription>> descriptions;
    };
    mutable std::optional<Kept> kept_;
};

}  // namespace halterby::x11
