#pragma once

// The applications installed on the desktop, as a person picks one from a list: their names,
// icons and the files that describe them.

#include <filesystem>
#include <string>
#include <vector>

namespace halterby {

struct InstalledApplication {
    std::string id;              // the application ID its windows report, e.g. "org.gnome.Nautilus"
    std::string name;            // its name as menus show it; empty when it has none
    std::string icon;            // an icon theme name or an absolute file; empty when it has none
    std::filesystem::path file;  // the file that describes it
    friend bool operator==(const InstalledApplication&, const InstalledApplication&) = default;
};

class InstalledApplications {
public:
    virtual ~InstalledApplications() = default;
    /// The applications a menu would offer (not those that ask to stay out of menus), by name.
    [[nodiscard]] virtual std::vector<InstalledApplication> installedApplications() = 0;
    /// Where the application files are installed, most important first; a file's place below
    /// one of them gives its application ID.
    [[nodiscard]] virtual std::vector<std::filesystem::path> applicationDirectories() const = 0;
};

}  // namespace halterby
