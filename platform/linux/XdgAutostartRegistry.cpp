/*
 * Keeps a program's start at login as one desktop entry file. The file is the only state: status()
 * reads it from disk on each call and counts it as enabled unless it is hidden. registerItem()
 * writes the text entryText() builds around the quoted executable path, and unregisterItem()
 * deletes the file. A failed write or delete is thrown as LoginItemError, while an entry that
 * can't be opened just counts as not registered.
 */
#include "platform/linux/XdgAutostartRegistry.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>
#include <system_error>

#include <unistd.h>

#include "platform/linux/AtomicFile.h"

namespace halterby::desktop {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

/// True when the entry's main group sets Hidden=true.
bool isHidden(std::istream& in) {
    std::string line;
    bool inMainGroup = false;
    while (std::getline(in, line)) {
        const std::string_view text = trim(line);
        // The empty check has to come first, since front() on an empty view is undefined.
        if (text.empty() || text.front() == '#') continue;
        if (text.front() == '[') {
            inMainGroup = text == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup) continue;
        const auto eq = text.find('=');
        if (eq == std::string_view::npos) continue;
        // The first Hidden key in the group decides, and only the exact lower-case word counts:
        // "Hidden = true" hides the entry, "Hidden=True" does not.
        if (trim(text.substr(0, eq)) == "Hidden") return trim(text.substr(eq + 1)) == "true";
    }
    return false;
}

std::filesystem::path ownExecutable() {
    std::error_code ec;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    // When the link can't be read, the bare name leaves the lookup to the session's PATH.
    return ec ? std::filesystem::path("halterby") : launchablePath(path.string());
}

}  // namespace

std::filesystem::path launchablePath(std::string_view runningImage) {
    constexpr std::string_view kReplaced = " (deleted)";
    if (runningImage.ends_with(kReplaced)) runningImage.remove_suffix(kReplaced.size());
    return std::filesystem::path(runningImage);
}

std::string quoteExecArgument(std::string_view argument) {
    static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string quoted;
    // An empty argument is quoted too, or it would vanish from the command line.
    const bool needsQuotes = argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
    if (needsQuotes) quoted += '"';
    for (const char c : argument) {
        // With quotes on, a $ becomes \$ here and \\$ once the second loop doubles the backslash;
        // a single backslash ends up as four.
        if (needsQuotes && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
        if (c == '%') quoted += '%';  // field codes start with %
        quoted += c;
    }
    if (needsQuotes) quoted += '"';
    // Exec is a string value: its own backslashes are escaped once more, and it is one line.
    std::string value;
    for (const char c : quoted) {
        if (c == '\\') {
            value += "\\\\";
        } else if (c == '\n') {
            value += "\\n";
        } else {
            value += c;
        }
    }
    return value;
}

XdgAutostartRegistry::XdgAutostartRegistry(std::filesystem::path entryPath, std::filesystem::path executable)
    : entryPath_(std::move(entryPath)), executable_(std::move(executable)) {}

XdgAutostartRegistry XdgAutostartRegistry::forCurrentUser() {
    return {configHome() / "autostart" / "halterby.desktop", ownExecutable()};
}

LoginItemStatus XdgAutostartRegistry::status() {
    // An entry the session cannot read starts nothing.
    std::error_code ec;
    // With an error_code, a missing file or a failed lookup gives false instead of an exception.
    if (!std::filesystem::is_regular_file(entryPath_, ec)) return LoginItemStatus::notRegistered;
    std::ifstream in(entryPath_);
    if (!in) return LoginItemStatus::notRegistered;
    return isHidden(in) ? LoginItemStatus::notRegistered : LoginItemStatus::enabled;
}

std::string XdgAutostartRegistry::entryText() const {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Halterby\n"
           "Comment=Keep the mouse pointer inside a window, a region or a monitor\n"
           "Exec=" +
           quoteExecArgument(executable_.string()) + " " + std::string(kStartedAtLoginArgument) +
           "\n"
           "Icon=" HALTERBY_APP_ID
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

void XdgAutostartRegistry::registerItem() {
    std::error_code ec;
    // An existing directory is no error, so registering again rewrites the entry; the new text has
    // no Hidden key, which turns a hidden entry back on.
    std::filesystem::create_directories(entryPath_.parent_path(), ec);
    if (ec) throw LoginItemError(entryPath_.parent_path().string() + ": " + ec.message());
    if (auto error = writeFileAtomically(entryPath_, entryText(), 0644)) throw LoginItemError(*error);
}

void XdgAutostartRegistry::unregisterItem() {
    // An entry already gone counts as success, so unregistering twice does no harm.
    if (::unlink(entryPath_.c_str()) != 0 && errno != ENOENT) {
        throw LoginItemError(entryPath_.string() + ": " + std::strerror(errno));
    }
}

}  // namespace halterby::desktop
