// Times the turns of a program's main loop, loaded into it with LD_PRELOAD: a turn is the time
// the main thread spends between one look for input (poll or ppoll called by GLib's or Qt's
// event loop, waiting or not) and the next, the time in which nothing new is heard. A wait for
// a reply inside a turn (libxcb and sd-bus poll too) is part of the turn. What it finds goes to
// the file HALTERBY_LOOP_TURNS names, shared with the benchmark reading it while the program
// runs: the longest turn since the benchmark last set it to zero, the number of turns, how many
// took 10, 20 and 40 ms or more, and when the turn under way began (zero while the thread
// waits), so that a loop stuck in one long turn is seen before the turn ends.

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

/// Laid out as the benchmark reads it (bench/RunningProgram.h, LoopTurns).
struct Shared {
    std::atomic<std::uint64_t> longestNs;
    std::atomic<std::uint64_t> turns;
    std::atomic<std::uint64_t> busySinceNs;  // CLOCK_MONOTONIC; 0 while waiting
    // Turns of at least 10, 20 and 40 ms.
    std::atomic<std::uint64_t> longTurns[3];
};

// Read as the library loads and taken out of the environment, so that the processes the
// program starts (its watchdog) time nothing into the same file.
char* path = nullptr;

__attribute__((constructor)) void takePath() {
    if (const char* named = std::getenv("HALTERBY_LOOP_TURNS")) {
        path = ::strdup(named);
        ::unsetenv("HALTERBY_LOOP_TURNS");
    }
}

Shared* shared() {
    static Shared* const mapped = []() -> Shared* {
        if (path == nullptr) return nullptr;
        const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 || ::ftruncate(fd, sizeof(Shared)) != 0) return nullptr;
        void* at = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        return at == MAP_FAILED ? nullptr : static_cast<Shared*>(at);
    }();
    return mapped;
}

std::uint64_t nowNs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return std::uint64_t(t.tv_sec) * 1000000000U + std::uint64_t(t.tv_nsec);
}

bool isMainThread() {
    return ::syscall(SYS_gettid) == ::getpid();
}

/// True when `caller` lies in GLib or Qt Core, whose event loops wait there; answers are kept
/// by address, as only a handful of places ever call.
bool isEventLoop(void* caller) {
    struct Known {
        void* at;
        bool isLoop;
    };
    static Known known[32];
    static int count = 0;
    for (int i = 0; i < count; ++i) {
        if (known[i].at == caller) return known[i].isLoop;
    }
    Dl_info info{};
    const char* file = ::dladdr(caller, &info) != 0 && info.dli_fname != nullptr ? info.dli_fname : "";
    const bool isLoop =
        std::strstr(file, "libglib-2.0") != nullptr || std::strstr(file, "libQt6Core") != nullptr;
    if (count < 32) known[count++] = {caller, isLoop};
    return isLoop;
}

/// Ends the turn under way as the main thread starts to wait.
void waitBegins() {
    Shared* s = shared();
    if (s == nullptr) return;
    const std::uint64_t since = s->busySinceNs.exchange(0, std::memory_order_relaxed);
    if (since == 0) return;
    const std::uint64_t length = nowNs() - since;
    std::uint64_t longest = s->longestNs.load(std::memory_order_relaxed);
    while (length > longest && !s->longestNs.compare_exchange_weak(longest, length)) {
    }
    s->turns.fetch_add(1, std::memory_order_relaxed);
    for (int i = 0; i < 3; ++i) {
        if (length >= (10'000'000U << i)) s->longTurns[i].fetch_add(1, std::memory_order_relaxed);
    }
}

/// Starts the next turn as the main thread stops waiting.
void waitEnds() {
    if (Shared* s = shared()) s->busySinceNs.store(nowNs(), std::memory_order_relaxed);
}

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int poll(struct pollfd* fds, nfds_t count, int timeout) {
    static const auto real = next<decltype(&poll)>("poll");
    // A look that cannot block still hears what came in: the loop then dispatches it.
    if (!isMainThread() || !isEventLoop(__builtin_return_address(0))) return real(fds, count, timeout);
    waitBegins();
    const int result = real(fds, count, timeout);
    waitEnds();
    return result;
}

int ppoll(struct pollfd* fds, nfds_t count, const struct timespec* timeout, const sigset_t* mask) {
    static const auto real = next<decltype(&ppoll)>("ppoll");
    if (!isMainThread() || !isEventLoop(__builtin_return_address(0))) return real(fds, count, timeout, mask);
    waitBegins();
    const int result = real(fds, count, timeout, mask);
    waitEnds();
    return result;
}

}  // extern "C"
