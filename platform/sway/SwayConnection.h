#pragma once

// A connection to sway's IPC socket, driven by Qt's event loop. Two sockets: requests wait for
// their reply (sway answers within a millisecond; a reply that takes longer than the deadline
// counts as sway gone), and events arrive on a socket of their own that a QSocketNotifier
// watches and that is never waited on. A broken reply is logged and answered as nothing; sway
// gone is reported once through onConnectionLost and every later request is a no-op.
// Needs a QCoreApplication on the thread that opens it for the events.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <QObject>

#include "platform/common/Log.h"
#include "platform/sway/SwayIpc.h"

class QSocketNotifier;

namespace halterby::sway {

class SwayConnection {
public:
    using EventHandler = std::function<void(std::uint32_t type, const nlohmann::json& payload)>;
    static constexpr std::chrono::milliseconds defaultReplyDeadline{2000};

    /// The socket sway names in SWAYSOCK; nullopt when unset or empty.
    [[nodiscard]] static std::optional<std::string> socketFromEnvironment();
    /// Connects twice to the socket at `path`; nullptr (with a log line) when nothing answers.
    [[nodiscard]] static std::unique_ptr<SwayConnection> open(
        const std::string& path, const LogChannel& log,
        std::chrono::milliseconds replyDeadline = defaultReplyDeadline);
    /// Over sockets already connected (both are owned from now on); for tests.
    [[nodiscard]] static std::unique_ptr<SwayConnection> adopt(
        int requestFd, int eventFd, const LogChannel& log,
        std::chrono::milliseconds replyDeadline = defaultReplyDeadline);
    SwayConnection(const SwayConnection&) = delete;
    SwayConnection& operator=(const SwayConnection&) = delete;
    ~SwayConnection();

    /// Sends one message and waits for its reply; nullopt when the reply is not JSON or sway
    /// is gone (both logged).
    [[nodiscard]] std::optional<nlohmann::json> request(MessageType type, std::string_view payload = {});
    /// Runs sway commands; true when sway reports every one done. A refusal is logged with
    /// sway's own words.
    bool runCommand(std::string_view commands);
    /// Subscribes the event socket to the named events (e.g. "window") and starts watching it.
    bool subscribe(const std::vector<std::string>& events);
    /// Called for every event, in order, on the main thread; stays until the connection goes.
    void addEventHandler(EventHandler handler);
    /// Reads what the event socket holds and hands the events out; runs by itself when the
    /// socket is readable.
    void readEvents();

    /// Called once when sway goes away or breaks the protocol.
    std::function<void()> onConnectionLost;
    [[nodiscard]] bool isLost() const { return lost_; }
    /// True while events arrive: subscribed, and not lost since.
    [[nodiscard]] bool hasEvents() const { return notifier_ != nullptr && !lost_; }
    [[nodiscard]] const std::string& socketPath() const { return path_; }

private:
    SwayConnection(int requestFd, int eventFd, std::string path, const LogChannel& log,
                   std::chrono::milliseconds replyDeadline);
    std::optional<IpcFrame> exchange(int fd, IpcFrameDecoder& decoder, MessageType type,
                                     std::string_view payload);
    void dispatchEvents();
    void lose(std::string_view why);

    int requestFd_;
    int eventFd_;
    std::string path_;
    LogChannel log_;
    std::chrono::milliseconds replyDeadline_;
    IpcFrameDecoder requestDecoder_;
    IpcFrameDecoder eventDecoder_;
    std::vector<EventHandler> handlers_;
    bool lost_ = false;
    QObject context_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

/// A field of a JSON object read without trusting its type: nullopt when it is missing or of
/// another type. sway's replies are outside input and never throw here.
[[nodiscard]] std::optional<std::int64_t> intField(const nlohmann::json& object, std::string_view key);
[[nodiscard]] std::optional<std::string> stringField(const nlohmann::json& object, std::string_view key);
[[nodiscard]] std::optional<bool> boolField(const nlohmann::json& object, std::string_view key);
/// The member, or a null value when `object` is no object or lacks it.
[[nodiscard]] const nlohmann::json& member(const nlohmann::json& object, std::string_view key);

}  // namespace halterby::sway
