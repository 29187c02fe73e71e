/*
 * Talks to sway over two Unix sockets, one for requests and their replies and one for events, so
 * events do not mix with the replies to requests. request() and runCommand() send a message and
 * block until the answer or the deadline. subscribe() does the same on the event socket, then lets
 * a Qt notifier drive readEvents(), which passes decoded events to the handlers. Stream failures
 * end in lose(), after which requests return at once and events are no longer read.
 */
#include "platform/sway/SwayConnection.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fcntl.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <QSocketNotifier>

namespace halterby::sway {

namespace {

// member() returns a reference to this value when there is nothing to find, so it has to outlive
// every lookup.
const nlohmann::json kNull;

int connectTo(const std::string& path) {
    sockaddr_un address{};
    // The path must fit together with its terminating zero. On Linux sun_path holds 108 bytes, so
    // a path of 107 passes and one of 108 is turned down.
    if (path.size() >= sizeof address.sun_path) return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

using Clock = std::chrono::steady_clock;

// Gives 0 once the deadline has passed, because poll takes a negative timeout as a wait without
// end.
int millisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

/// Writes everything by the deadline; false when the peer is gone or too slow.
bool writeAll(int fd, std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a closed peer show up as EPIPE instead of a signal that would end the
        // process. MSG_DONTWAIT makes a full buffer return at once, so the waiting is done in
        // poll, under the deadline.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, millisecondsLeft(deadline)) <= 0) return false;
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace

// The value must be stored as an integer: 3 is returned, while 3.0 and "3" give nullopt.
std::optional<std::int64_t> intField(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json& value = member(object, key);
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

std::optional<std::string> stringField(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json& value = member(object, key);
    if (value.is_string()) return value.get<std::string>();
    return std::nullopt;
}

std::optional<bool> boolField(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json& value = member(object, key);
    if (value.is_boolean()) return value.get<bool>();
    return std::nullopt;
}

// Accepts a value of any kind and gives null for a non-object or a missing key, so the field
// readers need no checks of their own. The reference may point into the object and is valid only
// as long as that is.
const nlohmann::json& member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return kNull;
    const auto it = object.find(key);
    return it != object.end() ? *it : kNull;
}

std::optional<std::string> SwayConnection::socketFromEnvironment() {
    const char* value = std::getenv("SWAYSOCK");
    // A variable that is set but empty counts as unset.
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

std::unique_ptr<SwayConnection> SwayConnection::open(const std::string& path, const LogChannel& log,
                                                     std::chrono::milliseconds replyDeadline) {
    const int requestFd = connectTo(path);
    const int eventFd = requestFd >= 0 ? connectTo(path) : -1;
    if (requestFd < 0 || eventFd < 0) {
        log.error("Cannot connect to sway at %{public}s: %{public}s",
                  {std::string_view(path), std::string_view(std::strerror(errno))});
        // The second connection is tried only after the first succeeds, so the request socket is
        // the one descriptor that can be left open here.
        if (requestFd >= 0) ::close(requestFd);
        return nullptr;
    }
    return std::unique_ptr<SwayConnection>(new SwayConnection(requestFd, eventFd, path, log, replyDeadline));
}

// Takes ownership of both descriptors, which the destructor closes. The path given here serves
// only as a label in log messages.
std::unique_ptr<SwayConnection> SwayConnection::adopt(int requestFd, int eventFd, const LogChannel& log,
                                                      std::chrono::milliseconds replyDeadline) {
    return std::unique_ptr<SwayConnection>(
        new SwayConnection(requestFd, eventFd, "(adopted)", log, replyDeadline));
}

SwayConnection::SwayConnection(int requestFd, int eventFd, std::string path, const LogChannel& log,
                               std::chrono::milliseconds replyDeadline)
    : requestFd_(requestFd),
      eventFd_(eventFd),
      path_(std::move(path)),
      log_(log),
      replyDeadline_(replyDeadline) {}

SwayConnection::~SwayConnection() {
    // The notifier goes first, so that it does not watch a descriptor that is already closed.
    notifier_.reset();
    if (requestFd_ >= 0) ::close(requestFd_);
    if (eventFd_ >= 0) ::close(eventFd_);
}

void SwayConnection::lose(std::string_view why) {
    if (lost_) return;
    // Set before the callback runs, so the loss is reported once and a request made from the
    // callback returns without touching the socket.
    lost_ = true;
    // Disabled rather than destroyed, because this can run inside the notifier's own signal. A
    // socket at its end stays readable and would otherwise keep firing.
    if (notifier_) notifier_->setEnabled(false);
    log_.error("Lost the connection to sway at %{public}s: %{public}s", {std::string_view(path_), why});
    if (onConnectionLost) onConnectionLost();
}

std::optional<IpcFrame> SwayConnection::exchange(int fd, IpcFrameDecoder& decoder, MessageType type,
                                                 std::string_view payload) {
    if (lost_) return std::nullopt;
    // One deadline covers both sending and waiting for the reply. It is a fixed point in time, so
    // retries after an interruption do not extend it.
    const auto deadline = Clock::now() + replyDeadline_;
    if (!writeAll(fd, encodeIpcMessage(type, payload), deadline)) {
        lose(errno == EPIPE || errno == ECONNRESET ? "it closed the connection"
                                                   : "it stopped taking messages");
        return std::nullopt;
    }
    char buffer[65536];
    for (;;) {
        // The decoder is asked before the socket, since the bytes read so far may already hold a
        // whole frame. Otherwise the loop reads more and asks again.
        if (auto frame = decoder.next()) {
            if (frame->type == static_cast<std::uint32_t>(type)) return frame;
            // The request socket subscribes to nothing, so anything else is a broken stream.
            lose("a reply of another type than the request's");
            return std::nullopt;
        }
        if (decoder.isBroken()) {
            lose(*decoder.error());
            return std::nullopt;
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, millisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            lose("no reply in time");
            return std::nullopt;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        // poll can report a socket as ready when recv finds nothing to read, so this goes back to
        // waiting instead of counting as a loss.
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) {
            lose(n == 0 ? "it closed the connection" : std::strerror(errno));
            return std::nullopt;
        }
        decoder.feed({buffer, static_cast<std::size_t>(n)});
    }
}

std::optional<nlohmann::json> SwayConnection::request(MessageType type, std::string_view payload) {
    const auto frame = exchange(requestFd_, requestDecoder_, type, payload);
    if (!frame) return std::nullopt;
    // The last argument turns parse exceptions off, and bad text gives a discarded value instead.
    // The connection is kept in that case, because the frame itself was complete.
    nlohmann::json reply = nlohmann::json::parse(frame->payload, nullptr, false);
    if (reply.is_discarded()) {
        log_.error("sway answered message %d with something that is not JSON (%d bytes)",
                   {std::int64_t{static_cast<std::uint32_t>(type)},
                    static_cast<std::int64_t>(frame->payload.size())});
        return std::nullopt;
    }
    return reply;
}

bool SwayConnection::runCommand(std::string_view commands) {
    const auto reply = request(MessageType::runCommand, commands);
    if (!reply) return false;
    if (!reply->is_array() || reply->empty()) {
        log_.error("sway gave no result for the command %{public}s", {commands});
        return false;
    }
    // One text can hold several commands, each with its own result. For a success followed by a
    // failure, the failure is logged and the answer is false, although the first command was
    // carried out.
    bool allDone = true;
    for (const auto& result : *reply) {
        if (boolField(result, "success").value_or(false)) continue;
        allDone = false;
        const std::string why = stringField(result, "error").value_or("no reason given");
        log_.error("sway refused the command %{public}s: %{public}s", {commands, std::string_view(why)});
    }
    return allDone;
}

// Add the handlers before calling this: events that arrived with the reply are dispatched before
// it returns, and those without a handler are dropped.
bool SwayConnection::subscribe(const std::vector<std::string>& events) {
    const auto frame =
        exchange(eventFd_, eventDecoder_, MessageType::subscribe, nlohmann::json(events).dump());
    if (!frame) return false;
    const nlohmann::json reply = nlohmann::json::parse(frame->payload, nullptr, false);
    // A reply that is not JSON is no object either, so the lookup finds null and it counts as a
    // refusal.
    if (!boolField(reply, "success").value_or(false)) {
        log_.error("sway refused the event subscription");
        return false;
    }
    const int flags = ::fcntl(eventFd_, F_GETFL);
    if (flags >= 0) ::fcntl(eventFd_, F_SETFL, flags | O_NONBLOCK);
    notifier_ = std::make_unique<QSocketNotifier>(static_cast<qintptr>(eventFd_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, &context_, [this] { readEvents(); });
    // Events that came with the reply are already in the decoder; the socket will not tell of them.
    readEvents();
    // The read just above may have found the stream ended or broken.
    return !lost_;
}

void SwayConnection::addEventHandler(EventHandler handler) {
    handlers_.push_back(std::move(handler));
}

void SwayConnection::readEvents() {
    if (lost_) return;
    char buffer[65536];
    // Empties the socket into the decoder until recv would block, and only then hands out events.
    for (;;) {
        const ssize_t n = ::recv(eventFd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            eventDecoder_.feed({buffer, static_cast<std::size_t>(n)});
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // Hand out what arrived before the end, then report the end.
        const std::string why = n == 0 ? "it closed the connection" : std::strerror(errno);
        dispatchEvents();
        lose(why);
        return;
    }
    dispatchEvents();
}

void SwayConnection::dispatchEvents() {
    while (auto frame = eventDecoder_.next()) {
        const nlohmann::json payload = nlohmann::json::parse(frame->payload, nullptr, false);
        if (payload.is_discarded()) {
            log_.error("sway sent an event (type %d) that is not JSON; ignored", {std::int64_t{frame->type}});
            continue;
        }
        for (const auto& handler : handlers_) handler(frame->type, payload);
        // A handler can lose the connection, for instance through a request that gets no reply in
        // time. The other handlers still see this event, but the frames after it are dropped.
        if (lost_) return;
    }
    // Running out of frames can mean that more bytes are needed or that the stream is broken, and
    // only the second ends the connection.
    if (eventDecoder_.isBroken()) lose(*eventDecoder_.error());
}

}  // namespace halterby::sway
