#pragma once

// The far end of a SwayConnection over socket pairs: replies are queued before the request
// that reads them (the connection waits for its reply), and what the connection sent is read
// back afterwards.

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/sway/SwayConnection.h"
#include "platform/sway/SwayIpc.h"

namespace halterby::sway::test {

class FakeSway {
public:
    FakeSway() {
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, requests_);
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, events_);
    }
    ~FakeSway() { closeEnds(); }
    FakeSway(const FakeSway&) = delete;
    FakeSway& operator=(const FakeSway&) = delete;

    /// The connection's side; call once.
    std::unique_ptr<SwayConnection> connect(
        const LogChannel& log, std::chrono::milliseconds deadline = std::chrono::milliseconds(500)) {
        return SwayConnection::adopt(requests_[0], events_[0], log, deadline);
    }

    void reply(MessageType type, const nlohmann::json& payload) {
        replyRaw(static_cast<std::uint32_t>(type), payload.dump());
    }
    void replyRaw(std::uint32_t type, std::string_view payload) {
        writeAll(requests_[1], encodeIpcMessage(type, payload));
    }
    void event(std::uint32_t type, const nlohmann::json& payload) {
        writeAll(events_[1], encodeIpcMessage(type, payload.dump()));
    }
    void eventBytes(std::string_view bytes) { writeAll(events_[1], bytes); }

    /// Every request the connection has sent so far, in order.
    std::vector<IpcFrame> sent() { return drain(requests_[1], requestDecoder_); }
    std::vector<IpcFrame> sentOnEvents() { return drain(events_[1], eventDecoder_); }
    /// The commands among `sent()`, each run_command's text.
    std::vector<std::string> commands() {
        std::vector<std::string> out;
        for (const auto& frame : sent()) {
            if (frame.type == static_cast<std::uint32_t>(MessageType::runCommand))
                out.push_back(frame.payload);
        }
        return out;
    }

    /// sway going away.
    void closeEnds() {
        for (int* fd : {&requests_[1], &events_[1]}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
    }

private:
    static void writeAll(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd, bytes.data(), bytes.size());
            if (n <= 0) return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    static std::vector<IpcFrame> drain(int fd, IpcFrameDecoder& decoder) {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) break;
            decoder.feed({buffer, static_cast<std::size_t>(n)});
        }
        std::vector<IpcFrame> frames;
        while (auto frame = decoder.next()) frames.push_back(std::move(*frame));
        return frames;
    }

    int requests_[2] = {-1, -1};
    int events_[2] = {-1, -1};
    IpcFrameDecoder requestDecoder_;
    IpcFrameDecoder eventDecoder_;
};

inline const nlohmann::json kDone = nlohmann::json::parse(R"([{"success": true}])");

}  // namespace halterby::sway::test
