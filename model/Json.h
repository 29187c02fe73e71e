#pragma once

// The stored JSON form of Halterby's records. Each record type has `to_json` and `from_json`
// next to it; reading is strict (a missing key, a null where a value is required, or a value of
// the wrong type fails the whole value) and every failure names the key path where it happened.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace halterby {

using Json = nlohmann::ordered_json;

/// A value that cannot be read from or written as JSON. `path` names where, e.g.
/// "profiles[1].mode" (empty for the top level); what() gives path and reason together.
class JsonError : public std::runtime_error {
public:
    JsonError(std::string path, std::string reason);
    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] const std::string& reason() const { return reason_; }
    /// The same error seen from the object that holds it under `key`.
    [[nodiscard]] JsonError inside(std::string_view key) const;
    /// The same error seen from the array that holds it at `index`.
    [[nodiscard]] JsonError inside(std::size_t index) const;

private:
    std::string path_;
    std::string reason_;
};

/// A decoded or encoded value, or the reason there is none.
template <typename T>
class JsonResult {
public:
    JsonResult(T value) : state_(std::move(value)) {}          // NOLINT: converts like std::optional
    JsonResult(JsonError error) : state_(std::move(error)) {}  // NOLINT
    [[nodiscard]] bool hasValue() const { return state_.index() == 0; }
    explicit operator bool() const { return hasValue(); }
    /// The value; throws the JsonError when there is none.
    [[nodiscard]] const T& value() const {
        if (!hasValue()) throw std::get<1>(state_);
        return std::get<0>(state_);
    }
    [[nodiscard]] const T& operator*() const { return value(); }
    [[nodiscard]] const T* operator->() const { return &value(); }
    /// The reason; only valid when there is no value.
    [[nodiscard]] const JsonError& error() const { return std::get<1>(state_); }

private:
    std::variant<T, JsonError> state_;
};

/// Reads the keys of one JSON object. Every failure throws JsonError naming the key; unknown keys
/// are ignored. "Optional" reads take a missing key and null alike as absent.
class JsonObjectReader {
public:
    /// Throws JsonError when `value` is not an object.
    explicit JsonObjectReader(const Json& value);

    /// Any JSON number form (100, 100.0, 1e2); a number too large for a double fails.
    [[nodiscard]] double number(std::string_view key) const;
    [[nodiscard]] bool flag(std::string_view key) const;
    [[nodiscard]] std::string text(std::string_view key) const;
    [[nodiscard]] std::optional<std::string> optionalText(std::string_view key) const;
    /// A whole number from 0 to 4294967295.
    [[nodiscard]] std::uint32_t uint32(std::string_view key) const;

    template <typename T>
    [[nodiscard]] T value(std::string_view key) const {
        return decodeNested<T>(required(key), key);
    }
    template <typename T>
    [[nodiscard]] std::optional<T> optionalValue(std::string_view key) const {
        const Json* found = optional(key);
        if (found == nullptr) return std::nullopt;
        return decodeNested<T>(*found, key);
    }
    template <typename T>
    [[nodiscard]] std::vector<T> array(std::string_view key) const {
        const Json& list = required(key);
        if (!list.is_array()) throw JsonError(std::string(key), "expected an array");
        std::vector<T> out;
        out.reserve(list.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            try {
                out.push_back(decodeNested<T>(list[i], {}));
            } catch (const JsonError& error) {
                throw error.inside(i).inside(key);
            }
        }
        return out;
    }

    /// The value under `key`; throws JsonError when it is missing or null.
    [[nodiscard]] const Json& required(std::string_view key) const;

private:
    [[nodiscard]] const Json* optional(std::string_view key) const;

    template <typename T>
    static T decodeNested(const Json& json, std::string_view key) {
        try {
            T value{};
            from_json(json, value);
            return value;
        } catch (const JsonError& error) {
            throw key.empty() ? error : error.inside(key);
        }
    }

    const Json& object_;
};

/// Builds one JSON object. A number that is not finite throws JsonError naming its key; a whole
/// number is written without a fraction (2, not 2.0).
class JsonObjectWriter {
public:
    void number(std::string_view key, double value);
    void flag(std::string_view key, bool value) { object_[std::string(key)] = value; }
    void text(std::string_view key, std::string_view value) { object_[std::string(key)] = value; }
    void uint32(std::string_view key, std::uint32_t value) { object_[std::string(key)] = value; }
    /// Omitted when absent.
    void optionalText(std::string_view key, const std::optional<std::string>& value) {
        if (value) text(key, *value);
    }

    template <typename T>
    void value(std::string_view key, const T& value) {
        object_[std::string(key)] = encodeNested(value, key);
    }
    /// Omitted when absent.
    template <typename T>
    void optionalValue(std::string_view key, const std::optional<T>& value) {
        if (value) this->value(key, *value);
    }
    template <typename T>
    void array(std::string_view key, const std::vector<T>& values) {
        Json list = Json::array();
        for (std::size_t i = 0; i < values.size(); ++i) {
            try {
                Json element;
                to_json(element, values[i]);
                list.push_back(std::move(element));
            } catch (const JsonError& error) {
                throw error.inside(i).inside(key);
            }
        }
        object_[std::string(key)] = std::move(list);
    }

    [[nodiscard]] Json take() { return std::move(object_); }

private:
    template <typename T>
    static Json encodeNested(const T& value, std::string_view key) {
        try {
            Json json;
            to_json(json, value);
            return json;
        } catch (const JsonError& error) {
            throw error.inside(key);
        }
    }

    Json object_ = Json::object();
};

/// Parses `bytes` and reads one T from it; never throws for bad input.
template <typename T>
[[nodiscard]] JsonResult<T> decodeJson(std::string_view bytes) {
    // JSON has no raw NUL anywhere, but the parser takes one as the end of the input, so a
    // record followed by a NUL and anything at all would otherwise pass as that record.
    if (bytes.find('\0') != std::string_view::npos) return JsonError({}, "not JSON: holds a NUL byte");
    const Json parsed = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (parsed.is_discarded()) return JsonError({}, "not JSON");
    try {
        T value{};
        from_json(parsed, value);
        return value;
    } catch (const JsonError& error) {
        return error;
    } catch (const nlohmann::json::exception& error) {
        return JsonError({}, error.what());
    }
}

/// The compact JSON text of `value`. Fails only for a number that is not finite. Bytes in texts
/// that are not UTF-8 are written as U+FFFD, so an odd window title cannot stop a save.
template <typename T>
[[nodiscard]] JsonResult<std::string> encodeJson(const T& value) {
    try {
        Json json;
        to_json(json, value);
        return json.dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (const JsonError& error) {
        return error;
    }
}

}  // namespace halterby
