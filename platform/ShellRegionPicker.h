#pragma once

// A region picker the desktop's compositor draws itself (GNOME Shell, through Halterby's
// extension). Under Wayland a program's own window can neither be placed over the desktop nor
// learn where it went, so where the compositor offers this, the picker is its: it covers every
// monitor, shows the drag, takes the pointer and the keyboard, and tells where the drag began
// and ended. What the drag makes is the program's to decide.

#include <functional>
#include <optional>

#include "platform/GeometryTypes.h"

namespace halterby {

class ShellRegionPicker {
public:
    /// Where the left button went down and came up again, in global space, in that order.
    struct Drag {
        Point start;
        Point end;
        friend bool operator==(const Drag&, const Drag&) = default;
    };
    /// Hears the drag, or nothing for Escape or when the picker was taken down under it (the
    /// compositor's part went away).
    using Ended = std::function<void(std::optional<Drag>)>;

    virtual ~ShellRegionPicker() = default;
    /// Shows the picker over every monitor; `ended` is called once, on a later turn of the
    /// loop. False when it cannot be shown now (then `ended` is never called): the program
    /// shows its own window instead.
    [[nodiscard]] virtual bool open(Ended ended) = 0;
    /// Takes an open picker down; `ended` is not called.
    virtual void close() = 0;
};

}  // namespace halterby
