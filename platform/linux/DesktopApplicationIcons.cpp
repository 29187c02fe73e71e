/*
 * Looks up an application's icon in the desktop entries and, for a bare name, prefers a matching
 * file in the pixmap directories. The entries are checked for changes on the way, limited by a
 * timestamp.
 */
#include "platform/linux/DesktopApplicationIcons.h"

#include <system_error>

namespace halterby::desktop {

namespace fs = std::filesystem;

DesktopApplicationIcons::DesktopApplicationIcons(std::vector<fs::path> applicationDirs,
                                                 std::vector<fs::path> pixmapDirs)
    : applications_(std::move(applicationDirs)), pixmapDirs_(std::move(pixmapDirs)) {}

DesktopApplicationIcons DesktopApplicationIcons::forCurrentUser() {
    return DesktopApplicationIcons(applicationDirectories(), {"/usr/share/pixmaps"});
}

std::optional<std::string> DesktopApplicationIcons::iconName(std::string_view applicationId) {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastRefresh_ >= std::chrono::seconds(1)) {
        lastRefresh_ = now;
        applications_.refreshIfChanged();
    }
    auto icon = applications_.iconOf(applicationId);
    if (!icon || fs::path(*icon).is_absolute()) return icon;
    for (const fs::path& dir : pixmapDirs_) {
        for (const char* extension : {".png", ".svg", ".xpm"}) {
            // With an error code, an unreadable or absent directory counts as no match instead of
            // throwing.
            std::error_code error;
            // For "foo" this tries foo.png, foo.svg and foo.xpm in one directory before going on
            // to the next.
            const fs::path file = dir / (*icon + extension);
            if (fs::is_regular_file(file, error)) return file.string();
        }
    }
    return icon;
}

}  // namespace halterby::desktop
