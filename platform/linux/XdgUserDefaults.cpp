#include "platform/linux/XdgUserDefaults.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/AtomicFile.h"

namespace halterby::desktop {

namespace {

// The settings are a few kilobytes; a file far larger is not ours, and reading it whole could
// exhaust memory.
constexpr off_t kMaxFileSize = 16 << 20;

std::string systemMessage(const std::filesystem::path& path, int error) {
    return path.string() + ": " + std::strerror(error);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    [[nodiscard]] int get() const { return fd_; }

private:
    int fd_;
};

/// Creates `dir` and any missing parent, each private to the user.
std::optional<std::string> makePrivateDirectories(const std::filesystem::path& dir) {
    if (dir.empty())
        return std::string("no configuration directory (neither XDG_CONFIG_HOME nor HOME is set)");
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode) ? std::nullopt : std::optional(systemMessage(dir, ENOTDIR));
    }
    if (dir.has_parent_path() && dir.parent_path() != dir) {
        if (auto failure = makePrivateDirectories(dir.parent_path())) return failure;
    }
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return systemMessage(dir, errno);
    return std::nullopt;
}

}  // namespace

XdgUserDefaults XdgUserDefaults::forCurrentUser() {
    const std::filesystem::path home = configHome();
    return XdgUserDefaults(home.empty() ? home : home / "halterby");
}

std::filesystem::path XdgUserDefaults::pathFor(std::string_view key) const {
    // Keys are the program's own names; anything that could leave the directory names no file.
    if (directory_.empty() || key.empty() || key.front() == '.' ||
        key.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
        return {};
    }
    return directory_ / (std::string(key) + ".json");
}

namespace {

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mode == b.st_mode &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

std::chrono::system_clock::time_point changedAt(const struct stat& st) {
    const auto at = std::chrono::seconds(st.st_ctim.tv_sec) + std::chrono::nanoseconds(st.st_ctim.tv_nsec);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(at));
}

}  // namespace

std::optional<std::string> XdgUserDefaults::data(std::string_view key) const {
    const auto path = pathFor(key);
    if (path.empty()) return std::nullopt;
    if (const auto kept = settled_.find(path.string()); kept != settled_.end()) {
        struct stat now {};
        if (::stat(path.c_str(), &now) == 0 && sameFile(now, kept->second.status)) return kept->second.bytes;
        settled_.erase(kept);
    }
    // Without O_NONBLOCK a FIFO in the file's place would block until someone writes to it, and
    // the program would never start; a terminal must not become the controlling one.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileSize) return std::nullopt;
    std::string bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > static_cast<std::size_t>(kMaxFileSize)) return std::nullopt;
    }
    // The status was taken before the bytes were read: a change while reading leaves it behind.
    // A file changed within the last moments may still be changed within the same tick of the
    // file system's clock, which its times would not show: it is read again next time.
    if (changedAt(st) + settledAfter <= wallClock_()) settled_[path.string()] = Reading{st, bytes};
    return bytes;
}

bool XdgUserDefaults::hasData(std::string_view key) const {
    const auto path = pathFor(key);
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

std::optional<std::string> XdgUserDefaults::setData(std::string_view key, std::string_view bytes) {
    auto path = pathFor(key);
    settled_.erase(path.string());
    if (path.empty()) return "cannot store \"" + std::string(key) + "\" in " + directory_.string();
    if (auto failure = makePrivateDirectories(directory_)) return failure;
    // A settings file kept elsewhere and linked here (as dotfile managers do) is updated where
    // it lives, rather than the link being replaced by a copy.
    std::error_code error;
    if (std::filesystem::is_symlink(path, error)) {
        const auto target = std::filesystem::weakly_canonical(path, error);
        if (error) return systemMessage(path, error.value());
        path = target;
    }
    return writeFileAtomically(path, bytes, 0600);
}

std::optional<std::string> XdgUserDefaults::moveData(std::string_view from, std::string_view to) {
    const auto source = pathFor(from);
    const auto destination = pathFor(to);
    settled_.erase(source.string());
    settled_.erase(destination.string());
    if (source.empty() || destination.empty()) {
        return "cannot move \"" + std::string(from) + "\" to \"" + std::string(to) + "\"";
    }
    if (::rename(source.c_str(), destination.c_str()) != 0) return systemMessage(source, errno);
    // Make the new name survive a crash as well.
    const FileDescriptor dir(::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return std::nullopt;
}

}  // namespace halterby::desktop
