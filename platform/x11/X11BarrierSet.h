#pragma once

// The four XFixes pointer barriers that hold the pointer inside a rectangle: one infinite line
// on each edge, each permeable only inwards. Barriers cannot be moved, only replaced; when the
// rectangle moves, only the lines that moved are replaced, each new one created before the one
// it replaces is deleted, so no instant passes with an edge unheld. Replacing waits for nothing:
// a creation the server refuses comes back later as an error, which takeError() recognises.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <xcb/xfixes.h>

namespace halterby::x11 {

class X11Connection;

/// One barrier: the line from (x1, y1) to (x2, y2) in root pixels (-1 or the far end leave it
/// unbounded that way), and the directions it lets the pointer through.
struct BarrierLine {
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
    std::uint32_t permeable = 0;
    friend bool operator==(const BarrierLine&, const BarrierLine&) = default;
};

class X11BarrierSet {
public:
    using Lines = std::array<BarrierLine, 4>;

    /// Works on `connection`, which must outlive the set.
    explicit X11BarrierSet(X11Connection& connection) : connection_(connection) {}
    X11BarrierSet(const X11BarrierSet&) = delete;
    X11BarrierSet& operator=(const X11BarrierSet&) = delete;

    /// Puts the barriers on `lines`. With none standing, creates all four and waits for the
    /// server's answer: false (and none standing) when it refused one. With barriers standing,
    /// replaces only the lines that differ, without waiting or flushing (the connection's owner
    /// sends them with its other requests); true.
    bool place(const Lines& lines);
    /// Deletes every standing barrier.
    void remove();
    /// The server took the barriers with the connection: forgets them without a request.
    void forget();
    /// Whether `error` answers one of this set's replacements: then that line may stand
    /// nowhere, and every barrier is deleted (isUp() turns false).
    bool takeError(const xcb_generic_error_t& error);

    [[nodiscard]] bool isUp() const { return isUp_; }
    [[nodiscard]] bool owns(xcb_xfixes_barrier_t barrier) const;
    /// The standing barriers' ids (XCB_NONE where none stands).
    [[nodiscard]] const std::array<xcb_xfixes_barrier_t, 4>& ids() const { return ids_; }

private:
    X11Connection& connection_;
    Lines lines_{};
    std::array<xcb_xfixes_barrier_t, 4> ids_{};
    bool isUp_ = false;
    // Sequence numbers of the replacements whose errors could still come back, oldest first.
    std::vector<unsigned int> inFlight_;
};

}  // namespace halterby::x11
