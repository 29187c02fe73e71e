/*
 * Reads the main group of a .desktop file into key-value pairs and derives application ids from
 * the file's path or from a Steam link in its Exec line. Loading checks the file and hands its
 * text to the parser, which stores values still escaped; escapes are resolved on each lookup. The
 * two id routes are independent: one needs only a path and a list of directories, the other a
 * parsed entry.
 */
#include "platform/common/DesktopEntry.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace halterby {

namespace {

// The digits of a Steam app id at the start of `text`; absent when there are none or too many.
std::optional<std::uint32_t> leadingAppId(std::string_view text) {
    // Sixty-four bits hold any ten-digit number, so the sum cannot wrap before the range check
    // below: 4294967296 passes the digit limit and is rejected there. Text after the digits is
    // ignored, so a closing quote does no harm.
    std::uint64_t id = 0;
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        id = id * 10 + static_cast<std::uint64_t>(text[digits] - '0');
        if (++digits > 10) return std::nullopt;
    }
    if (digits == 0 || id == 0 || id > 0xFFFFFFFFU) return std::nullopt;
    return static_cast<std::uint32_t>(id);
}

constexpr std::string_view kMainGroup = "[Desktop Entry]";
constexpr std::string_view kSuffix = ".desktop";
// Real entries are a few kilobytes; anything far larger is not one.
constexpr std::uintmax_t kMaxFileSize = 1 << 20;

// Returns a view into `s`, so the text behind it must outlive the result. Dropping '\r' lets files
// with CRLF line ends parse alike.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::string unescaped(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // A lone backslash at the very end has nothing to escape and is kept.
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            out += raw[i];
            continue;
        }
        // Stepping past the escaped character keeps it from being read twice: two backslashes
        // followed by "s" give one backslash and "s", not a space.
        switch (raw[++i]) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            default:  // not an escape the format knows: keep it as written
                out += '\\';
                out += raw[i];
        }
    }
    return out;
}

}  // namespace

std::optional<DesktopEntry> DesktopEntry::parse(std::string_view text) {
    DesktopEntry entry;
    bool seenMainGroup = false;
    bool inMainGroup = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        // A last line without a newline leaves `text` empty, which ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Only the first main group counts; a second one is a broken file's leftover.
            inMainGroup = line == kMainGroup && !seenMainGroup;
            seenMainGroup = seenMainGroup || inMainGroup;
            continue;
        }
        // Keys of other groups, such as an action's own Exec, must not mix with the main group's.
        if (!inMainGroup) continue;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        // The first '=' splits the line, so "Exec=env A=1 app" gives the key "Exec" and the value
        // "env A=1 app".
        const std::string_view key = trimmed(line.substr(0, eq));
        if (key.empty()) continue;
        // Trimming happens before unescaping, so a leading space written as "\s" survives into the
        // looked-up value.
        entry.values_.emplace(std::string(key), std::string(trimmed(line.substr(eq + 1))));
    }
    // A main group without keys still yields an entry; only a missing group fails.
    if (!seenMainGroup) return std::nullopt;
    return entry;
}

std::optional<DesktopEntry> DesktopEntry::load(const std::filesystem::path& path) {
    std::error_code error;
    // Directories and pipes are turned away before opening, as reading a pipe could block.
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > kMaxFileSize) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    return parse(text);
}

std::optional<std::string> DesktopEntry::value(std::string_view key) const {
    const auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return unescaped(found->second);
}

// Joins the path below the first directory that contains the file with dashes:
// "/usr/share/applications/kde/foo.desktop" under "/usr/share/applications" gives "kde-foo". The
// comparison is lexical, so symbolic links are not resolved.
std::string DesktopEntry::applicationId(const std::filesystem::path& path,
                                        std::span<const std::filesystem::path> applicationDirs) {
    std::error_code error;
    const std::filesystem::path file = std::filesystem::absolute(path, error).lexically_normal();
    // Stands when no directory contains the file.
    std::string id = file.filename().string();
    for (const auto& dir : applicationDirs) {
        std::filesystem::path base = std::filesystem::absolute(dir, error).lexically_normal();
        if (!base.has_filename()) base = base.parent_path();  // "applications/" as "applications"
        if (error || base.empty()) continue;
        const std::filesystem::path relative = file.lexically_relative(base);
        // A relative path that starts with ".." leads out of `base`, so the file is not below it.
        if (relative.empty() || relative == "." || *relative.begin() == "..") continue;
        id = relative.generic_string();
        std::replace(id.begin(), id.end(), '/', '-');
        break;
    }
    if (id.ends_with(kSuffix)) id.resize(id.size() - kSuffix.size());
    return id;
}

std::string DesktopEntry::steamApplicationId(std::uint32_t appId) {
    return "steam_app_" + std::to_string(appId);
}

std::optional<std::string> DesktopEntry::launchedApplicationId() const {
    const auto exec = value("Exec");
    if (!exec) return std::nullopt;
    // Steam writes "steam steam://rungameid/<id>"; the Flatpak Steam and hand-made entries use
    // "xdg-open steam://rungameid/<id>" or "steam://run/<id>"; the id may be quoted.
    for (const std::string_view scheme : {"steam://rungameid/", "steam://run/"}) {
        const auto at = exec->find(scheme);
        if (at == std::string::npos) continue;
        // An unusable id does not end the search; the next scheme is still tried.
        if (const auto id = leadingAppId(std::string_view(*exec).substr(at + scheme.size()))) {
            return steamApplicationId(*id);
        }
    }
    return std::nullopt;
}

}  // namespace halterby
