#pragma once

// The pictures the desktop shows for installed applications, as its application entries name
// them.

#include <optional>
#include <string>
#include <string_view>

namespace halterby {

class ApplicationIcons {
public:
    virtual ~ApplicationIcons() = default;
    /// The icon of the application with this ID (a window's application ID): an icon-theme name
    /// ("org.gnome.Nautilus") or an absolute file path; nothing when the application names none.
    [[nodiscard]] virtual std::optional<std::string> iconName(std::string_view applicationId) = 0;
};

}  // namespace halterby
