#pragma once

#include <string_view>

namespace halterby {

/// Hands a URL to the desktop to open.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    /// True when something opened it; a URL that cannot be parsed or opened is ignored.
    virtual bool open(std::string_view url) = 0;
};

}  // namespace halterby
