/*
 * Confines the pointer by sending sway mapping commands, and undoes that from the mappings read
 * out of sway's configuration. The first confine() reads those mappings, notes the confinement in
 * the marker file and only then sends the command; later calls just change the rectangle.
 * isConfining_ means there may be something to undo, while confinedWith_ holds only a command sway
 * accepted. All ways out meet in release(), and create() uses the same path for a leftover marker.
 */
#include "platform/sway/SwayEventTap.h"

#include <cmath>
#include <fstream>
#include <system_error>

namespace halterby::sway {

namespace {

std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text;
}

}  // namespace

SwayEventTap::SwayEventTap(SwayConnection& connection, SwayDisplays& displays, const Log& log,
                           std::filesystem::path marker, std::function<void()> bringPointerIn)
    : connection_(connection),
      displays_(displays),
      log_(log),
      marker_(std::move(marker)),
      bringPointerIn_(std::move(bringPointerIn)) {}

// The restoring commands go out through connection_, so the connection must outlive the tap.
SwayEventTap::~SwayEventTap() {
    release();
}

bool SwayEventTap::create(std::uint64_t, Callback) {
    if (connection_.isLost()) {
        log_.engine.error("sway event tap refused: sway is gone");
        return false;
    }
    // A run that was killed while confining left its mapping in this sway; the user's own goes
    // back before anything else happens.
    if (const auto leftBy = readFile(marker_)) {
        if (*leftBy == connection_.socketPath() && readUserMappings()) {
            log_.engine.info("A previous run left the pointer confined; putting the configured mapping back");
            // release() does nothing unless this is set, so it is raised by hand for a confinement
            // this run did not start.
            isConfining_ = true;
            release();
        } else {
            removeMarker();
        }
    }
    log_.engine.info("Under sway the pointer is held by sway's own input mapping (map_to_region)");
    return true;
}

void SwayEventTap::invalidate() {
    release();
    enabled_ = false;
}

void SwayEventTap::warp(Point to) {
    const Point o = displays_.origin();
    const double x = to.x + o.x;
    const double y = to.y + o.y;
    // lround has no usable result for NaN or infinity, so such a target is dropped, as is one
    // beyond 16777216 either way. With the origin at (1920, 0), a warp to (10, 20) sends 1930 20.
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > (1 << 24) || std::fabs(y) > (1 << 24))
        return;
    connection_.runCommand("seat - cursor set " + std::to_string(std::lround(x)) + " " +
                           std::to_string(std::lround(y)));
}

// Works from the configuration text, not the mapping in force, so it can be used while an earlier
// run's confinement still stands. On failure userMappings_ keeps its old content.
bool SwayEventTap::readUserMappings() {
    const auto reply = connection_.request(MessageType::getConfig);
    if (!reply) return false;
    const auto text = stringField(*reply, "config");
    if (!text) {
        log_.engine.error("sway gave no configuration text; cannot tell which pointer mapping to keep");
        return false;
    }
    userMappings_ = parseConfiguredMappings(*text);
    return true;
}

void SwayEventTap::confine(const Rect& rect) {
    const Point o = displays_.origin();
    const auto commands = confineCommands({rect.x + o.x, rect.y + o.y, rect.width, rect.height});
    if (!commands) {
        log_.engine.error("Not confining to a rectangle sway cannot take (%d x %d)",
                          {static_cast<std::int64_t>(rect.width), static_cast<std::int64_t>(rect.height)});
        return;
    }
    // Repeating the same rectangle costs no round trip. After a refusal confinedWith_ is empty, so
    // the same rectangle is sent again.
    if (isConfining_ && confinedWith_ == commands) return;
    if (!isConfining_) {
        // Without the user's mapping in hand, confining would lose it.
        if (!readUserMappings()) return;
        // Written before the command goes out, so a run killed between the two still leaves its
        // note.
        writeMarker();
    }
    // Set before the outcome is known: runCommand is false even if only some of the commands
    // failed, and release() must undo the ones that took effect.
    isConfining_ = true;
    log_.engine.debug("sway: %{public}s", {std::string_view(*commands)});
    if (connection_.runCommand(*commands)) {
        confinedWith_ = commands;
        // sway has the mapping now; the motion of nothing it handles next moves the pointer in.
        if (bringPointerIn_) bringPointerIn_();
        // The watchdog gets the restoring commands in advance, since it has to act when this
        // program does not answer.
        if (watchdog_ != nullptr) watchdog_->holding(restorePlanCommands(false));
    } else {
        confinedWith_.reset();
    }
}

void SwayEventTap::guardMapping(SwayPointerWatchdog& watchdog) {
    watchdog_ = &watchdog;
    watchdog.onLetGo = [this] {
        if (!isConfining_ || !confinedWith_) return;
        log_.engine.error(
            "The pointer was let go: Halterby did not answer for a second while it held the pointer");
        // isConfining_ stayed true throughout, so the mappings read earlier and the marker still
        // hold and only the command is repeated.
        if (connection_.runCommand(*confinedWith_)) {
            if (bringPointerIn_) bringPointerIn_();
            watchdog_->holding(restorePlanCommands(false));
        } else {
            confinedWith_.reset();
        }
    };
}

std::string SwayEventTap::restorePlanCommands(bool logRefusals) {
    const auto inputs = connection_.request(MessageType::getInputs);
    // Without a device list the plan is still made, from the configured mappings alone.
    const RestorePlan plan =
        restoreCommands(userMappings_, inputs ? parseInputs(*inputs) : std::vector<InputDevice>{});
    if (logRefusals) {
        for (const auto& refused : plan.refused) {
            log_.engine.error(
                "Left out of the restored pointer mapping, as no safe part of a sway command: %s",
                {std::string_view(refused)});
        }
    }
    return plan.commands;
}

void SwayEventTap::stopConfining() {
    release();
}

void SwayEventTap::release() {
    if (!isConfining_) return;
    // Lowered first, so a second call, such as the destructor's after invalidate(), does nothing.
    isConfining_ = false;
    confinedWith_.reset();
    if (watchdog_ != nullptr) watchdog_->released();
    if (connection_.isLost()) return;
    // The marker goes only once sway has accepted every command; otherwise it stays for the next
    // create() to find.
    if (connection_.runCommand(restorePlanCommands(true))) removeMarker();
}

void SwayEventTap::setHoldToReleaseMask(std::uint64_t mask) {
    if (mask == 0 || hasWarnedOfHoldKeys_) return;
    hasWarnedOfHoldKeys_ = true;
    log_.engine.info(
        "Under sway the hold-to-release keys cannot be seen; holding them does not free the pointer");
}

void SwayEventTap::writeMarker() {
    std::error_code ignored;
    // The error can be ignored because without the directory the stream below fails to open, and
    // that is logged.
    std::filesystem::create_directories(marker_.parent_path(), ignored);
    std::ofstream out(marker_, std::ios::trunc);
    out << connection_.socketPath();
    if (!out) {
        log_.engine.error("Cannot note the confinement in %{public}s; a crash would leave it in place",
                          {std::string_view(marker_.native())});
    }
}

void SwayEventTap::removeMarker() {
    std::error_code ignored;
    std::filesystem::remove(marker_, ignored);
}

}  // namespace halterby::sway
