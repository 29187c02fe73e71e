/*
 * Compares, searches, hashes, repairs and upper-cases UTF-8 text. sameText, containsText and
 * hashText all work on the form nfc returns, so texts that compare equal also hash equal; pure
 * ASCII skips ICU, since normalizing would leave it as it is. nfc hands its input back unchanged
 * when it cannot normalize it. displayText runs validUtf8 first, so its decoding loop meets only
 * well-formed sequences.
 */
#include "platform/common/UnicodeText.h"

#include <algorithm>
#include <functional>

#include <unicode/bytestream.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace halterby {

namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The length is narrowed to ICU's 32-bit index, so nfc tests the size before it calls this.
// U8_NEXT moves i past each sequence and sets c negative for an ill-formed one.
bool isUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

// Length of the valid UTF-8 sequence at the start of `text`, 0 when it is not one.
std::size_t validSequenceLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Reads the first byte unchecked, so the text must not be empty; validUtf8's loop condition
    // sees to that.
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // These bounds apply to the second byte only; four lead bytes narrow them. ED A0 80 would
    // spell the surrogate U+D800, but A0 is above 9F, so the result is 0.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
    } else {
        // Stray continuation bytes, the overlong leads C0 and C1, and F5 upwards end here.
        return 0;
    }
    if (text.size() < length) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
}

// ICU owns the shared instance, so callers must not delete it.
const icu::Normalizer2* nfcNormalizer() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    return U_SUCCESS(status) ? normalizer : nullptr;
}

}  // namespace

std::string nfc(std::string_view text) {
    // Most texts are ASCII or already composed; only the rest pay for normalizing.
    if (isAscii(text) || text.size() > static_cast<std::size_t>(INT32_MAX) || !isUtf8(text)) {
        return std::string(text);
    }
    const icu::Normalizer2* normalizer = nfcNormalizer();
    if (normalizer == nullptr) return std::string(text);
    const icu::StringPiece piece(text.data(), static_cast<std::int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    // "é" as C3 A9 is already composed and is copied as it is; 65 CC 81 goes on and comes out as
    // C3 A9.
    if (normalizer->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return std::string(text);
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<std::int32_t>(text.size()));
    // ICU functions do nothing when handed a failure code, so an error from the check must not
    // carry over.
    status = U_ZERO_ERROR;
    normalizer->normalizeUTF8(0, piece, sink, nullptr, status);
    return U_SUCCESS(status) ? out : std::string(text);
}

bool sameText(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Normalizing leaves ASCII alone, so two ASCII texts that differ in bytes cannot be
    // equivalent.
    if (isAscii(a) && isAscii(b)) return false;
    return nfc(a) == nfc(b);
}

bool containsText(std::string_view text, std::string_view part) {
    if (isAscii(text) && isAscii(part)) return text.find(part) != std::string_view::npos;
    // Composing first means "e" is not found in "e" plus a combining accent, which has become one
    // letter by then.
    return nfc(text).find(nfc(part)) != std::string::npos;
}

std::size_t hashText(std::string_view text) {
    return std::hash<std::string>{}(nfc(text));
}

std::string validUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = validSequenceLength(text);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // Dropping a single byte lets the next one be tried as a start: E2 82 41 becomes two
            // U+FFFD and then "A".
            text.remove_prefix(1);
        } else {
            out.append(text.substr(0, length));
            text.remove_prefix(length);
        }
    }
    return out;
}

std::string upperCased(std::string_view text) {
    // Key names and display IDs are ASCII, whose upper case is the same in every locale; ICU,
    // which the first call would page in, is for the rest.
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        return out;
    }
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) return std::string(text);
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    // The root locale keeps "i" from becoming a dotted capital, as it would under Turkish rules.
    unicode.toUpper(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

std::string displayText(std::string_view text) {
    const std::string valid = validUtf8(text);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(valid.data());
    const auto length = static_cast<std::int32_t>(valid.size());
    std::string out;
    out.reserve(valid.size());
    bool hasRightToLeft = false;
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // Must come before the control test below, which would drop these characters and join the
        // words: "a\nb" becomes "a b".
        if (c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            out += ' ';
            continue;
        }
        // C0, DEL and C1 (U+009B is a terminal's CSI), then LRE RLE PDF LRO RLO and the isolates.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
            (c >= 0x2066 && c <= 0x2069)) {
            continue;
        }
        const auto direction = u_charDirection(c);
        if (direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC) hasRightToLeft = true;
        out.append(valid, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
    // Added after the loop, which drops isolate controls found in the text, so this pair is the
    // only one and nothing inside can close it early.
    if (hasRightToLeft) out = "\u2068" + out + "\u2069";
    return out;
}

}  // namespace halterby
