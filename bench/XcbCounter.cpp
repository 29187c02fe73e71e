// Counts what a program asks of its X servers, loaded into it with LD_PRELOAD: every request
// sent, every reply waited for and, of those, every wait the reply was not already there for
// (a round trip). The counts go to the file HALTERBY_XCB_COUNTS names, as four 64-bit numbers
// (requests, replies, round trips, checks), which a benchmark reads while the program runs.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace {

struct Counts {
    std::atomic<std::uint64_t> requests;
    std::atomic<std::uint64_t> replies;
    std::atomic<std::uint64_t> roundTrips;
    std::atomic<std::uint64_t> checks;
};

Counts* counts() {
    static Counts* const mapped = []() -> Counts* {
        const char* path = std::getenv("HALTERBY_XCB_COUNTS");
        if (path == nullptr) return nullptr;
        const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 || ::ftruncate(fd, sizeof(Counts)) != 0) return nullptr;
        void* at = ::mmap(nullptr, sizeof(Counts), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        return at == MAP_FAILED ? nullptr : static_cast<Counts*>(at);
    }();
    return mapped;
}

void add(std::atomic<std::uint64_t> Counts::*which) {
    if (Counts* c = counts()) (c->*which).fetch_add(1, std::memory_order_relaxed);
}

// One library call may pass through another of those counted here; only the outer one counts.
thread_local int depth = 0;

struct Outer {
    Outer() { ++depth; }
    ~Outer() { --depth; }
    Outer(const Outer&) = delete;
    Outer& operator=(const Outer&) = delete;
    [[nodiscard]] static bool isOuter() { return depth == 1; }
};

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

using PollForReply = int (*)(xcb_connection_t*, unsigned int, void**, xcb_generic_error_t**);
using PollForReply64 = int (*)(xcb_connection_t*, std::uint64_t, void**, xcb_generic_error_t**);

/// A wait for a reply, counted: with 32- and 64-bit sequence numbers alike.
template <class Wait, class Poll, class Sequence>
void* waitCounted(Wait real, Poll poll, xcb_connection_t* c, Sequence request, xcb_generic_error_t** e) {
    const Outer outer;
    if (!Outer::isOuter()) return real(c, request, e);
    add(&Counts::replies);
    void* reply = nullptr;
    // A reply already read costs no wait; one still on its way is a round trip.
    if (poll(c, request, &reply, e) != 0) return reply;
    add(&Counts::roundTrips);
    return real(c, request, e);
}

}  // namespace

extern "C" {

unsigned int xcb_send_request(xcb_connection_t* c, int flags, struct iovec* vector,
                              const xcb_protocol_request_t* request) {
    static const auto real = next<decltype(&xcb_send_request)>("xcb_send_request");
    const Outer outer;
    if (Outer::isOuter()) add(&Counts::requests);
    return real(c, flags, vector, request);
}

std::uint64_t xcb_send_request64(xcb_connection_t* c, int flags, struct iovec* vector,
                                 const xcb_protocol_request_t* request) {
    static const auto real = next<decltype(&xcb_send_request64)>("xcb_send_request64");
    const Outer outer;
    if (Outer::isOuter()) add(&Counts::requests);
    return real(c, flags, vector, request);
}

unsigned int xcb_send_request_with_fds(xcb_connection_t* c, int flags, struct iovec* vector,
                                       const xcb_protocol_request_t* request, unsigned int num_fds,
                                       int* fds) {
    static const auto real = next<decltype(&xcb_send_request_with_fds)>("xcb_send_request_with_fds");
    const Outer outer;
    if (Outer::isOuter()) add(&Counts::requests);
    return real(c, flags, vector, request, num_fds, fds);
}

std::uint64_t xcb_send_request_with_fds64(xcb_connection_t* c, int flags, struct iovec* vector,
                                          const xcb_protocol_request_t* request, unsigned int num_fds,
                                          int* fds) {
    static const auto real = next<decltype(&xcb_send_request_with_fds64)>("xcb_send_request_with_fds64");
    const Outer outer;
    if (Outer::isOuter()) add(&Counts::requests);
    return real(c, flags, vector, request, num_fds, fds);
}

void* xcb_wait_for_reply(xcb_connection_t* c, unsigned int request, xcb_generic_error_t** e) {
    static const auto real = next<decltype(&xcb_wait_for_reply)>("xcb_wait_for_reply");
    static const auto poll = next<PollForReply>("xcb_poll_for_reply");
    return waitCounted(real, poll, c, request, e);
}

void* xcb_wait_for_reply64(xcb_connection_t* c, std::uint64_t request, xcb_generic_error_t** e) {
    static const auto real = next<decltype(&xcb_wait_for_reply64)>("xcb_wait_for_reply64");
    static const auto poll = next<PollForReply64>("xcb_poll_for_reply64");
    return waitCounted(real, poll, c, request, e);
}

xcb_generic_error_t* xcb_request_check(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    static const auto real = next<decltype(&xcb_request_check)>("xcb_request_check");
    static const auto poll = next<PollForReply>("xcb_poll_for_reply");
    const Outer outer;
    if (!Outer::isOuter()) return real(c, cookie);
    add(&Counts::checks);
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    // Known to have ended (a later reply or event came): no wait.
    if (poll(c, cookie.sequence, &reply, &error) != 0) {
        std::free(reply);
        return error;
    }
    add(&Counts::roundTrips);
    return real(c, cookie);
}

}  // extern "C"
