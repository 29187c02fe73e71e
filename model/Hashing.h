#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/common/UnicodeText.h"

namespace halterby {

/// Folds `hash` into `seed`, so a record's hash depends on every field and on their order.
inline void mixHash(std::size_t& seed, std::size_t hash) {
    seed ^= hash + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <typename T>
void hashInto(std::size_t& seed, const T& value) {
    mixHash(seed, std::hash<T>{}(value));
}

/// An absent value hashes apart from every present one of the common kinds.
template <typename T>
void hashInto(std::size_t& seed, const std::optional<T>& value) {
    mixHash(seed, value.has_value());
    if (value) hashInto(seed, *value);
}

/// Texts hash alike when they are canonically equivalent, as their equality wants.
inline void hashTextInto(std::size_t& seed, std::string_view text) {
    mixHash(seed, hashText(text));
}

inline void hashTextInto(std::size_t& seed, const std::optional<std::string>& text) {
    mixHash(seed, text.has_value());
    if (text) hashTextInto(seed, std::string_view(*text));
}

inline void hashTextInto(std::size_t& seed, const std::string& text) {
    hashTextInto(seed, std::string_view(text));
}

}  // namespace halterby
