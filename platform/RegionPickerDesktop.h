#pragma once

// What the region picker needs of the desktop beyond a window: whether translucent windows are
// blended (else it shows a still picture of the desktop under its veil), that picture, and the
// keyboard, held while the picker is open so that Escape reaches it whatever has the focus.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/GeometryTypes.h"
#include "platform/Image.h"

namespace halterby {

/// The region picker window's title, by which a compositor that places windows itself can be
/// asked to spread that one over every monitor.
inline constexpr const char* regionPickerWindowTitle = "Halterby region picker";

/// Held keyboard; letting it go (destroying it) gives the keyboard back.
class KeyboardHold {
public:
    virtual ~KeyboardHold() = default;
    /// True once the keyboard is ours (a refused grab may be retried for a moment).
    [[nodiscard]] virtual bool isHeld() const = 0;
    /// Whether Escape has been pressed while held, counting what the keyboard sent up to this
    /// moment: the keys come by another road than the pointer, and a drag that ends after an
    /// Escape must not be taken.
    [[nodiscard]] virtual bool wasEscapePressed() = 0;
};

class RegionPickerDesktop {
public:
    virtual ~RegionPickerDesktop() = default;

    /// True when a compositing manager blends translucent windows over the desktop now.
    [[nodiscard]] virtual bool isComposited() = 0;
    /// What the screens show now over `area` (global space), opaque; nothing when it cannot be
    /// read.
    [[nodiscard]] virtual std::optional<Image> captureDesktop(const Rect& area) = 0;
    /// Takes the keyboard for the window `nativeWindow` (an X window id here). While it is held,
    /// `onEscape` runs for each press of Escape; other keys are swallowed. When another program
    /// holds the keyboard, the grab is retried for a short while, then given up with a log line;
    /// nullptr when there is no window to grab for.
    [[nodiscard]] virtual std::unique_ptr<KeyboardHold> holdKeyboard(std::uint64_t nativeWindow,
                                                                     std::function<void()> onEscape) = 0;
};

}  // namespace halterby
