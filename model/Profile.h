#pragma once

// A profile ties a confinement target to one application: when that application comes to the
// front, its target can be applied and the lock armed.

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "model/ConfinementTarget.h"
#include "model/Json.h"
#include "model/Uuid.h"
#include "model/WindowInfo.h"

namespace halterby {

struct Profile {
    Uuid id;
    std::string name;
    std::string bundleIdentifier;  // the application's ID; may be empty
    std::string appName;
    ConfinementMode mode = ConfinementMode::focusedWindow;
    std::string windowTitleHint;         // for `window`: part of the title of the window to prefer
    std::optional<SavedRect> rectangle;  // for `rectangle`
    bool autoActivate = true;
    bool enableOverlay = false;  // kept and edited with the profile; nothing else reads it

    /// "New profile" for no application yet, with a new id.
    [[nodiscard]] static Profile makeNew();
    /// A new profile for the application described by the desktop entry at `desktopFile`: its
    /// application ID (that of the game it launches for a Steam entry; empty when the entry
    /// cannot be read) and its Name (the file name without
    /// extension when the entry has none). `applicationDirs` are where desktop entries are
    /// installed, which gives the ID.
    [[nodiscard]] static Profile forApplication(const std::filesystem::path& desktopFile,
                                                std::span<const std::filesystem::path> applicationDirs);

    /// A new profile for the application of a running window: its application ID (empty when
    /// the window names none) and its name.
    [[nodiscard]] static Profile forWindow(const WindowInfo& window);

    /// The target this profile stands for among `windows` (front to back): for `window` its
    /// application's first window whose title contains the hint, else its first window, else
    /// none(); for `rectangle` its rectangle; none() for the other modes.
    [[nodiscard]] ConfinementTarget toTarget(std::span<const WindowInfo> windows) const;

    friend bool operator==(const Profile& a, const Profile& b);
};

void to_json(Json& json, const Profile& profile);
void from_json(const Json& json, Profile& profile);

}  // namespace halterby

template <>
struct std::hash<halterby::Profile> {
    std::size_t operator()(const halterby::Profile& profile) const;
};
