/*
 * Replaces a file by writing a hidden temporary sibling, flushing it and renaming it over the
 * target, and finds the user's configuration directory. Until the rename the target is untouched,
 * and a failure up to that point removes the temporary file and returns a message naming the
 * target.
 */
#include "platform/linux/AtomicFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halterby::desktop {

namespace {

std::string systemMessage(const std::filesystem::path& path, int error) {
    return path.string() + ": " + std::strerror(error);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { close(); }
    [[nodiscard]] int get() const { return fd_; }
    // Setting fd_ to -1 keeps the destructor from closing the descriptor again after an explicit
    // close, whose result the caller can check.
    int close() {
        if (fd_ < 0) return 0;
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

}  // namespace

std::optional<std::string> writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                               mode_t mode) {
    const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
    // The sibling shares the target's directory because rename() cannot cross file systems. For
    // "a/b.conf" the pattern is "a/.b.conf.tmp-XXXXXX", and mkostemp() overwrites the X's in
    // place, so pattern then holds the real name.
    std::string pattern = (dir / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    FileDescriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (fd.get() < 0) return systemMessage(path, errno);

    // Takes the error as an argument, so errno is read before close() and unlink() can change it.
    auto fail = [&](int error) -> std::optional<std::string> {
        fd.close();
        ::unlink(pattern.c_str());
        return systemMessage(path, error);
    };
    // mkostemp() creates the file readable and writable by its owner only; fchmod() sets the
    // wanted mode regardless of the umask.
    if (::fchmod(fd.get(), mode) != 0) return fail(errno);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        // A write may take fewer bytes than offered; the loop resumes after those already written.
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0) return fail(errno);
    if (fd.close() != 0) return fail(errno);
    if (::rename(pattern.c_str(), path.c_str()) != 0) return fail(errno);

    // The rename itself must reach the disk too, or a crash could bring back the old name.
    FileDescriptor dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() >= 0) ::fsync(dirFd.get());
    return std::nullopt;
}

std::filesystem::path configHome() {
    // A relative value is ignored and the search goes on to HOME, then to the password database.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        return xdg;
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        return std::filesystem::path(home) / ".config";
    }
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return std::filesystem::path(entry->pw_dir) / ".config";
    }
    return {};
}

}  // namespace halterby::desktop
