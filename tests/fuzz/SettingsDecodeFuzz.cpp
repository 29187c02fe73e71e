// Feeds arbitrary bytes to the settings decoder. Whatever it accepts must be written again and
// read back as the same record, in the same bytes, or a saved file would drift from load to load.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace halterby;
    const auto decoded = decodeSettings(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!decoded) return 0;
    const auto encoded = encodeSettings(*decoded);
    if (!encoded) __builtin_trap();  // every number that was read is finite
    const auto again = decodeSettings(*encoded);
    if (!again || !(*again == *decoded)) __builtin_trap();
    const auto encodedAgain = encodeSettings(*again);
    if (!encodedAgain || *encodedAgain != *encoded) __builtin_trap();
    return 0;
}
