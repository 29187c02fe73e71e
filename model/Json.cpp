/*
 * Reads typed values out of a JSON object, writes numbers into one, and builds the errors that say
 * where either went wrong. The getters fetch a member through required() or optional(), check its
 * type and only then convert it, so a mismatch surfaces as a JsonError and not as an exception of
 * the JSON library. An error starts with the innermost path; each enclosing level rethrows it
 * through inside(), which puts its own key or index in front.
 */
#include "model/Json.h"

#include <cmath>
#include <limits>

namespace halterby {

namespace {

// Puts a dot before a key but none before an index. For "mode" in element 1 of "profiles", the
// first step gives "[1].mode" and the second "profiles[1].mode". An empty inner path means the
// failure was at the outer place itself.
std::string joined(std::string_view outer, std::string_view inner) {
    if (inner.empty()) return std::string(outer);
    if (inner.front() == '[') return std::string(outer) + std::string(inner);
    return std::string(outer) + "." + std::string(inner);
}

std::string_view typeName(const Json& value) {
    return value.is_number() ? "number" : std::string_view(value.type_name());
}

[[noreturn]] void wrongType(std::string_view key, std::string_view expected, const Json& found) {
    throw JsonError(std::string(key),
                    "expected " + std::string(expected) + ", found " + std::string(typeName(found)));
}

}  // namespace

// The base class is initialised first, so what() copies both strings before the members take them
// by move.
JsonError::JsonError(std::string path, std::string reason)
    : std::runtime_error(path.empty() ? reason : path + ": " + reason),
      path_(std::move(path)),
      reason_(std::move(reason)) {}

JsonError JsonError::inside(std::string_view key) const {
    return {joined(key, path_), reason_};
}

JsonError JsonError::inside(std::size_t index) const {
    return {joined("[" + std::to_string(index) + "]", path_), reason_};
}

// The reader keeps a reference and no copy, so the JSON value must outlive it.
JsonObjectReader::JsonObjectReader(const Json& value) : object_(value) {
    if (!value.is_object()) wrongType({}, "an object", value);
}

// The pointer leads into the object being read, so it lasts only as long as that member does.
const Json* JsonObjectReader::optional(std::string_view key) const {
    const auto found = object_.find(key);
    if (found == object_.end() || found->is_null()) return nullptr;
    return &*found;
}

const Json& JsonObjectReader::required(std::string_view key) const {
    const auto found = object_.find(key);
    if (found == object_.end()) throw JsonError(std::string(key), "missing");
    if (found->is_null()) throw JsonError(std::string(key), "null");
    return *found;
}

double JsonObjectReader::number(std::string_view key) const {
    const Json& value = required(key);
    if (!value.is_number()) wrongType(key, "a number", value);
    const double number = value.get<double>();
    // A JSON value built in memory can hold infinity or NaN even though JSON text has no form for
    // them.
    if (!std::isfinite(number)) throw JsonError(std::string(key), "number out of range");
    return number;
}

bool JsonObjectReader::flag(std::string_view key) const {
    const Json& value = required(key);
    if (!value.is_boolean()) wrongType(key, "true or false", value);
    return value.get<bool>();
}

std::string JsonObjectReader::text(std::string_view key) const {
    const Json& value = required(key);
    if (!value.is_string()) wrongType(key, "a string", value);
    return value.get<std::string>();
}

// Only a missing key or null counts as absent; a value of another type still throws.
std::optional<std::string> JsonObjectReader::optionalText(std::string_view key) const {
    const Json* value = optional(key);
    if (value == nullptr) return std::nullopt;
    if (!value->is_string()) wrongType(key, "a string", *value);
    return value->get<std::string>();
}

// The library stores numbers in three forms, and each is tested apart. A number that does not fit,
// such as 4294967296, -1 or 3.5, falls through to the range error at the end, while a value that
// is no number gets the type error.
std::uint32_t JsonObjectReader::uint32(std::string_view key) const {
    constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
    const Json& value = required(key);
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= kMax) return static_cast<std::uint32_t>(number);
    } else if (value.is_number_integer()) {
        // Only negative numbers land here; the parser stores every non-negative one as unsigned.
    } else if (value.is_number_float()) {
        // 37.0 and 3.7e1 are the whole number 37 as well.
        const double number = value.get<double>();
        // The range is tested before the cast, since converting a double outside the target's
        // range is undefined behaviour.
        if (number >= 0 && number <= kMax && std::trunc(number) == number) {
            return static_cast<std::uint32_t>(number);
        }
    } else {
        wrongType(key, "a whole number", value);
    }
    throw JsonError(std::string(key), "not a whole number from 0 to " + std::to_string(kMax));
}

void JsonObjectWriter::number(std::string_view key, double value) {
    if (!std::isfinite(value)) {
        throw JsonError(std::string(key), "the number " + std::to_string(value) + " has no JSON form");
    }
    // Whole numbers are written without a fraction (2, not 2.0). From 2^53 on the integer form
    // would no longer be exact, so those stay in floating-point form.
    constexpr double kExactLimit = 9007199254740992.0;
    // The magnitude is compared, so large negative numbers stay in floating-point form too, and
    // the cast cannot overflow. 2.0 is stored as 2, 2.5 stays as it is, and -0.0 becomes 0.
    if (std::trunc(value) == value && std::fabs(value) < kExactLimit) {
        object_[std::string(key)] = static_cast<std::int64_t>(value);
    } else {
        object_[std::string(key)] = value;
    }
}

}  // namespace halterby
