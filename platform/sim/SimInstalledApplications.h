#pragma once

#include <filesystem>
#include <vector>

#include "platform/InstalledApplications.h"

namespace halterby::sim {

/// The installed applications a test lists, and where their files are said to lie.
class SimInstalledApplications final : public InstalledApplications {
public:
    [[nodiscard]] std::vector<InstalledApplication> installedApplications() override { return applications; }
    [[nodiscard]] std::vector<std::filesystem::path> applicationDirectories() const override {
        return directories;
    }

    std::vector<InstalledApplication> applications;
    std::vector<std::filesystem::path> directories;
};

}  // namespace halterby::sim
