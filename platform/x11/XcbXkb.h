#pragma once

// <xcb/xkb.h> is C and names a struct field `explicit`, which C++ cannot parse; the field is
// renamed for the length of the include (as Qt's own xcb backend does).

#define explicit explicit_field
#include <xcb/xkb.h>
#undef explicit
