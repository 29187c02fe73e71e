#pragma once

// The installed applications as their desktop entries describe them, indexed so that a window
// can be matched to its application by ID or by WM_CLASS without reading a file per window.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/InstalledApplications.h"

namespace halterby::desktop {

/// Where desktop entries are installed, most important first: $XDG_DATA_HOME/applications,
/// then each $XDG_DATA_DIRS entry's applications (with the freedesktop defaults).
[[nodiscard]] std::vector<std::filesystem::path> applicationDirectories();

/// One installed application.
struct DesktopApplication {
    std::string id;    // the desktop-file ID without ".desktop", e.g. "org.gnome.Nautilus"
    std::string name;  // its Name; empty when the entry has none
    friend bool operator==(const DesktopApplication&, const DesktopApplication&) = default;
};

/// An index of the entries below the given directories, scanned once and scanned again only
/// when one of the directories has changed (a few stat calls per `refreshIfChanged`). An entry
/// in an earlier directory hides one with the same ID in a later one; `Hidden=true` hides the ID.
class DesktopApplications final : public InstalledApplications {
public:
    explicit DesktopApplications(std::vector<std::filesystem::path> applicationDirs);

    /// Scans again when any directory was added, removed or changed since the last scan; tells
    /// whether it scanned.
    bool refreshIfChanged();

    /// The application with this desktop-file ID (without ".desktop").
    [[nodiscard]] std::optional<DesktopApplication> findById(std::string_view id);
    /// The application whose window has this WM_CLASS: the entry whose StartupWMClass equals the
    /// class (else the instance), else the one whose ID equals the class (else the instance)
    /// ignoring ASCII case.
    [[nodiscard]] std::optional<DesktopApplication> findByWindowClass(std::string_view instance,
                                                                      std::string_view className);

    /// The entries of type Application without `NoDisplay=true`, by name (then ID); scans again
    /// first when a directory has changed.
    [[nodiscard]] std::vector<InstalledApplication> installedApplications() override;
    [[nodiscard]] std::vector<std::filesystem::path> applicationDirectories() const override { return dirs_; }

    [[nodiscard]] const std::vector<std::filesystem::path>& directories() const { return dirs_; }
    /// The Icon key of the application with this desktop-file ID: a theme icon name or a path.
    [[nodiscard]] std::optional<std::string> iconOf(std::string_view id);

    /// How many scans have run, for tests of the caching.
    [[nodiscard]] int scanCount() const { return scans_; }

private:
    void scan();
    void scanIfNeverScanned();

    std::vector<std::filesystem::path> dirs_;
    std::vector<DesktopApplication> applications_;
    // Beside each application: what a list to pick from shows, and whether it is listed.
    struct Listing {
        std::string icon;
        std::filesystem::path file;
        bool isListed = false;
    };
    std::vector<Listing> listings_;
    std::map<std::string, std::size_t, std::less<>> byId_;
    std::map<std::string, std::size_t, std::less<>> byLowerId_;
    std::map<std::string, std::size_t, std::less<>> byStartupClass_;
    std::map<std::string, std::string, std::less<>> iconById_;
    // Every directory seen by the last scan with its modification time; absent = did not exist.
    std::vector<std::pair<std::filesystem::path, std::optional<std::filesystem::file_time_type>>> stamps_;
    int scans_ = 0;
};

}  // namespace halterby::desktop
