#pragma once

#include "platform/Image.h"

namespace halterby {

/// The icon the desktop shows for the running program (taskbar, window switcher).
class ApplicationIcon {
public:
    virtual ~ApplicationIcon() = default;
    virtual void setApplicationIcon(const Image& image) = 0;
};

}  // namespace halterby
