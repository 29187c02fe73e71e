#pragma once

// Text as the user reads it: canonically equivalent spellings (a precomposed "é" and "e" with a
// combining accent) are the same text. Texts are UTF-8; bytes that are not UTF-8 are compared
// and searched as they are.

#include <string>
#include <string_view>

namespace halterby {

/// The text in Normalization Form C.
[[nodiscard]] std::string nfc(std::string_view text);

/// True when the two texts are canonically equivalent (case matters).
[[nodiscard]] bool sameText(std::string_view a, std::string_view b);

/// True when `text` contains `part`, comparing canonically equivalent spellings as equal (case
/// matters). Every text contains the empty text.
[[nodiscard]] bool containsText(std::string_view text, std::string_view part);

/// A hash that agrees with sameText.
[[nodiscard]] std::size_t hashText(std::string_view text);

/// `text` with every byte that does not belong to a valid UTF-8 sequence replaced by U+FFFD;
/// valid text comes back unchanged.
[[nodiscard]] std::string validUtf8(std::string_view text);

/// `text` as it may be shown or printed, whoever wrote it (a window title, an application's
/// name): not UTF-8 becomes U+FFFD; tabs and line breaks become spaces; every other control
/// character (C0, DEL, C1) and every bidirectional embedding, override and isolate control is
/// dropped; and text with right-to-left letters is wrapped in an isolate (U+2068 … U+2069), so it
/// cannot reorder what is shown around it. Plain left-to-right text comes back unchanged.
[[nodiscard]] std::string displayText(std::string_view text);

/// The text in upper case, with full case mapping (so "ß" becomes "SS"), independent of locale.
[[nodiscard]] std::string upperCased(std::string_view text);

}  // namespace halterby
