#pragma once

// Sole ownership of one reference to an object of a C library that counts references itself
// (sd-bus, xkbcommon): the reference is dropped when the handle goes or takes another, so no
// path out of a function can leak it or drop it twice.

#include <utility>

namespace halterby {

/// Holds one reference to a `T`, given up with `unref` (the library's own function).
template <typename T, auto unref>
class UniqueHandle {
public:
    UniqueHandle() = default;
    /// Takes over a reference the caller holds.
    explicit UniqueHandle(T* owned) noexcept : object_(owned) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(std::exchange(other.object_, nullptr));
        return *this;
    }
    ~UniqueHandle() { reset(); }

    [[nodiscard]] T* get() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

    /// Drops the reference held, if any, and takes over `owned`.
    void reset(T* owned = nullptr) noexcept {
        if (object_ != nullptr) unref(object_);
        object_ = owned;
    }
    /// Drops the reference held and gives the place a C function stores its new reference in
    /// (sd_bus_call's reply, sd_bus_add_match's slot).
    [[nodiscard]] T** put() noexcept {
        reset();
        return &object_;
    }

private:
    T* object_ = nullptr;
};

}  // namespace halterby
