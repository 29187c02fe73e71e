/*
 * GoogleTest finds these PrintTo overloads by argument-dependent lookup, which is why they sit in
 * the records' namespace. They all forward to one template, which encodes the value and streams
 * the text.
 */
#pragma once

// Shows records in failure messages as their stored JSON rather than as raw bytes.

#include <ostream>

#include "model/Settings.h"

namespace halterby {

template <typename T>
void printAsJson(const T& value, std::ostream* os) {
    // A failed encoding prints its error in angle brackets, so the assertion message still shows
    // something.
    const auto encoded = encodeJson(value);
    *os << (encoded ? *encoded : std::string("<") + encoded.error().what() + ">");
}

inline void PrintTo(const Settings& value, std::ostream* os) {
    printAsJson(value, os);
}
inline void PrintTo(const Profile& value, std::ostream* os) {
    printAsJson(value, os);
}
inline void PrintTo(const ConfinementTarget& value, std::ostream* os) {
    printAsJson(value, os);
}
inline void PrintTo(const WindowSelection& value, std::ostream* os) {
    printAsJson(value, os);
}
inline void PrintTo(const SavedRect& value, std::ostream* os) {
    printAsJson(value, os);
}
inline void PrintTo(const Hotkey& value, std::ostream* os) {
    printAsJson(value, os);
}

}  // namespace halterby
