#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/UserDefaults.h"

namespace halterby::desktop {

/// User defaults as files: the bytes under a key live in `<directory>/<key>.json`. The directory
/// is created private to the user (0700), each file is readable by the user only (0600), and a
/// write replaces a file atomically, so a crash never leaves a torn one.
class XdgUserDefaults final : public UserDefaults {
public:
    explicit XdgUserDefaults(std::filesystem::path directory) : directory_(std::move(directory)) {}
    /// configHome()/halterby.
    [[nodiscard]] static XdgUserDefaults forCurrentUser();

    [[nodiscard]] std::optional<std::string> data(std::string_view key) const override;
    [[nodiscard]] bool hasData(std::string_view key) const override;
    [[nodiscard]] std::optional<std::string> setData(std::string_view key, std::string_view bytes) override;
    [[nodiscard]] std::optional<std::string> moveData(std::string_view from, std::string_view to) override;
    [[nodiscard]] std::string location(std::string_view key) const override { return pathFor(key).string(); }

    /// The file that holds `key`; empty for a key that cannot name a file.
    [[nodiscard]] std::filesystem::path pathFor(std::string_view key) const;
    [[nodiscard]] const std::filesystem::path& directory() const { return directory_; }

private:
    std::filesystem::path directory_;
};

}  // namespace halterby::desktop
