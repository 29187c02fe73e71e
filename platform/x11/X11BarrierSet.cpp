/*
 * Creates, replaces and deletes the four barriers over one connection. The first placement is
 * checked and holds completely or not at all; later ones are unchecked, and their sequence numbers
 * stay in inFlight_ so that takeError can match a late refusal and take the whole set down. The
 * arrays lines_ and ids_ share their indexes, so a line that differs tells which id to replace.
 */
#include "platform/x11/X11BarrierSet.h"

#include <algorithm>

#include "platform/x11/X11Connection.h"

namespace halterby::x11 {

namespace {

// The server answers within a loop turn or two; the errors of replacements this far back have
// long come in or never will.
constexpr std::size_t kMostInFlight = 64;

xcb_void_cookie_t create(xcb_connection_t* c, xcb_window_t root, xcb_xfixes_barrier_t id,
                         const BarrierLine& l, bool checked) {
    // The request carries 16-bit coordinates, so -1 goes out as 65535.
    const auto x1 = static_cast<std::uint16_t>(l.x1);
    const auto y1 = static_cast<std::uint16_t>(l.y1);
    const auto x2 = static_cast<std::uint16_t>(l.x2);
    const auto y2 = static_cast<std::uint16_t>(l.y2);
    return checked ? xcb_xfixes_create_pointer_barrier_checked(c, id, root, x1, y1, x2, y2, l.permeable, 0,
                                                               nullptr)
                   : xcb_xfixes_create_pointer_barrier(c, id, root, x1, y1, x2, y2, l.permeable, 0, nullptr);
}

}  // namespace

bool X11BarrierSet::place(const Lines& lines) {
    xcb_connection_t* c = connection_.get();
    if (!isUp_) {
        std::array<xcb_void_cookie_t, 4> cookies{};
        // All four requests are queued before the first check waits for an answer.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            ids_[i] = xcb_generate_id(c);
            cookies[i] = create(c, connection_.root(), ids_[i], lines[i], true);
        }
        std::array<bool, 4> placed{};
        // Each cookie is checked even after a refusal, because the cleanup must know which
        // barriers exist.
        for (std::size_t i = 0; i < cookies.size(); ++i)
            placed[i] = connection_.check(cookies[i], "XFixesCreatePointerBarrier");
        if (!std::all_of(placed.begin(), placed.end(), [](bool p) { return p; })) {
            for (std::size_t i = 0; i < ids_.size(); ++i) {
                if (placed[i]) xcb_xfixes_delete_pointer_barrier(c, ids_[i]);
            }
            ids_.fill(XCB_NONE);
            connection_.flush();
            return false;
        }
        lines_ = lines;
        isUp_ = true;
        inFlight_.clear();
        return true;
    }
    // Slots of unmoved lines stay XCB_NONE: if only lines[2] differs, old[2] alone is filled and
    // one barrier is deleted below.
    std::array<xcb_xfixes_barrier_t, 4> old{};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == lines_[i]) continue;
        old[i] = ids_[i];
        ids_[i] = xcb_generate_id(c);
        inFlight_.push_back(create(c, connection_.root(), ids_[i], lines[i], false).sequence);
    }
    // Deleted only after every new line is in place: the server runs requests in order.
    for (const xcb_xfixes_barrier_t barrier : old) {
        if (barrier != XCB_NONE) xcb_xfixes_delete_pointer_barrier(c, barrier);
    }
    // Drops from the oldest end: 66 entries lose their first 2 and keep the newest 64.
    if (inFlight_.size() > kMostInFlight)
        inFlight_.erase(inFlight_.begin(), inFlight_.end() - static_cast<std::ptrdiff_t>(kMostInFlight));
    lines_ = lines;
    return true;
}

// With none standing this sends no deletion and only flushes, so calling it again does no harm.
void X11BarrierSet::remove() {
    for (xcb_xfixes_barrier_t& barrier : ids_) {
        if (barrier != XCB_NONE) xcb_xfixes_delete_pointer_barrier(connection_.get(), barrier);
        barrier = XCB_NONE;
    }
    isUp_ = false;
    inFlight_.clear();
    connection_.flush();
}

void X11BarrierSet::forget() {
    ids_.fill(XCB_NONE);
    isUp_ = false;
    inFlight_.clear();
}

bool X11BarrierSet::takeError(const xcb_generic_error_t& error) {
    // The full sequence is xcb's widened counter and compares directly with a cookie's; the 16-bit
    // number in the error itself wraps.
    const auto found = std::find(inFlight_.begin(), inFlight_.end(), error.full_sequence);
    if (found == inFlight_.end()) return false;
    connection_.logError(error, "XFixesCreatePointerBarrier");
    // The line it replaced is gone already: none of the set can be trusted to hold.
    remove();
    return true;
}

bool X11BarrierSet::owns(xcb_xfixes_barrier_t barrier) const {
    // Empty slots hold XCB_NONE, so without the first test a lowered set would claim to own it.
    return barrier != XCB_NONE && std::find(ids_.begin(), ids_.end(), barrier) != ids_.end();
}

}  // namespace halterby::x11
