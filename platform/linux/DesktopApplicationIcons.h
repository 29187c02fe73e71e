#pragma once

// Application icons from the installed desktop entries' Icon keys, with the pixmaps directory
// for the names no icon theme holds (older programs install only there).

#include <chrono>
#include <filesystem>
#include <vector>

#include "platform/ApplicationIcons.h"
#include "platform/linux/DesktopApplications.h"

namespace halterby::desktop {

class DesktopApplicationIcons final : public ApplicationIcons {
public:
    /// Entries below `applicationDirs`; pictures by bare name also in `pixmapDirs`.
    DesktopApplicationIcons(std::vector<std::filesystem::path> applicationDirs,
                            std::vector<std::filesystem::path> pixmapDirs);
    /// The user's entries and the system's pixmaps directory.
    [[nodiscard]] static DesktopApplicationIcons forCurrentUser();

    /// The entry's Icon; a bare name that a pixmaps directory holds as a file comes back as
    /// that file's path. The entries are looked at again at most once a second.
    [[nodiscard]] std::optional<std::string> iconName(std::string_view applicationId) override;

private:
    DesktopApplications applications_;
    std::vector<std::filesystem::path> pixmapDirs_;
    std::chrono::steady_clock::time_point lastRefresh_{};
};

}  // namespace halterby::desktop
