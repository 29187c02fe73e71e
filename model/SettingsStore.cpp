/*
 * Loads the record once, then lets each change restart a delay that ends in a write. Delayed and
 * immediate saves share one path: encode, move unreadable stored bytes aside, write. A failure at
 * any step is logged and ends the save, with no retry before the next change or saveNow.
 */
#include "model/SettingsStore.h"

#include <cstdio>

namespace halterby {

namespace {

/// E.g. 20250314T092653Z.
std::string utcStamp(std::chrono::system_clock::time_point when) {
    // floor rounds down even before 1970, so the time of day below is never negative.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(when);
    const auto day = std::chrono::floor<std::chrono::days>(seconds);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss time{seconds - day};
    if (!date.ok()) return "unknown-time";
    char text[32];
    const int length = std::snprintf(
        text, sizeof text, "%04d%02u%02uT%02lld%02lld%02lldZ", int(date.year()), unsigned(date.month()),
        unsigned(date.day()), static_cast<long long>(time.hours().count()),
        static_cast<long long>(time.minutes().count()), static_cast<long long>(time.seconds().count()));
    // snprintf returns the length it needed; 32 or more would mean a cut-off text.
    return length > 0 && std::size_t(length) < sizeof text ? std::string(text, std::size_t(length))
                                                           : "unknown-time";
}

}  // namespace

SettingsStore::SettingsStore(UserDefaults& defaults, MainQueue& queue, const Log& log, WallClock wallClock)
    : defaults_(defaults), queue_(queue), log_(log), wallClock_(std::move(wallClock)) {
    const auto stored = defaults_.data(storageKey);
    if (stored) {
        if (auto decoded = decodeSettings(*stored)) {
            // Sets the value directly, because setSettings would schedule a save of what was just
            // read.
            settings_.set(*decoded);
            return;
        }
    }
    // Defaults, silently; but whatever is stored stays untouched until it can be kept aside.
    storedIsUnreadable_ = stored.has_value() || defaults_.hasData(storageKey);
}

void SettingsStore::setSettings(Settings settings) {
    // Observers run inside this call, before the save is scheduled.
    settings_.set(std::move(settings));
    scheduleSave();
}

void SettingsStore::saveNow() {
    // Without this, the queued save would write a second time.
    saveWorkItem_.cancel();
    hasPendingSave_ = false;
    save();
}

void SettingsStore::scheduleSave() {
    // Replacing the handle cancels the save it held; the store owns the handle, so a save can
    // never run after the store is gone.
    saveWorkItem_ = queue_.postAfter(saveDelay, [this] { save(); });
    hasPendingSave_ = true;
}

void SettingsStore::save() {
    hasPendingSave_ = false;
    const auto encoded = encodeSettings(settings_.get());
    if (!encoded) {
        log_.settingsEncodeFailed(encoded.error().what());
        return;
    }
    // Must come before the write, which would overwrite the unreadable bytes; on false the change
    // stays in memory only.
    if (!keepUnreadableAside()) return;
    if (const auto failure = defaults_.setData(storageKey, *encoded)) log_.settingsWriteFailed(*failure);
}

bool SettingsStore::keepUnreadableAside() {
    if (!storedIsUnreadable_) return true;
    if (!defaults_.hasData(storageKey)) {
        storedIsUnreadable_ = false;  // gone meanwhile: nothing left to lose
        return true;
    }
    const std::string base = std::string(storageKey) + ".unreadable-" + utcStamp(wallClock_());
    std::string asideKey = base;
    // Takes the first free key, so earlier kept records survive: with the base and "-2" taken, it
    // stops at "-3".
    for (int n = 2; defaults_.hasData(asideKey); ++n) asideKey = base + "-" + std::to_string(n);
    if (const auto failure = defaults_.moveData(storageKey, asideKey)) {
        log_.unreadableSettingsNotReplaced(*failure);
        return false;
    }
    log_.unreadableSettingsKeptAside(defaults_.location(asideKey));
    // Cleared only after a successful move, so a failed one is tried again at the next save.
    storedIsUnreadable_ = false;
    return true;
}

}  // namespace halterby
