/*
 * Ties a uniquely named directory to the lifetime of an object, so tests running side by side do
 * not share files.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

/// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "halterby-test-XXXXXX").string();
        // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        // With ec, a failed removal is reported there instead of thrown, which a destructor must
        // not do.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};
