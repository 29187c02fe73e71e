/*
 * Turns a monitor's raw EDID bytes into identifying fields, and those fields into a repeatable
 * UUID. parseEdid checks length, header and checksum before it reads a field, then takes the
 * fixed-position numbers and searches the four descriptors for texts. displayUuidFromEdid joins
 * the fields into one string, hashes it after a fixed namespace with sha1, and stamps the version
 * and variant bits on the result. Nothing is kept between calls, so equal fields give equal UUIDs.
 */
#include "platform/common/Edid.h"

#include <algorithm>
#include <array>
#include <bit>
#include <numeric>
#include <vector>

namespace halterby {

namespace {

constexpr std::size_t kBlockSize = 128;
constexpr std::array<std::uint8_t, 8> kHeader{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
// Each descriptor is 18 bytes long, so the last one ends at byte 125, just before the block's last
// two bytes.
constexpr std::array<std::size_t, 4> kDescriptorOffsets{54, 72, 90, 108};
constexpr std::uint8_t kSerialTag = 0xFF;
constexpr std::uint8_t kNameTag = 0xFC;

// The names this program derives display UUIDs in (c0134efb-770d-4b5f-9eab-9e705614fd56);
// fixed forever, or saved targets lose their display.
constexpr std::array<std::uint8_t, 16> kDisplayNamespace{0xc0, 0x13, 0x4e, 0xfb, 0x77, 0x0d, 0x4b, 0x5f,
                                                         0x9e, 0xab, 0x9e, 0x70, 0x56, 0x14, 0xfd, 0x56};

// SHA-1 (FIPS 180-4), which name-based UUIDs of version 5 are made of; never used for security.
std::array<std::uint8_t, 20> sha1(std::span<const std::uint8_t> message) {
    std::array<std::uint32_t, 5> h{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::vector<std::uint8_t> padded(message.begin(), message.end());
    // Padding fills the last 64-byte chunk: a 0x80 byte, zeros up to 56 modulo 64, then the 8-byte
    // length. A 60-byte message grows to 61, then 120, then 128 bytes, which makes two chunks.
    padded.push_back(0x80);
    while (padded.size() % 64 != 56) padded.push_back(0);
    // The length is that of the message before padding, in bits, and is appended most significant
    // byte first.
    const std::uint64_t bits = std::uint64_t{message.size()} * 8;
    for (int shift = 56; shift >= 0; shift -= 8) padded.push_back(static_cast<std::uint8_t>(bits >> shift));
    for (std::size_t chunk = 0; chunk < padded.size(); chunk += 64) {
        std::array<std::uint32_t, 80> w{};
        for (std::size_t i = 0; i < 16; ++i)
            w[i] = (std::uint32_t{padded[chunk + 4 * i]} << 24) |
                   (std::uint32_t{padded[chunk + 4 * i + 1]} << 16) |
                   (std::uint32_t{padded[chunk + 4 * i + 2]} << 8) | std::uint32_t{padded[chunk + 4 * i + 3]};
        for (std::size_t i = 16; i < 80; ++i)
            w[i] = std::rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        // These are copies, not references: h must keep the state from before this chunk, because
        // the rounds' result is added to it below.
        auto [a, b, c, d, e] = h;
        for (std::size_t i = 0; i < 80; ++i) {
            std::uint32_t f = 0;
            std::uint32_t k = 0;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            // Computed before the registers shift down, since it needs the old values of all five.
            const std::uint32_t next = std::rotl(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = std::rotl(b, 30);
            b = a;
            a = next;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
    // Words are written out big-endian: byte 5 comes from h[1] shifted right by 16.
    std::array<std::uint8_t, 20> digest{};
    for (std::size_t i = 0; i < digest.size(); ++i)
        digest[i] = static_cast<std::uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
    return digest;
}

// A descriptor text: up to 13 bytes, ended by a line feed, padded with spaces.
std::string descriptorText(std::span<const std::uint8_t> text) {
    std::string out;
    for (const std::uint8_t byte : text) {
        if (byte == '\n') break;
        // Bytes outside 0x20 to 0x7E are dropped without ending the text.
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
    // All 128 bytes, the checksum byte included, must sum to a multiple of 256. The 0U start makes
    // the sum an unsigned int, which holds the largest possible total, 32640.
    if (std::accumulate(block.begin(), block.end(), 0U) % 256 != 0) return std::nullopt;

    EdidIdentity identity;
    // Three letters of five bits each, 1 = 'A', big-endian.
    const unsigned vendor = (unsigned{block[8]} << 8) | block[9];
    // The bytes 0x10 0xAC give 4, 5 and 12, hence "DEL". Values 0 and 27 to 31 stand for no letter
    // and are skipped, so the result can be shorter than three characters.
    for (const int shift : {10, 5, 0}) {
        const unsigned letter = (vendor >> shift) & 0x1F;
        if (letter >= 1 && letter <= 26) identity.manufacturer.push_back(static_cast<char>('A' + letter - 1));
    }
    // Unlike the vendor, product and serial are little-endian: 0x34 0x12 reads as 0x1234.
    identity.product = static_cast<std::uint16_t>(block[10] | (block[11] << 8));
    identity.serial = std::uint32_t{block[12]} | (std::uint32_t{block[13]} << 8) |
                      (std::uint32_t{block[14]} << 16) | (std::uint32_t{block[15]} << 24);
    for (const std::size_t offset : kDescriptorOffsets) {
        const auto descriptor = block.subspan(offset, 18);
        // Display descriptors start with a zero pixel clock; byte 3 names their kind.
        if (descriptor[0] != 0 || descriptor[1] != 0 || descriptor[2] != 0) continue;
        // The first text that is not empty wins; a blank descriptor leaves room for a later one.
        // The text starts at byte 5, which leaves 13 bytes.
        if (descriptor[3] == kNameTag && identity.monitorName.empty()) {
            identity.monitorName = descriptorText(descriptor.subspan(5));
        } else if (descriptor[3] == kSerialTag && identity.serialText.empty()) {
            identity.serialText = descriptorText(descriptor.subspan(5));
        }
    }
    return identity;
}

// The order, separators and number format of the joined fields are part of the identity: changing
// any of them gives every monitor a new UUID. Missing texts still keep their line feed, as in
// "DEL\n4660\n0\n\nABC" for a monitor without a serial text.
DisplayUuid displayUuidFromEdid(const EdidIdentity& identity) {
    // Descriptor texts hold printable characters only, so the line feeds keep fields apart.
    const std::string name = identity.manufacturer + '\n' + std::to_string(identity.product) + '\n' +
                             std::to_string(identity.serial) + '\n' + identity.serialText + '\n' +
                             identity.monitorName;
    std::vector<std::uint8_t> hashed;
    hashed.reserve(kDisplayNamespace.size() + name.size());
    for (const std::uint8_t byte : kDisplayNamespace) hashed.push_back(byte);
    for (const char c : name) hashed.push_back(static_cast<std::uint8_t>(c));
    const auto digest = sha1(hashed);
    DisplayUuid uuid{};
    std::copy_n(digest.begin(), uuid.size(), uuid.begin());
    // Only the high four bits are replaced, so 0xA7 becomes 0x57; the variant below replaces the
    // top two bits, so 0xC3 becomes 0x83.
    uuid[6] = static_cast<std::uint8_t>((uuid[6] & 0x0F) | 0x50);  // version 5
    uuid[8] = static_cast<std::uint8_t>((uuid[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return uuid;
}

}  // namespace halterby
