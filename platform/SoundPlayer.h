#pragma once

#include <string_view>

namespace halterby {

/// Plays the desktop's short named alert sounds ("Tink", "Pop").
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    /// Starts the sound and returns at once; false, and silence, when no sound has that name.
    virtual bool play(std::string_view name) = 0;
};

}  // namespace halterby
