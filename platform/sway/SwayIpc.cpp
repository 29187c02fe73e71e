/*
 * Turns messages into i3-ipc bytes and cuts received bytes back into frames. feed() appends
 * whatever a read returned, and next() is called repeatedly until it gives nothing. Both share a
 * buffer in which start_ marks the first unconsumed byte.
 */
#include "platform/sway/SwayIpc.h"

#include <cstring>

namespace halterby::sway {

std::string encodeIpcMessage(std::uint32_t type, std::string_view payload) {
    const auto length = static_cast<std::uint32_t>(payload.size());
    std::string bytes(kIpcMagic);
    bytes.resize(kIpcHeaderSize);
    std::memcpy(bytes.data() + kIpcMagic.size(), &length, sizeof length);
    std::memcpy(bytes.data() + kIpcMagic.size() + sizeof length, &type, sizeof type);
    bytes.append(payload);
    return bytes;
}

void IpcFrameDecoder::feed(std::span<const char> bytes) {
    if (error_) return;
    // Consumed bytes are dropped only now and then, so a stream of small frames costs no copying.
    if (start_ > 0 && start_ >= buffer_.size() / 2) {
        // At least half the buffer is consumed here, so the erase never moves more bytes than it
        // drops.
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(bytes.data(), bytes.size());
}

std::optional<IpcFrame> IpcFrameDecoder::next() {
    if (error_ || pending() < kIpcHeaderSize) return std::nullopt;
    const char* head = buffer_.data() + start_;
    if (std::string_view(head, kIpcMagic.size()) != kIpcMagic) {
        error_ = "a message without the i3-ipc magic";
        return std::nullopt;
    }
    std::uint32_t length = 0;
    std::uint32_t type = 0;
    std::memcpy(&length, head + kIpcMagic.size(), sizeof length);
    std::memcpy(&type, head + kIpcMagic.size() + sizeof length, sizeof type);
    // Checked before waiting for the payload, so an oversized length fails at once instead of
    // filling the buffer.
    if (length > maxPayload_) {
        error_ = "a message of " + std::to_string(length) + " bytes, more than the " +
                 std::to_string(maxPayload_) + " allowed";
        return std::nullopt;
    }
    // Nothing is consumed yet, so the header is read again next time: a length of 5 waits for 19
    // bytes.
    if (pending() < kIpcHeaderSize + length) return std::nullopt;
    IpcFrame frame{type, std::string(head + kIpcHeaderSize, length)};
    start_ += kIpcHeaderSize + length;
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    return frame;
}

}  // namespace halterby::sway
