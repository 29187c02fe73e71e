#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/Edid.h"
#include "services/DisplayService.h"
#include "tests/support/CaseName.h"

namespace {

using halterby::DisplayService;
using halterby::displayUuidFromEdid;
using halterby::EdidIdentity;
using halterby::parseEdid;
using Bytes = std::vector<std::uint8_t>;

/// An 18-byte display descriptor of `tag` holding `text` as a monitor writes it: ended by a
/// line feed and padded with spaces.
std::array<std::uint8_t, 18> descriptor(std::uint8_t tag, const std::string& text) {
    std::array<std::uint8_t, 18> d{};
    d[3] = tag;
    std::size_t i = 5;
    for (const char c : text) d[i++] = static_cast<std::uint8_t>(c);
    if (i < d.size()) d[i++] = '\n';
    while (i < d.size()) d[i++] = ' ';
    return d;
}

/// A base block for a Dell (DEL) monitor, product 0xA0B1, serial 0x12345678, with a detailed
/// timing first and then the given descriptors; the checksum is made to add up.
Bytes edid(const std::vector<std::array<std::uint8_t, 18>>& descriptors) {
    Bytes b(128, 0);
    const std::uint8_t header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(std::begin(header), std::end(header), b.begin());
    b[8] = 0x10;  // D=4, E=5, L=12 in five bits each
    b[9] = 0xAC;
    b[10] = 0xB1;
    b[11] = 0xA0;
    b[12] = 0x78;
    b[13] = 0x56;
    b[14] = 0x34;
    b[15] = 0x12;
    b[18] = 1;
    b[19] = 4;
    b[54] = 0x02;  // a detailed timing: non-zero pixel clock
    b[55] = 0x3A;
    std::size_t offset = 72;
    for (const auto& d : descriptors) {
        std::copy(d.begin(), d.end(), b.begin() + static_cast<long>(offset));
        offset += 18;
    }
    b[127] = static_cast<std::uint8_t>(256 - std::accumulate(b.begin(), b.end() - 1, 0U) % 256);
    return b;
}

Bytes withByte(Bytes b, std::size_t index, std::uint8_t value) {
    b[index] = value;
    return b;
}

Bytes extended(Bytes b) {
    b.resize(256, 0x5A);
    return b;
}

const Bytes kFull = edid({descriptor(0xFF, "ABC123"), descriptor(0xFC, "DELL U2720Q"), descriptor(0xFD, "")});
const EdidIdentity kFullIdentity{"DEL", 0xA0B1, 0x12345678, "ABC123", "DELL U2720Q"};

struct ParseCase {
    std::string name;
    Bytes bytes;
    std::optional<EdidIdentity> expected;
};

class EdidParsing : public testing::TestWithParam<ParseCase> {};

TEST_P(EdidParsing, ReadsTheIdentifyingFields) {
    EXPECT_EQ(parseEdid(GetParam().bytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EdidParsing,
    testing::Values(ParseCase{"NameAndSerialText", kFull, kFullIdentity},
                    ParseCase{"ExtensionBlocksAreIgnored", extended(kFull), kFullIdentity},
                    ParseCase{"NoTextDescriptors", edid({}), EdidIdentity{"DEL", 0xA0B1, 0x12345678, "", ""}},
                    ParseCase{"FirstNameCounts",
                              edid({descriptor(0xFC, "First"), descriptor(0xFC, "Second")}),
                              EdidIdentity{"DEL", 0xA0B1, 0x12345678, "", "First"}},
                    ParseCase{"UnprintableBytesDropped", edid({descriptor(0xFC, "A\x01 B\x7f\xe9 ")}),
                              EdidIdentity{"DEL", 0xA0B1, 0x12345678, "", "A B"}},
                    ParseCase{"TextWithoutLineFeed", edid({descriptor(0xFC, "ThirteenChars")}),
                              EdidIdentity{"DEL", 0xA0B1, 0x12345678, "", "ThirteenChars"}},
                    ParseCase{"BadHeader", withByte(kFull, 0, 0x01), std::nullopt},
                    ParseCase{"BadChecksum", withByte(kFull, 127, static_cast<std::uint8_t>(kFull[127] + 1)),
                              std::nullopt},
                    ParseCase{"TooShort", Bytes(kFull.begin(), kFull.end() - 1), std::nullopt},
                    ParseCase{"Empty", Bytes{}, std::nullopt}),
    CaseName{});

TEST(EdidUuid, IsAStableNameBasedUuidOfTheIdentity) {
    // Computed independently (Python's uuid.uuid5 over the same namespace and name): a change
    // here would lose every saved display.
    EXPECT_EQ(DisplayService::uuidText(displayUuidFromEdid(kFullIdentity)),
              "00371279-A916-5498-95AB-ACC7E061A8B5");
    EXPECT_EQ(DisplayService::uuidText(displayUuidFromEdid({"DEL", 0xA0B1, 0, "", ""})),
              "368F3A8D-6694-5CCD-AEAF-01E16AF57D1B");
    // The longest fields make a name that fills more than one block of the hash.
    EXPECT_EQ(DisplayService::uuidText(
                  displayUuidFromEdid({"XYZ", 0xFFFF, 0xFFFFFFFF, "SERIAL0123456", "MonitorName13"})),
              "591E7647-3106-55A9-BD4C-EA660E30A69E");

    // Each field tells two monitors apart.
    const auto base = displayUuidFromEdid(kFullIdentity);
    for (const EdidIdentity& other : {EdidIdentity{"DEM", 0xA0B1, 0x12345678, "ABC123", "DELL U2720Q"},
                                      EdidIdentity{"DEL", 0xA0B2, 0x12345678, "ABC123", "DELL U2720Q"},
                                      EdidIdentity{"DEL", 0xA0B1, 0x12345679, "ABC123", "DELL U2720Q"},
                                      EdidIdentity{"DEL", 0xA0B1, 0x12345678, "ABC124", "DELL U2720Q"},
                                      EdidIdentity{"DEL", 0xA0B1, 0x12345678, "ABC123", "DELL U2720"}}) {
        EXPECT_NE(displayUuidFromEdid(other), base) << other.manufacturer << " " << other.serialText;
    }
}

}  // namespace
