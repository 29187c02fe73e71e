#pragma once

// The owning handles for what libxkbcommon hands out: a context, a keymap and a keyboard state.

#include <xkbcommon/xkbcommon.h>

#include "platform/common/UniqueHandle.h"

namespace halterby::xkb {

using Context = UniqueHandle<xkb_context, &xkb_context_unref>;
using Keymap = UniqueHandle<xkb_keymap, &xkb_keymap_unref>;
using State = UniqueHandle<xkb_state, &xkb_state_unref>;

}  // namespace halterby::xkb
