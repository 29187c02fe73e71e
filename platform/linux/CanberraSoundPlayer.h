#pragma once

// Halterby's named sounds from the desktop's sound theme, played with libcanberra. The library
// (and the codecs and sound servers' clients it brings in) is loaded when the first sound is
// played, not at start: most sessions never play one.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/SoundPlayer.h"
#include "platform/common/Log.h"

struct ca_context;

namespace halterby::desktop {

class CanberraSoundPlayer final : public SoundPlayer {
public:
    /// The library as the package installs it.
    static constexpr std::string_view defaultLibrary = "libcanberra.so.0";

    /// `log` hears, once, why no sound can be played when the library cannot be loaded.
    explicit CanberraSoundPlayer(const LogChannel& log, std::string library = std::string(defaultLibrary));
    ~CanberraSoundPlayer() override;
    CanberraSoundPlayer(const CanberraSoundPlayer&) = delete;
    CanberraSoundPlayer& operator=(const CanberraSoundPlayer&) = delete;

    /// Starts the theme sound for `name` and returns at once; false when the name is not one
    /// of Halterby's, the library cannot be loaded, the theme lacks the sound or no audio
    /// output can be opened.
    bool play(std::string_view name) override;

    /// True once the library was loaded and a context made with it.
    [[nodiscard]] bool isLoaded() const { return context_ != nullptr; }

    /// The freedesktop sound-theme event standing in for a named sound: "Tink" is
    /// "message-new-instant", "Pop" is "audio-volume-change"; nullopt for any other name.
    [[nodiscard]] static std::optional<std::string_view> themeSoundFor(std::string_view name);

private:
    struct Library;
    /// Loads the library and makes the context on first use; false (after one log line) when
    /// either fails, for good.
    bool ensureContext();

    const LogChannel& log_;
    std::string libraryName_;
    bool triedLoading_ = false;
    std::unique_ptr<Library> library_;
    ca_context* context_ = nullptr;
};

}  // namespace halterby::desktop
