#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace halterby::desktop {

/// Replaces `path` with `bytes` so that a crash at any moment leaves either the old file or
/// the new one, never a torn mix: temporary file in the same directory, fsync, rename, fsync of
/// the directory. The file gets `mode`. Gives the system's message on failure.
[[nodiscard]] std::optional<std::string> writeFileAtomically(const std::filesystem::path& path,
                                                             std::string_view bytes, mode_t mode);

/// The user's configuration directory: $XDG_CONFIG_HOME when it is an absolute path, else
/// ~/.config. Empty when neither can be found.
[[nodiscard]] std::filesystem::path configHome();

}  // namespace halterby::desktop
