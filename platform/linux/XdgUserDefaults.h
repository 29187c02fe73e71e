#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/UserDefaults.h"

namespace halterby::desktop {

/// User defaults as files: the bytes under a key live in `<directory>/<key>.json`. The directory
/// is created private to the user (0700), each file is readable by the user only (0600), and a
/// write replaces a file atomically, so a crash never leaves a torn one.
///
/// The settings are looked at for outside changes every second: a file that has stayed as it
/// was read (same file, size and times) and was already settled then (changed at least
/// `settledAfter` before) is not read again, which costs one stat instead of a read. Any change
/// made after a settled reading moves the file's change time past it, so none is missed.
class XdgUserDefaults final : public UserDefaults {
public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;
    static constexpr std::chrono::seconds settledAfter{2};

    explicit XdgUserDefaults(
        std::filesystem::path directory,
        WallClock wallClock = [] { return std::chrono::system_clock::now(); })
        : directory_(std::move(directory)), wallClock_(std::move(wallClock)) {}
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
    struct Reading {
        struct stat status;  // as it was when the bytes were read
        std::string bytes;
    };

    std::filesystem::path directory_;
    WallClock wallClock_;
    mutable std::map<std::string, Reading> settled_;  // by path
};

}  // namespace halterby::desktop
