#pragma once

#include <string_view>

#include "platform/UrlOpener.h"

namespace halterby::desktop {

/// The only URLs Halterby opens lead to macOS System Settings panes, which have no
/// counterpart on this desktop; every URL is ignored.
class NullUrlOpener final : public UrlOpener {
public:
    bool open(std::string_view) override { return false; }
};

}  // namespace halterby::desktop
