#pragma once

// What a monitor's EDID says about it, and the stable UUID derived from that.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/DisplaySource.h"

namespace halterby {

/// The identifying fields of an EDID base block.
struct EdidIdentity {
    std::string manufacturer;   // three-letter PNP id, e.g. "DEL"
    std::uint16_t product = 0;  // manufacturer's product code
    std::uint32_t serial = 0;   // numeric serial number; 0 when not given
    std::string serialText;     // serial number descriptor; empty when absent
    std::string monitorName;    // monitor name descriptor; empty when absent
    friend bool operator==(const EdidIdentity&, const EdidIdentity&) = default;
};

/// Reads the base block (the first 128 bytes); nullopt when the bytes are too short, the header
/// is wrong or the checksum does not add up. Descriptor texts keep printable ASCII only.
[[nodiscard]] std::optional<EdidIdentity> parseEdid(std::span<const std::uint8_t> bytes);

/// A name-based (version 5) UUID of the manufacturer, product, serials and monitor name, so the
/// same monitor gets the same UUID on every output and after every restart.
[[nodiscard]] DisplayUuid displayUuidFromEdid(const EdidIdentity& identity);

}  // namespace halterby
