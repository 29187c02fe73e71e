#pragma once

// What a key press does to the recording of a hotkey: record it, cancel, keep waiting for the
// key that goes with the modifiers, or refuse it with a reason the user can act on.

#include <cstdint>
#include <optional>
#include <string>

#include <QtCore/qnamespace.h>

#include "model/Hotkey.h"

namespace halterby::ui {

struct CaptureDecision {
    enum class Kind : std::uint8_t { record, cancel, keepWaiting, refuse };
    Kind kind = Kind::keepWaiting;
    Hotkey hotkey;     // for record
    std::string hint;  // for refuse: why, in a few words
    friend bool operator==(const CaptureDecision&, const CaptureDecision&) = default;
};

/// The decision for a press of the key with virtual key code `keyCode` (absent: a key without
/// one) while the modifiers `eventFlags` (event flag bits) are held. Escape alone cancels; a key
/// without Ctrl, Alt, Shift or Super is refused, since grabbing it would take it from every
/// program; a modifier key by itself waits for the rest of the combination.
[[nodiscard]] CaptureDecision decideCapture(std::optional<std::uint32_t> keyCode, std::uint64_t eventFlags);

/// The event flag bits of Qt's modifiers: Meta is the Super key on X11.
[[nodiscard]] std::uint64_t eventFlags(Qt::KeyboardModifiers modifiers);

}  // namespace halterby::ui
