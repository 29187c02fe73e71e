#include "platform/x11/X11ApplicationIdentity.h"

#include <fstream>
#include <string_view>
#include <utility>

#include "platform/common/DesktopEntry.h"

namespace halterby::x11 {

namespace {

std::optional<std::string> processName(std::int32_t pid) {
    // Process numbers start at 1, so zero and negative values never reach /proc.
    if (pid <= 0) return std::nullopt;
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (!std::getline(in, name) || name.empty()) return std::nullopt;
    return name;
}

}  // namespace

X11ApplicationIdentity::X11ApplicationIdentity(std::vector<std::filesystem::path> applicationDirs)
    : applications_(std::move(applicationDirs)) {}

bool X11ApplicationIdentity::refreshIfChanged() {
    return applications_.refreshIfChanged();
}

std::optional<std::string> X11ApplicationIdentity::applicationId(const WindowOwner& owner) {
    // A native Steam game names itself as it likes; Steam's mark says which game it is, and the
    // game's desktop entry stands for that same ID.
    if (owner.steamGame) return DesktopEntry::steamApplicationId(*owner.steamGame);
    if (owner.gtkApplicationId) return owner.gtkApplicationId;
    if (owner.kdeDesktopFile) {
        // Set as the entry's ID, though some clients give the file name or even its path.
        std::string id = std::filesystem::path(*owner.kdeDesktopFile).filename().string();
        if (id.ends_with(".desktop")) id.resize(id.size() - std::string_view(".desktop").size());
        if (!id.empty()) return id;
    }
    if (owner.instance.empty() && owner.className.empty()) return std::nullopt;
    if (const auto entry = applications_.findByWindowClass(owner.instance, owner.className)) return entry->id;
    if (!owner.className.empty()) return owner.className;
    return std::nullopt;
}

std::optional<std::string> X11ApplicationIdentity::applicationName(const WindowOwner& owner) {
    std::optional<desktop::DesktopApplication> entry;
    if (const auto id = applicationId(owner)) entry = applications_.findById(*id);
    // The ID may come from a GTK or KDE property that no desktop entry matches; the window class
    // can still lead to one.
    if (!entry && (!owner.instance.empty() || !owner.className.empty())) {
        entry = applications_.findByWindowClass(owner.instance, owner.className);
    }
    if (entry && !entry->name.empty()) return entry->name;
    if (!owner.className.empty()) return owner.className;
    if (!owner.pid) return std::nullopt;
    // Windows of one process share the name; /proc is read once per listing for it.
    const auto known = processNames_.find(*owner.pid);
    // A failed read is stored as nullopt, so it is not tried again until the map is cleared.
    if (known != processNames_.end()) return known->second;
    return processNames_.emplace(*owner.pid, processName(*owner.pid)).first->second;
}

}  // namespace halterby::x11
