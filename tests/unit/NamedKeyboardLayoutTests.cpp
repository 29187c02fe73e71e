// The keyboard layout of a Wayland session, built from the layout's names: what a key types
// follows the named layout, and which key a key event names does not.

#include <gtest/gtest.h>

#include <cstdlib>

#include "model/Hotkey.h"
#include "platform/common/NamedKeyboardLayout.h"

namespace halterby {
namespace {

struct LayoutCase {
    const char* layout;
    std::uint16_t keyCode;
    const char* types;
};

class NamedLayouts : public testing::TestWithParam<LayoutCase> {};

TEST_P(NamedLayouts, TypeWhatTheirLayoutSays) {
    const LayoutCase& c = GetParam();
    ::setenv("XKB_DEFAULT_LAYOUT", c.layout, 1);
    const NamedKeyboardLayout layout;
    ::unsetenv("XKB_DEFAULT_LAYOUT");
    EXPECT_EQ(layout.translate(c.keyCode), std::optional<std::string>(c.types));
    // Ctrl+Alt+L is recorded by position whatever the layout: keycode 46 is the L key.
    EXPECT_EQ(layout.keyCodeForScanCode(46), keycode::l);
    EXPECT_EQ(layout.keyCodeForScanCode(3), std::nullopt);
    EXPECT_EQ(layout.keysymName(keycode::escape), "Escape");
}

// Virtual key code 16 is the key right of T: Y on a US keyboard, Z on a German one.
INSTANTIATE_TEST_SUITE_P(Keys, NamedLayouts,
                         testing::Values(LayoutCase{"us", 16, "y"}, LayoutCase{"de", 16, "z"},
                                         LayoutCase{"us", keycode::l, "l"}));

}  // namespace
}  // namespace halterby
