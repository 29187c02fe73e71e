#pragma once

// The user's small persistent store: byte strings under fixed keys.

#include <optional>
#include <string>
#include <string_view>

namespace halterby {

class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    /// The bytes stored under `key`; absent when nothing is stored or it cannot be read.
    [[nodiscard]] virtual std::optional<std::string> data(std::string_view key) const = 0;
    /// True when something is stored under `key`, readable or not.
    [[nodiscard]] virtual bool hasData(std::string_view key) const = 0;
    /// Replaces what is stored under `key` with `bytes`, whole or not at all. Gives the
    /// system's message when it fails.
    [[nodiscard]] virtual std::optional<std::string> setData(std::string_view key,
                                                             std::string_view bytes) = 0;
    /// Where the bytes under `key` are kept, as a user would look for them (a file's path).
    [[nodiscard]] virtual std::string location(std::string_view key) const { return std::string(key); }
    /// Moves what is stored under `from` to `to`, leaving nothing under `from`. Gives the
    /// system's message when it fails.
    [[nodiscard]] virtual std::optional<std::string> moveData(std::string_view from, std::string_view to) = 0;
};

}  // namespace halterby
