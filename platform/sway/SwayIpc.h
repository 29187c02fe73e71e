#pragma once

// The i3-ipc framing sway speaks on $SWAYSOCK: the six bytes "i3-ipc", the payload's length and
// the message type as 32-bit integers in the host's byte order, then the payload (JSON, except
// a command's text). Replies carry the request's type; events set the high bit.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace halterby::sway {

/// Message and reply types; only those Halterby sends.
enum class MessageType : std::uint32_t {
    runCommand = 0,
    subscribe = 2,
    getOutputs = 3,
    getTree = 4,
    getVersion = 7,
    getConfig = 9,
    getInputs = 100,
};

/// Event types as they arrive (the high bit set).
namespace eventtype {
inline constexpr std::uint32_t workspace = 0x80000000;
inline constexpr std::uint32_t output = 0x80000001;
inline constexpr std::uint32_t window = 0x80000003;
inline constexpr std::uint32_t shutdown = 0x80000006;
}  // namespace eventtype

[[nodiscard]] constexpr bool isEvent(std::uint32_t type) {
    return (type & 0x80000000u) != 0;
}

/// One message or reply as framed on the socket.
struct IpcFrame {
    std::uint32_t type = 0;
    std::string payload;
    friend bool operator==(const IpcFrame&, const IpcFrame&) = default;
};

inline constexpr std::string_view kIpcMagic = "i3-ipc";
inline constexpr std::size_t kIpcHeaderSize = 14;

/// The bytes of one message.
[[nodiscard]] std::string encodeIpcMessage(std::uint32_t type, std::string_view payload);
[[nodiscard]] inline std::string encodeIpcMessage(MessageType type, std::string_view payload) {
    return encodeIpcMessage(static_cast<std::uint32_t>(type), payload);
}

/// Cuts a byte stream into frames, however the reads split it. A header without the magic, or
/// a length past `maxPayload`, is a broken stream: the decoder stops for good and says why.
class IpcFrameDecoder {
public:
    /// sway's largest replies (a tree with hundreds of windows) are a few megabytes.
    static constexpr std::uint32_t defaultMaxPayload = 64u << 20;

    explicit IpcFrameDecoder(std::uint32_t maxPayload = defaultMaxPayload) : maxPayload_(maxPayload) {}

    void feed(std::span<const char> bytes);
    /// The next whole frame; nullopt while more bytes are needed or once the stream is broken.
    [[nodiscard]] std::optional<IpcFrame> next();
    [[nodiscard]] bool isBroken() const { return error_.has_value(); }
    [[nodiscard]] const std::optional<std::string>& error() const { return error_; }
    /// Bytes held that do not yet make a frame.
    [[nodiscard]] std::size_t pending() const { return buffer_.size() - start_; }

private:
    std::uint32_t maxPayload_;
    std::string buffer_;
    std::size_t start_ = 0;
    std::optional<std::string> error_;
};

}  // namespace halterby::sway
