/*
 * Maps the program's sound names to theme events and hands them to a libcanberra context, which is
 * created once and kept for the player's lifetime.
 */
#include "platform/linux/CanberraSoundPlayer.h"

#include <canberra.h>

#include <string>

namespace halterby::desktop {

std::optional<std::string_view> CanberraSoundPlayer::themeSoundFor(std::string_view name) {
    // Short, quiet theme sounds: a chime for locking, a soft blip for letting go.
    if (name == "Tink") return "message-new-instant";
    if (name == "Pop") return "audio-volume-change";
    return std::nullopt;
}

CanberraSoundPlayer::CanberraSoundPlayer() {
    if (ca_context_create(&context_) != CA_SUCCESS) {
        // A null context marks the player as silent: play() then returns false and the destructor
        // has nothing to destroy.
        context_ = nullptr;
        return;
    }
    ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "Halterby", CA_PROP_APPLICATION_ID,
                            HALTERBY_APP_ID, nullptr);
}

CanberraSoundPlayer::~CanberraSoundPlayer() {
    if (context_ != nullptr) ca_context_destroy(context_);
}

bool CanberraSoundPlayer::play(std::string_view name) {
    const auto event = themeSoundFor(name);
    if (!event || context_ == nullptr) return false;
    // libcanberra takes NUL-terminated strings, which a string_view does not promise, so both
    // texts are copied first.
    const std::string id(*event);
    const std::string description(name);
    return ca_context_play(context_, 0, CA_PROP_EVENT_ID, id.c_str(), CA_PROP_EVENT_DESCRIPTION,
                           description.c_str(), nullptr) == CA_SUCCESS;
}

}  // namespace halterby::desktop
