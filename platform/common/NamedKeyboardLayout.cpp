#include "platform/common/NamedKeyboardLayout.h"

#include <xkbcommon/xkbcommon.h>

#include "platform/common/XkbKeys.h"

namespace halterby {

NamedKeyboardLayout::NamedKeyboardLayout() : context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {
    if (context_ != nullptr)
        keymap_ = xkb_keymap_new_from_names(context_, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
}

NamedKeyboardLayout::~NamedKeyboardLayout() {
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
}

std::optional<std::string> NamedKeyboardLayout::translate(std::uint16_t keyCode) const {
    return keyText(keymap_, 0, keyCode);
}

std::optional<std::string> NamedKeyboardLayout::keysymName(std::uint16_t keyCode) const {
    return ::halterby::keysymName(keymap_, keyCode);
}

std::optional<std::uint32_t> NamedKeyboardLayout::keyCodeForScanCode(std::uint32_t nativeScanCode) const {
    return keyCodeForKeycode(nativeScanCode);
}

}  // namespace halterby
