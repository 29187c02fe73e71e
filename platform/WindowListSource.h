#pragma once

// The window server's list of windows, as raw records in front-to-back order. Any field of a
// record may be missing or hold a value of an unexpected kind; the window service decides what
// it accepts, so a backend passes on what it read without judging it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace halterby {

/// A rectangle as the window server describes it: numeric entries named "X", "Y", "Width" and
/// "Height" (global space), any of which may be missing.
struct RectDescription {
    std::map<std::string, double> entries;
    friend bool operator==(const RectDescription&, const RectDescription&) = default;
};

/// One raw value: an integer, a real number, a flag, a text or a rectangle description.
using WindowListValue = std::variant<std::int64_t, double, bool, std::string, RectDescription>;

/// One listed window. The comment gives the kind of value each field normally holds.
struct WindowListRecord {
    std::optional<WindowListValue> layer;       // integer
    std::optional<WindowListValue> number;      // integer, unsigned 32-bit
    std::optional<WindowListValue> ownerName;   // text
    std::optional<WindowListValue> name;        // text: the title
    std::optional<WindowListValue> ownerPID;    // integer, signed 32-bit
    std::optional<WindowListValue> bounds;      // rectangle description
    std::optional<WindowListValue> isOnScreen;  // flag
    // text: the application, for a window whose process is unknown and so cannot be asked
    std::optional<WindowListValue> applicationId;
    friend bool operator==(const WindowListRecord&, const WindowListRecord&) = default;
};

/// Which windows a listing describes.
enum class WindowListOption : std::uint32_t {
    allWindows = 16,      // on screen or not, without desktop elements
    onScreenOnly = 17,    // on-screen windows, without desktop elements
    includingWindow = 8,  // only the window given as the relative window
};

class WindowListSource {
public:
    virtual ~WindowListSource() = default;

    /// The windows, front to back; nullopt when the window server gives no list. The relative
    /// window matters only for `includingWindow`.
    [[nodiscard]] virtual std::optional<std::vector<WindowListRecord>> windowList(
        WindowListOption option, std::uint32_t relativeToWindow) = 0;
    /// The bundle identifier of the running application with this process id; nullopt when no
    /// such application runs or it has no identifier.
    [[nodiscard]] virtual std::optional<std::string> bundleIdentifier(std::int32_t pid) = 0;
    /// This program's own process id.
    [[nodiscard]] virtual std::int32_t ownProcessId() = 0;
};

}  // namespace halterby
