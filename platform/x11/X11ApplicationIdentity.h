#pragma once

// Which application a window belongs to, told from what the window says of itself, for the
// window list and the front application alike. The application ID is steam_app_<id> for a
// window Steam marks as its game's (STEAM_GAME), else the freedesktop one: _GTK_APPLICATION_ID,
// else _KDE_NET_WM_DESKTOP_FILE, else the desktop entry matching WM_CLASS, else the WM_CLASS
// class itself (so a Proton game shows steam_app_<id> too, as does the entry Steam made for it). The name is
// the one a user knows: the desktop entry's Name, else the class, else the process's name.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/DesktopApplications.h"

namespace halterby::x11 {

/// What a window says of the application behind it.
struct WindowOwner {
    std::optional<std::int32_t> pid;  // _NET_WM_PID, else the process the server knows
    std::string instance;             // WM_CLASS instance; empty when not set
    std::string className;            // WM_CLASS class; empty when not set
    std::optional<std::string> gtkApplicationId;
    std::optional<std::string> kdeDesktopFile;
    std::optional<std::uint32_t> steamGame;  // STEAM_GAME: the Steam app that started it
};

class X11ApplicationIdentity {
public:
    /// Matches windows against the desktop entries below `applicationDirs`.
    explicit X11ApplicationIdentity(std::vector<std::filesystem::path> applicationDirs);

    /// Looks for added, changed or removed desktop entries (a few stat calls); true when it
    /// found any, and so read them again.
    bool refreshIfChanged();
    /// The application ID the window names; nullopt when it names none.
    [[nodiscard]] std::optional<std::string> applicationId(const WindowOwner& owner);
    /// The application's name; nullopt when nothing names it.
    [[nodiscard]] std::optional<std::string> applicationName(const WindowOwner& owner);
    /// Forgets the process names read so far, which are kept for one listing: a process
    /// number can come back as another program.
    void forgetProcessNames() { processNames_.clear(); }

private:
    desktop::DesktopApplications applications_;
    std::map<std::int32_t, std::optional<std::string>> processNames_;
};

}  // namespace halterby::x11
