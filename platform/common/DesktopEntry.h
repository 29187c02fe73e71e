#pragma once

// A freedesktop desktop entry (an application's .desktop file): the keys of its
// "[Desktop Entry]" group, and the application ID its location gives it.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace halterby {

class DesktopEntry {
public:
    /// Reads the text of an entry; absent when it has no "[Desktop Entry]" group. Comments,
    /// other groups and lines that are not key=value are skipped; a repeated key keeps its
    /// first value.
    [[nodiscard]] static std::optional<DesktopEntry> parse(std::string_view text);
    /// Reads the entry at `path`; absent when it cannot be read or is not an entry.
    [[nodiscard]] static std::optional<DesktopEntry> load(const std::filesystem::path& path);

    /// The value of `key` (e.g. "Name", or "Name[de]" for a translation) with the escapes \s,
    /// \n, \t, \r and \\ resolved; absent when the entry does not have the key.
    [[nodiscard]] std::optional<std::string> value(std::string_view key) const;

    /// The application ID of the entry at `path`: its desktop-file ID (the path below one of
    /// `applicationDirs` with each "/" turned into "-", or the file name when it lies below none
    /// of them) without the ".desktop" suffix. This is the ID the application's windows report.
    [[nodiscard]] static std::string applicationId(const std::filesystem::path& path,
                                                   std::span<const std::filesystem::path> applicationDirs);

    /// The application ID of the game the entry has a launcher start, where the launcher's
    /// scheme tells it: an entry running steam://rungameid/<id> (or steam://run/<id>) starts the
    /// Steam app <id>, whose windows report steam_app_<id> (a Proton game's WM_CLASS, a native
    /// game's STEAM_GAME). Absent for any other entry.
    [[nodiscard]] std::optional<std::string> launchedApplicationId() const;
    /// The application ID of Steam app `appId`, as its windows report it: "steam_app_<id>".
    [[nodiscard]] static std::string steamApplicationId(std::uint32_t appId);

private:
    std::map<std::string, std::string, std::less<>> values_;  // as written, escapes unresolved
};

}  // namespace halterby
