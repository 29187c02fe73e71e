#pragma once

// Halterby's named sounds from the desktop's sound theme, played with libcanberra.

#include <optional>
#include <string_view>

#include "platform/SoundPlayer.h"

struct ca_context;

namespace halterby::desktop {

class CanberraSoundPlayer final : public SoundPlayer {
public:
    CanberraSoundPlayer();
    ~CanberraSoundPlayer() override;
    CanberraSoundPlayer(const CanberraSoundPlayer&) = delete;
    CanberraSoundPlayer& operator=(const CanberraSoundPlayer&) = delete;

    /// Starts the theme sound for `name` and returns at once; false when the name is not one
    /// of Halterby's, the theme lacks the sound or no audio output can be opened.
    bool play(std::string_view name) override;

    /// The freedesktop sound-theme event standing in for a named sound: "Tink" is
    /// "message-new-instant", "Pop" is "audio-volume-change"; nullopt for any other name.
    [[nodiscard]] static std::optional<std::string_view> themeSoundFor(std::string_view name);

private:
    ca_context* context_ = nullptr;
};

}  // namespace halterby::desktop
