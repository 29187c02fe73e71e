/*
 * Parses a monitor layout text into screens in global space and answers which one is main. Each
 * helper consumes what it read from the front of the text, so the next one starts where it
 * stopped.
 */
#include "platform/sim/SimScreens.h"

#include <charconv>
#include <stdexcept>
#include <string>

namespace halterby::sim {

namespace {

double readNumber(std::string_view& text) {
    // Reads whole numbers only: from "1920x1080" it takes 1920 and leaves "x1080". A leading minus
    // is accepted, a leading plus is not, so callers consume the plus first.
    long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{}) throw std::invalid_argument("bad screen layout near '" + std::string(text) + "'");
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return static_cast<double>(value);
}

void expect(std::string_view& text, char c) {
    if (text.empty() || text.front() != c)
        throw std::invalid_argument(std::string("screen layout: expected '") + c + "'");
    text.remove_prefix(1);
}

Rect readMonitor(std::string_view text) {
    Rect r;
    r.width = readNumber(text);
    expect(text, 'x');
    r.height = readNumber(text);
    // "+-5" is how X writes a negative offset; from_chars reads the sign itself.
    expect(text, '+');
    r.x = readNumber(text);
    expect(text, '+');
    r.y = readNumber(text);
    if (!text.empty()) throw std::invalid_argument("screen layout: trailing text");
    return r;
}

}  // namespace

void SimScreens::setLayout(std::string_view layout) {
    std::vector<Rect> monitors;
    while (!layout.empty()) {
        const auto comma = layout.find(',');
        monitors.push_back(readMonitor(layout.substr(0, comma)));
        layout = comma == std::string_view::npos ? std::string_view{} : layout.substr(comma + 1);
    }
    // Cleared only after every monitor has parsed, so a malformed layout throws with the old
    // screens intact. An empty layout leaves none.
    screens_.clear();
    if (monitors.empty()) return;
    // Global space puts the primary's top-left at the origin.
    const Rect primary = monitors.front();
    std::uint32_t id = 1;
    for (const Rect& m : monitors) {
        // With the primary at +1280+0, a monitor at +0+0 gets x = -1280.
        const double gx = m.x - primary.x;
        const double gy = m.y - primary.y;
        screens_.push_back({Rect{gx, gy, m.width, m.height}, id, "SIM-" + std::to_string(id), {}});
        ++id;
    }
}

std::optional<ScreenInfo> SimScreens::mainScreen() const {
    // Replacing the screens does not reset mainIndex, so it can point past a shorter list.
    if (!mainIndex || *mainIndex >= screens_.size()) return std::nullopt;
    return screens_[*mainIndex];
}

}  // namespace halterby::sim
