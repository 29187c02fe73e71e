#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/LoginItemRegistry.h"

namespace halterby::desktop {

/// What the autostart entry passes, so that Halterby started at login stays in the tray.
inline constexpr std::string_view kStartedAtLoginArgument = "--autostart";

/// Login items as the freedesktop autostart convention keeps them: a desktop entry in
/// $XDG_CONFIG_HOME/autostart. Enabled = the entry exists and is not `Hidden=true`.
class XdgAutostartRegistry final : public LoginItemRegistry {
public:
    XdgAutostartRegistry(std::filesystem::path entryPath, std::filesystem::path executable);
    /// The entry for this user (configHome()/autostart/halterby.desktop), starting this process's
    /// own executable: the installed program when it runs installed, the build's otherwise.
    [[nodiscard]] static XdgAutostartRegistry forCurrentUser();

    LoginItemStatus status() override;
    void registerItem() override;
    void unregisterItem() override;

    /// The text written to the entry.
    [[nodiscard]] std::string entryText() const;
    [[nodiscard]] const std::filesystem::path& entryPath() const { return entryPath_; }

private:
    std::filesystem::path entryPath_;
    std::filesystem::path executable_;
};

/// The program a login entry is to start, given where the kernel says this one runs from
/// (/proc/self/exe): that path, less the " (deleted)" it gains once the file is replaced, as a
/// package upgrade does while the program runs (the new program is then at that path).
[[nodiscard]] std::filesystem::path launchablePath(std::string_view runningImage);

/// Quotes one argument for a desktop entry's Exec key (quoting rules of the desktop entry
/// format, then the escapes of its string values), so any path runs as that one path.
[[nodiscard]] std::string quoteExecArgument(std::string_view argument);

}  // namespace halterby::desktop
