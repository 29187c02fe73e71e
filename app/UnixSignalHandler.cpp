/*
 * The handler writes the signal's number as one byte into a socket pair, and a notifier on the
 * other end reads it back on the event loop. The write end is a global, so one object at a time
 * can receive signals.
 */
#include "app/UnixSignalHandler.h"

#include <cerrno>
#include <csignal>
#include <system_error>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace halterby::app {

namespace {

// A signal handler can reach nothing but globals; this is the write end of the socket pair.
volatile std::sig_atomic_t signalWriteFd = -1;

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void forwardSignal(int number) {
    // write() may change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    if (signalWriteFd >= 0) [[maybe_unused]]
        auto ignored = ::write(signalWriteFd, &byte, 1);
    errno = savedErrno;
}

}  // namespace

UnixSignalHandler::UnixSignalHandler(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds_) != 0) {
        throw std::system_error(errno, std::generic_category(), "socketpair");
    }
    // Set before the handlers are installed, so the first signal already has somewhere to go.
    signalWriteFd = fds_[0];
    notifier_ = std::make_unique<QSocketNotifier>(fds_[1], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readSignals(); });

    struct sigaction action {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : kSignals) {
        if (::sigaction(number, &action, nullptr) == -1) {
            throw std::system_error(errno, std::generic_category(), "sigaction");
        }
    }
}

// Takes things down in reverse: no handler may write to, and no notifier watch, a descriptor that
// is already closed.
UnixSignalHandler::~UnixSignalHandler() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int number : kSignals) ::sigaction(number, &action, nullptr);
    signalWriteFd = -1;
    notifier_.reset();
    ::close(fds_[0]);
    ::close(fds_[1]);
}

void UnixSignalHandler::readSignals() {
    unsigned char byte = 0;
    // The socket does not block, so the loop empties it and stops when read() finds nothing; each
    // byte gives one call.
    while (::read(fds_[1], &byte, 1) == 1) {
        if (onSignal_) onSignal_(byte);
    }
}

}  // namespace halterby::app
