/*
 * Gives the confinement target and its parts their behaviour: names for the modes, a saved
 * rectangle that can follow its display, a window selection scored against live windows, and a
 * one-line summary. The three structs have equality, a std::hash and JSON conversion, and a
 * target's versions of these build on those of its parts. Equality compares text with sameText
 * while the hashes pass the same fields to hashTextInto; the two must stay in step, because values
 * that compare equal have to hash equal.
 */
#include "model/ConfinementTarget.h"

#include <cmath>
#include <cstdio>

#include "model/Hashing.h"
#include "platform/common/UnicodeText.h"

namespace halterby {

namespace {

struct ModeNames {
    // Written to and looked up from JSON, so a changed spelling makes data saved earlier
    // unreadable; title and icon play no part there.
    std::string_view stored;
    std::string_view title;
    std::string_view icon;
};

// Indexed by the numeric value of ConfinementMode, so the rows must follow the order of the enum.
constexpr std::array<ModeNames, 4> kModeNames = {{
    {"window", "Specific Window", "macwindow"},
    {"focusedWindow", "Active Window", "rectangle.on.rectangle"},
    {"rectangle", "Custom Region", "rectangle.dashed"},
    {"display", "Whole Display", "display"},
}};

const ModeNames& namesOf(ConfinementMode mode) {
    // at() throws std::out_of_range for a value beyond the table instead of reading past it.
    return kModeNames.at(static_cast<std::size_t>(mode));
}

// Two absent texts are equal, but an absent text differs from an empty one.
bool sameOptionalText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || sameText(*a, *b);
}

/// A coordinate or size as the summary shows it: truncated toward zero, plain decimal.
std::string wholeNumber(double value) {
    // printf may write a NaN with a sign, depending on the platform; this and the next line keep
    // the text fixed.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    double whole = std::trunc(value);
    if (whole == 0) whole = 0;  // -0.7 truncates to -0, which reads as plain 0
    char text[400];             // the largest double has 309 digits
    // whole has no fraction left, so %.0f has nothing to round: 1919.9 shows as 1919, where the
    // raw value would print as 1920.
    std::snprintf(text, sizeof text, "%.0f", whole);
    return text;
}

}  // namespace

std::string_view storedString(ConfinementMode mode) {
    return namesOf(mode).stored;
}
std::string_view displayTitle(ConfinementMode mode) {
    return namesOf(mode).title;
}
std::string_view iconName(ConfinementMode mode) {
    return namesOf(mode).icon;
}

// The match is exact, including case: "window" is found, "Window" gives nothing.
std::optional<ConfinementMode> confinementModeFrom(std::string_view stored) {
    for (const ConfinementMode mode : allConfinementModes) {
        if (storedString(mode) == stored) return mode;
    }
    return std::nullopt;
}

SavedRect SavedRect::from(const Rect& rect, std::optional<std::string> displayUUID,
                          std::optional<Point> displayOrigin) {
    // fabs keeps the saved sizes from being negative; x and y are taken over unchanged.
    return {rect.x,       rect.y, std::fabs(rect.width), std::fabs(rect.height), std::move(displayUUID),
            displayOrigin};
}

// Shifts the rectangle by as far as its display has moved since it was saved. With x = 2000 and a
// saved corner at 1920, a display now at 0 gives 2000 + 0 - 1920 = 80. Without a saved corner
// there is nothing to measure the move from, so the rectangle is returned without a shift.
Rect SavedRect::rect(const Point& displayNow) const {
    if (!displayOrigin) return rect();
    return {x + displayNow.x - displayOrigin->x, y + displayNow.y - displayOrigin->y, width, height};
}

bool operator==(const SavedRect& a, const SavedRect& b) {
    // Coordinates are compared exactly, with no tolerance for rounding.
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
           sameOptionalText(a.displayUUID, b.displayUUID) && a.displayOrigin == b.displayOrigin;
}

WindowSelection WindowSelection::from(const WindowInfo& window) {
    return {window.bundleIdentifier, window.appName, window.title};
}

// Scores how well a window fits the selection, 0 being no match. The application gives 100 by
// identifier or 50 by name, and the title adds 50, 20, 10 or nothing. An identifier match with an
// unrelated title (100) therefore ties with a name match and the same title (50 + 50).
int WindowSelection::matchScore(const WindowInfo& window) const {
    int base = 0;
    // Identifiers count only when both sides have one. If one is missing or they differ, the name
    // can still match, at the lower base.
    if (bundleIdentifier && window.bundleIdentifier &&
        sameText(*bundleIdentifier, *window.bundleIdentifier)) {
        base = 100;
    } else if (sameText(appName, window.appName)) {
        base = 50;
    } else {
        return 0;
    }
    // The tests run from the strongest to the weakest, and the first that holds decides. Saved
    // "Notes" against a window titled "Notes - Draft" adds 20; the other way round adds 10. Empty
    // titles are kept out of the containment tests, as they say nothing about which window it is.
    if (sameText(windowTitle, window.title)) return base + 50;
    if (!windowTitle.empty() && containsText(window.title, windowTitle)) return base + 20;
    if (!window.title.empty() && containsText(windowTitle, window.title)) return base + 10;
    return base;
}

bool operator==(const WindowSelection& a, const WindowSelection& b) {
    return sameOptionalText(a.bundleIdentifier, b.bundleIdentifier) && sameText(a.appName, b.appName) &&
           sameText(a.windowTitle, b.windowTitle);
}

std::string ConfinementTarget::summary() const {
    // mode alone decides which part is described; other parts may be set as well and are ignored.
    // Each optional part is tested before use, because a mode can be set without its part.
    switch (mode) {
        case ConfinementMode::window:
            if (!windowSelection) return "No window chosen";
            // Names and titles are set by any program: shown as text, never as controls.
            return displayText(windowSelection->appName) + " — " + displayText(windowSelection->windowTitle);
        case ConfinementMode::focusedWindow: return "Whichever window is active";
        case ConfinementMode::rectangle:
            if (!rectangle) return "No region chosen";
            return "Region " + wholeNumber(rectangle->width) + "×" + wholeNumber(rectangle->height) +
                   " at (" + wholeNumber(rectangle->x) + ", " + wholeNumber(rectangle->y) + ")";
        case ConfinementMode::display: return displayUUID ? "A specific display" : "No display chosen";
    }
    // Reached only for a mode value outside the cases above.
    return {};
}

bool operator==(const ConfinementTarget& a, const ConfinementTarget& b) {
    return a.mode == b.mode && a.windowSelection == b.windowSelection && a.rectangle == b.rectangle &&
           sameOptionalText(a.displayUUID, b.displayUUID);
}

void to_json(Json& json, ConfinementMode mode) {
    json = storedString(mode);
}

// Throws on a wrong type or an unknown name rather than falling back to a default, and assigns
// mode only once the name is found.
void from_json(const Json& json, ConfinementMode& mode) {
    if (!json.is_string())
        throw JsonError({}, std::string("expected a mode string, found ") + json.type_name());
    const auto found = confinementModeFrom(json.get_ref<const std::string&>());
    if (!found) throw JsonError({}, "unknown mode \"" + json.get<std::string>() + "\"");
    mode = *found;
}

// A display's corner, as {"x": …, "y": …}; found by the nested readers and writers below.
static void to_json(Json& json, const Point& point) {
    JsonObjectWriter out;
    out.number("x", point.x);
    out.number("y", point.y);
    json = out.take();
}

static void from_json(const Json& json, Point& point) {
    const JsonObjectReader in(json);
    point.x = in.number("x");
    point.y = in.number("y");
}

// The keys must match those that from_json reads below, and they fix the saved form: renaming one
// cuts off data written before.
void to_json(Json& json, const SavedRect& rect) {
    JsonObjectWriter out;
    out.number("x", rect.x);
    out.number("y", rect.y);
    out.number("width", rect.width);
    out.number("height", rect.height);
    out.optionalText("displayUUID", rect.displayUUID);
    out.optionalValue("displayOrigin", rect.displayOrigin);
    json = out.take();
}

void from_json(const Json& json, SavedRect& rect) {
    const JsonObjectReader in(json);
    rect.x = in.number("x");
    rect.y = in.number("y");
    rect.width = in.number("width");
    rect.height = in.number("height");
    rect.displayUUID = in.optionalText("displayUUID");
    // When this ends up empty, rect(displayNow) returns the coordinates without a shift.
    rect.displayOrigin = in.optionalValue<Point>("displayOrigin");
}

void to_json(Json& json, const WindowSelection& selection) {
    JsonObjectWriter out;
    out.optionalText("bundleIdentifier", selection.bundleIdentifier);
    out.text("appName", selection.appName);
    out.text("windowTitle", selection.windowTitle);
    json = out.take();
}

void from_json(const Json& json, WindowSelection& selection) {
    const JsonObjectReader in(json);
    selection.bundleIdentifier = in.optionalText("bundleIdentifier");
    selection.appName = in.text("appName");
    selection.windowTitle = in.text("windowTitle");
}

// Each part is handed to the writer whatever the mode is, so a window chosen earlier is not
// dropped by saving in another mode.
void to_json(Json& json, const ConfinementTarget& target) {
    JsonObjectWriter out;
    out.value("mode", target.mode);
    out.optionalValue("windowSelection", target.windowSelection);
    out.optionalValue("rectangle", target.rectangle);
    out.optionalText("displayUUID", target.displayUUID);
    json = out.take();
}

void from_json(const Json& json, ConfinementTarget& target) {
    const JsonObjectReader in(json);
    target.mode = in.value<ConfinementMode>("mode");
    target.windowSelection = in.optionalValue<WindowSelection>("windowSelection");
    target.rectangle = in.optionalValue<SavedRect>("rectangle");
    target.displayUUID = in.optionalText("displayUUID");
}

}  // namespace halterby

using halterby::hashInto;
using halterby::hashTextInto;

// Covers the same fields as operator==. A field hashed here but ignored there could give equal
// rectangles different hashes and break lookups in unordered containers.
std::size_t std::hash<halterby::SavedRect>::operator()(const halterby::SavedRect& rect) const {
    std::size_t seed = 0;
    hashInto(seed, rect.x);
    hashInto(seed, rect.y);
    hashInto(seed, rect.width);
    hashInto(seed, rect.height);
    hashTextInto(seed, rect.displayUUID);
    // An absent corner adds nothing to the seed. At worst that makes two different rectangles
    // collide, which operator== then tells apart.
    if (rect.displayOrigin) {
        hashInto(seed, rect.displayOrigin->x);
        hashInto(seed, rect.displayOrigin->y);
    }
    return seed;
}

std::size_t std::hash<halterby::WindowSelection>::operator()(
    const halterby::WindowSelection& selection) const {
    std::size_t seed = 0;
    // Text goes through hashTextInto rather than hashInto to pair with sameText in operator==:
    // texts that count as equal there must give the same hash.
    hashTextInto(seed, selection.bundleIdentifier);
    hashTextInto(seed, selection.appName);
    hashTextInto(seed, selection.windowTitle);
    return seed;
}

std::size_t std::hash<halterby::ConfinementTarget>::operator()(
    const halterby::ConfinementTarget& target) const {
    std::size_t seed = 0;
    // A field added to operator== can be left out here at the cost of more collisions, but one
    // removed from operator== must also go from here.
    hashInto(seed, target.mode);
    hashInto(seed, target.windowSelection);
    hashInto(seed, target.rectangle);
    hashTextInto(seed, target.displayUUID);
    return seed;
}
