/*
 * Reads the desktop's name and the extension's whereabouts from environment variables and the file
 * system. Nothing is kept between calls, so each one sees the present state.
 */
#include "app/ShellExtensionLocation.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/gnome/GnomeShell.h"

namespace halterby::app {

namespace {

// Leaves out empty pieces, so "a::b:" gives "a" and "b", and an empty text gives none. Clamping
// `end` to the size lets the last piece end the loop, as `start` then passes the size.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        if (end > start) parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

}  // namespace

bool isGnomeDesktop(const char* currentDesktop) {
    if (currentDesktop == nullptr) return false;
    // Whole entries are compared, case included: "ubuntu:GNOME" matches, "GNOME-Classic" alone
    // does not.
    for (const auto& name : split(currentDesktop, ':')) {
        if (name == "GNOME") return true;
    }
    return false;
}

bool isKdeDesktop(const char* currentDesktop) {
    if (currentDesktop == nullptr) return false;
    for (const auto& name : split(currentDesktop, ':')) {
        if (name == "KDE") return true;
    }
    return false;
}

bool isShellExtensionInstalled() {
    std::vector<std::filesystem::path> bases;
    // An unset, empty or relative value falls back to HOME under the same test.
    if (const char* dataHome = std::getenv("XDG_DATA_HOME"); dataHome != nullptr && dataHome[0] == '/') {
        bases.emplace_back(dataHome);
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        bases.push_back(std::filesystem::path(home) / ".local/share");
    }
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    for (const auto& dir :
         split(dataDirs != nullptr && dataDirs[0] != '\0' ? dataDirs : "/usr/local/share:/usr/share", ':'))
        bases.emplace_back(dir);
    // With an error code, a directory that cannot be looked into counts as lacking the extension
    // instead of throwing.
    std::error_code ignored;
    for (const auto& base : bases) {
        if (std::filesystem::exists(base / "gnome-shell/extensions" / gnome::kExtensionUuid / "metadata.json",
                                    ignored))
            return true;
    }
    return false;
}

}  // namespace halterby::app
