/*
 * Builds one keymap at construction and answers key questions from it through the shared xkb
 * helpers; scan codes are converted without the keymap.
 */
#include "platform/common/NamedKeyboardLayout.h"

#include <xkbcommon/xkbcommon.h>

#include "platform/common/XkbKeys.h"

namespace halterby {

// Without a context no keymap is built and keymap_ stays empty. Passing nullptr for the names
// selects the defaults.
NamedKeyboardLayout::NamedKeyboardLayout() : context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {
    if (context_)
        keymap_.reset(xkb_keymap_new_from_names(context_.get(), nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS));
}

std::optional<std::string> NamedKeyboardLayout::translate(std::uint16_t keyCode) const {
    return keyText(keymap_.get(), 0, keyCode);
}

std::optional<std::string> NamedKeyboardLayout::keysymName(std::uint16_t keyCode) const {
    // The leading :: reaches the free function, which this method's own name hides.
    return ::halterby::keysymName(keymap_.get(), keyCode);
}

std::optional<std::uint32_t> NamedKeyboardLayout::keyCodeForScanCode(std::uint32_t nativeScanCode) const {
    return keyCodeForKeycode(nativeScanCode);
}

}  // namespace halterby
