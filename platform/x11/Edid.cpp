#include "platform/x11/Edid.h"

#include <algorithm>
#include <array>
#include <numeric>

#include <QByteArray>
#include <QUuid>

namespace halterby::x11 {

namespace {

constexpr std::size_t kBlockSize = 128;
constexpr std::array<std::uint8_t, 8> kHeader{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr std::array<std::size_t, 4> kDescriptorOffsets{54, 72, 90, 108};
constexpr std::uint8_t kSerialTag = 0xFF;
constexpr std::uint8_t kNameTag = 0xFC;

// The names this program derives display UUIDs in; fixed forever, or saved targets lose
// their display.
const QUuid kDisplayNamespace{"c0134efb-770d-4b5f-9eab-9e705614fd56"};

// A descriptor text: up to 13 bytes, ended by a line feed, padded with spaces.
std::string descriptorText(std::span<const std::uint8_t> text) {
    std::string out;
    for (const std::uint8_t byte : text) {
        if (byte == '\n') break;
        if (byte >= 0x20 && byte < 0x7F) out.push_back(static_cast<char>(byte));
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace

std::optional<EdidIdentity> parseEdid(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kBlockSize) return std::nullopt;
    const auto block = bytes.first(kBlockSize);
    if (!std::equal(kHeader.begin(), kHeader.end(), block.begin())) return std::nullopt;
    if (std::accumulate(block.begin(), block.end(), 0U) % 256 != 0) return std::nullopt;

    EdidIdentity identity;
    // Three letters of five bits each, 1 = 'A', big-endian.
    const unsigned vendor = (unsigned{block[8]} << 8) | block[9];
    for (const int shift : {10, 5, 0}) {
        const unsigned letter = (vendor >> shift) & 0x1F;
        if (letter >= 1 && letter <= 26) identity.manufacturer.push_back(static_cast<char>('A' + letter - 1));
    }
    identity.product = static_cast<std::uint16_t>(block[10] | (block[11] << 8));
    identity.serial = std::uint32_t{block[12]} | (std::uint32_t{block[13]} << 8) |
                      (std::uint32_t{block[14]} << 16) | (std::uint32_t{block[15]} << 24);
    for (const std::size_t offset : kDescriptorOffsets) {
        const auto descriptor = block.subspan(offset, 18);
        // Display descriptors start with a zero pixel clock; byte 3 names their kind.
        if (descriptor[0] != 0 || descriptor[1] != 0 || descriptor[2] != 0) continue;
        if (descriptor[3] == kNameTag && identity.monitorName.empty()) {
            identity.monitorName = descriptorText(descriptor.subspan(5));
        } else if (descriptor[3] == kSerialTag && identity.serialText.empty()) {
            identity.serialText = descriptorText(descriptor.subspan(5));
        }
    }
    return identity;
}

DisplayUuid displayUuidFromEdid(const EdidIdentity& identity) {
    // Descriptor texts hold printable characters only, so the line feeds keep fields apart.
    const std::string name = identity.manufacturer + '\n' + std::to_string(identity.product) + '\n' +
                             std::to_string(identity.serial) + '\n' + identity.serialText + '\n' +
                             identity.monitorName;
    const QByteArray bytes =
        QUuid::createUuidV5(kDisplayNamespace, QByteArray(name.data(), static_cast<qsizetype>(name.size())))
            .toRfc4122();
    DisplayUuid uuid{};
    std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                std::min<std::size_t>(uuid.size(), static_cast<std::size_t>(bytes.size())), uuid.begin());
    return uuid;
}

}  // namespace halterby::x11
