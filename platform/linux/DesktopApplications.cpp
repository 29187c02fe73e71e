/*
 * Turns the desktop entries found below a list of directories into an in-memory index, and answers
 * lookups by ID, by window class and for a list to pick from. A scan rebuilds everything at once:
 * two vectors run side by side, and most of the maps hold positions in them, so none can be
 * refreshed alone. The single lookups scan only when no scan has run yet, and otherwise answer
 * from the last one. Noticing later changes is left to refreshIfChanged, which
 * installedApplications calls itself.
 */
#include "platform/linux/DesktopApplications.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "platform/common/DesktopEntry.h"

namespace halterby::desktop {

namespace fs = std::filesystem;

namespace {

// Changes only A to Z, whatever the locale, so the bytes of non-ASCII UTF-8 characters pass
// through untouched.
std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower;
}

// A missing directory, a path that is no directory and a failed read all give nothing, which
// compares unequal to any real time.
std::optional<fs::file_time_type> modificationTime(const fs::path& dir) {
    std::error_code error;
    if (!fs::is_directory(dir, error)) return std::nullopt;
    const auto time = fs::last_write_time(dir, error);
    if (error) return std::nullopt;
    return time;
}

// Relative entries in the XDG variables are invalid and ignored.
void appendDataDir(std::vector<fs::path>& dirs, const fs::path& base) {
    if (base.empty() || !base.is_absolute()) return;
    fs::path dir = (base / "applications").lexically_normal();
    // The first mention keeps its place, since position is precedence: "/usr/share" listed again
    // as "/usr/./share/" normalizes to the same path and is dropped.
    if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(std::move(dir));
}

}  // namespace

std::vector<fs::path> applicationDirectories() {
    std::vector<fs::path> dirs;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome != nullptr && *dataHome != '\0') {
        appendDataDir(dirs, dataHome);
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        appendDataDir(dirs, fs::path(home) / ".local/share");
    }
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::string_view list =
        dataDirs != nullptr && *dataDirs != '\0' ? dataDirs : "/usr/local/share/:/usr/share/";
    // For "/a:/b" this takes "/a", then "/b". An empty piece, as in "/a::/b", becomes an empty
    // path that appendDataDir ignores.
    while (!list.empty()) {
        const auto colon = list.find(':');
        appendDataDir(dirs, fs::path(list.substr(0, colon)));
        list = colon == std::string_view::npos ? std::string_view{} : list.substr(colon + 1);
    }
    // Flatpak and Snap export their applications' entries here and add these places to
    // XDG_DATA_DIRS only in sessions started after they were installed, and not in every session
    // (a window manager started from .xinitrc, a systemd user service): read them anyway.
    if (dataHome != nullptr && *dataHome != '\0') {
        appendDataDir(dirs, fs::path(dataHome) / "flatpak/exports/share");
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        appendDataDir(dirs, fs::path(home) / ".local/share/flatpak/exports/share");
    }
    appendDataDir(dirs, "/var/lib/flatpak/exports/share");
    appendDataDir(dirs, "/var/lib/snapd/desktop");
    return dirs;
}

DesktopApplications::DesktopApplications(std::vector<fs::path> applicationDirs)
    : dirs_(std::move(applicationDirs)) {}

bool DesktopApplications::refreshIfChanged() {
    if (scans_ == 0) {
        scan();
        return true;
    }
    // Comparing optionals catches a directory that appeared or vanished as well as one whose time
    // moved.
    for (const auto& [dir, stamp] : stamps_) {
        if (modificationTime(dir) != stamp) {
            scan();
            return true;
        }
    }
    return false;
}

void DesktopApplications::scanIfNeverScanned() {
    if (scans_ == 0) scan();
}

void DesktopApplications::scan() {
    // Counted even if nothing is found, so an empty result is not scanned for again on every
    // lookup.
    ++scans_;
    applications_.clear();
    listings_.clear();
    byId_.clear();
    byLowerId_.clear();
    byStartupClass_.clear();
    iconById_.clear();
    stamps_.clear();

    // Lives across all roots, so a hidden entry in an earlier directory also suppresses the same
    // ID in later ones.
    std::set<std::string, std::less<>> hiddenIds;
    for (const fs::path& root : dirs_) {
        // Stamps are taken before reading, so a change made during the scan is seen next time.
        stamps_.emplace_back(root, modificationTime(root));
        // The empty stamp of a missing root stays in the list, so creating the directory later
        // triggers a scan.
        if (!stamps_.back().second) continue;
        std::vector<fs::path> files;
        std::error_code error;
        for (auto it =
                 fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            // Separate from the iterator's error, so one entry whose type cannot be read does not
            // end the walk.
            std::error_code typeError;
            if (it->is_directory(typeError)) {
                // A change inside a subdirectory does not touch its parent's time, so each one
                // needs its own stamp.
                stamps_.emplace_back(it->path(), modificationTime(it->path()));
            } else if (it->path().extension() == ".desktop") {
                files.push_back(it->path());
            }
        }
        // Directory order is arbitrary; sorting keeps the first match of a lookup stable.
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            std::string id = DesktopEntry::applicationId(file, dirs_);
            if (byId_.contains(id) || hiddenIds.contains(id)) continue;
            const auto entry = DesktopEntry::load(file);
            // An entry that fails to load claims no ID, so a later directory can still supply it.
            if (!entry) continue;
            if (entry->value("Hidden") == "true") {
                hiddenIds.insert(std::move(id));
                continue;
            }
            // A game's entry names the launcher, not the game; the game's windows carry the
            // game's own ID, and that is the application the entry stands for.
            if (auto launched = entry->launchedApplicationId()) {
                // IDs stay unique under the replaced ID too: whichever entry claimed it first is
                // kept.
                if (byId_.contains(*launched)) continue;
                id = std::move(*launched);
            }
            // Taken before the push, so it is the new element's position in both vectors; the two
            // pushes must stay paired.
            const std::size_t index = applications_.size();
            applications_.push_back({id, entry->value("Name").value_or("")});
            listings_.push_back({entry->value("Icon").value_or(""), file,
                                 entry->value("Type").value_or("Application") == "Application" &&
                                     entry->value("NoDisplay") != "true"});
            byId_.emplace(id, index);
            // emplace keeps the first entry, so of "Foo" and "foo" the one scanned earlier answers
            // for "foo".
            byLowerId_.emplace(lowerAscii(id), index);
            if (auto icon = entry->value("Icon"); icon && !icon->empty())
                iconById_.emplace(id, std::move(*icon));
            if (auto wmClass = entry->value("StartupWMClass"); wmClass && !wmClass->empty()) {
                byStartupClass_.emplace(std::move(*wmClass), index);
            }
        }
    }
}

std::vector<InstalledApplication> DesktopApplications::installedApplications() {
    refreshIfChanged();
    std::vector<InstalledApplication> listed;
    for (std::size_t i = 0; i < applications_.size(); ++i) {
        if (!listings_[i].isListed) continue;
        listed.push_back({applications_[i].id, applications_[i].name, listings_[i].icon, listings_[i].file});
    }
    std::sort(listed.begin(), listed.end(), [](const InstalledApplication& a, const InstalledApplication& b) {
        const std::string left = lowerAscii(a.name);
        const std::string right = lowerAscii(b.name);
        // IDs are unique, so equal names still get a fixed order.
        return left != right ? left < right : a.id < b.id;
    });
    return listed;
}

std::optional<DesktopApplication> DesktopApplications::findById(std::string_view id) {
    scanIfNeverScanned();
    const auto found = byId_.find(id);
    if (found == byId_.end()) return std::nullopt;
    return applications_[found->second];
}

std::optional<std::string> DesktopApplications::iconOf(std::string_view id) {
    scanIfNeverScanned();
    const auto found = iconById_.find(id);
    if (found == iconById_.end()) return std::nullopt;
    return found->second;
}

std::optional<DesktopApplication> DesktopApplications::findByWindowClass(std::string_view instance,
                                                                         std::string_view className) {
    scanIfNeverScanned();
    // Both names are tried against StartupWMClass before any ID is considered. With class "Code"
    // and instance "editor", an entry with StartupWMClass=editor wins over one whose ID is "code".
    for (const std::string_view key : {className, instance}) {
        if (key.empty()) continue;
        if (const auto found = byStartupClass_.find(key); found != byStartupClass_.end()) {
            return applications_[found->second];
        }
    }
    for (const std::string_view key : {className, instance}) {
        if (key.empty()) continue;
        if (const auto found = byLowerId_.find(lowerAscii(key)); found != byLowerId_.end()) {
            return applications_[found->second];
        }
    }
    return std::nullopt;
}

}  // namespace halterby::desktop
