/*
 * Turns a sound's name into a theme event and hands it to libcanberra, which is opened at run
 * time. A play request maps the name first, then makes sure a context exists, and only then calls
 * the library through a table of looked-up functions. Table and context are kept for later sounds,
 * and the destructor needs both, as it frees the context through the table.
 */
#include "platform/linux/CanberraSoundPlayer.h"

#include <canberra.h>
#include <dlfcn.h>

#include <string>
#include <utility>

namespace halterby::desktop {

// The four functions Halterby calls, looked up by name in the loaded library.
struct CanberraSoundPlayer::Library {
    // decltype never evaluates its operand, so these types come from the header without a link to
    // the library.
    decltype(&::ca_context_create) create = nullptr;
    decltype(&::ca_context_destroy) destroy = nullptr;
    decltype(&::ca_context_change_props) changeProps = nullptr;
    decltype(&::ca_context_play) play = nullptr;
};

namespace {

template <typename Function>
bool resolve(void* handle, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(handle, name));
    return function != nullptr;
}

}  // namespace

std::optional<std::string_view> CanberraSoundPlayer::themeSoundFor(std::string_view name) {
    // Short, quiet theme sounds: a chime for locking, a soft blip for letting go.
    if (name == "Tink") return "message-new-instant";
    if (name == "Pop") return "audio-volume-change";
    return std::nullopt;
}

CanberraSoundPlayer::CanberraSoundPlayer(const LogChannel& log, std::string library)
    : log_(log), libraryName_(std::move(library)) {}

CanberraSoundPlayer::~CanberraSoundPlayer() {
    if (context_ != nullptr) library_->destroy(context_);
    // The library stays loaded: the sound servers' clients it brought in may have left threads
    // and exit handlers of their own behind.
}

bool CanberraSoundPlayer::ensureContext() {
    if (context_ != nullptr) return true;
    // After a failed attempt, later calls end here, with no second dlopen or log line.
    if (triedLoading_) return false;
    triedLoading_ = true;
    void* handle = ::dlopen(libraryName_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        log_.error("Sounds are unavailable: %{public}s",
                   {std::string_view(why != nullptr ? why : libraryName_)});
        return false;
    }
    auto functions = std::make_unique<Library>();
    if (!resolve(handle, "ca_context_create", functions->create) ||
        !resolve(handle, "ca_context_destroy", functions->destroy) ||
        !resolve(handle, "ca_context_change_props", functions->changeProps) ||
        !resolve(handle, "ca_context_play", functions->play)) {
        log_.error("Sounds are unavailable: %{public}s lacks the functions Halterby plays sounds with",
                   {std::string_view(libraryName_)});
        return false;
    }
    // Stored only once all four lookups succeeded, so play() never meets a null function pointer.
    library_ = std::move(functions);
    if (library_->create(&context_) != CA_SUCCESS) {
        // A non-null context_ counts as ready in isLoaded(), play() and the destructor, so a
        // failed create must leave null.
        context_ = nullptr;
        return false;
    }
    library_->changeProps(context_, CA_PROP_APPLICATION_NAME, "Halterby", CA_PROP_APPLICATION_ID,
                          HALTERBY_APP_ID, nullptr);
    return true;
}

bool CanberraSoundPlayer::play(std::string_view name) {
    const auto event = themeSoundFor(name);
    if (!event || !ensureContext()) return false;
    // The C call needs NUL-terminated text, which a string_view does not promise. "Tink" gives the
    // id "message-new-instant" and the description "Tink".
    const std::string id(*event);
    const std::string description(name);
    return library_->play(context_, 0, CA_PROP_EVENT_ID, id.c_str(), CA_PROP_EVENT_DESCRIPTION,
                          description.c_str(), nullptr) == CA_SUCCESS;
}

}  // namespace halterby::desktop
