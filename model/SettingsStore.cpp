#include "model/SettingsStore.h"

#include <algorithm>
#include <array>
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

/// The top-level key a key path starts with: "profiles" for "profiles[1].mode".
std::string_view topKey(std::string_view path) {
    return path.substr(0, path.find_first_of(".["));
}

const SettingsField* fieldNamed(std::string_view key) {
    for (const SettingsField& field : settingsFields()) {
        if (field.key == key) return &field;
    }
    return nullptr;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const auto& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

// The keys a profile object is written with; any other key came from a newer version.
constexpr std::array<std::string_view, 9> kProfileKeys = {"id",        "name",         "bundleIdentifier",
                                                          "appName",   "mode",         "windowTitleHint",
                                                          "rectangle", "autoActivate", "enableOverlay"};

void keepUnknownKeys(Json& written, const Json& stored, bool (*isKnown)(std::string_view)) {
    if (!written.is_object() || !stored.is_object()) return;
    for (const auto& [key, value] : stored.items()) {
        if (!written.contains(key) && !isKnown(key)) written[key] = value;
    }
}

/// Carries keys this version does not know from the stored value of `key` into the one about
/// to be written, so a newer version's settings survive an older one.
void keepUnknownKeys(std::string_view key, Json& written, const Json& stored) {
    if (key == "profiles") {
        if (!written.is_array() || !stored.is_array()) return;
        for (Json& profile : written) {
            const auto same = std::find_if(stored.begin(), stored.end(), [&](const Json& old) {
                return old.is_object() && old.contains("id") && old["id"] == profile["id"];
            });
            if (same == stored.end()) continue;
            keepUnknownKeys(profile, *same, [](std::string_view k) {
                return std::find(kProfileKeys.begin(), kProfileKeys.end(), k) != kProfileKeys.end();
            });
        }
    } else if (key != "lastTarget") {
        // A target's keys depend on its mode, and the old mode's keys would only mislead.
        // Hotkeys and the colour have every known key written, so whatever else they hold is new.
        keepUnknownKeys(written, stored, [](std::string_view) { return false; });
    }
}

}  // namespace

SettingsStore::SettingsStore(UserDefaults& defaults, MainQueue& queue, const Log& log, WallClock wallClock)
    : defaults_(defaults), queue_(queue), log_(log), wallClock_(std::move(wallClock)) {
    takeIn(defaults_.data(storageKey), true);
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

void SettingsStore::startFollowingChanges() {
    followTimer_ = queue_.repeatEvery(followInterval, [this] { followChanges(); });
}

void SettingsStore::followChanges() {
    takeIn(defaults_.data(storageKey), false);
}

void SettingsStore::takeIn(const std::optional<std::string>& stored, bool atStart) {
    if (stored == storedBytes_) {
        // Unchanged, unless unreadable bytes have just appeared where there were none.
        if (stored || originalInTheWay_ || !defaults_.hasData(storageKey)) return;
    }
    if (!stored) {
        storedBytes_.reset();
        if (!defaults_.hasData(storageKey)) return;  // removed: the next write makes a whole record
        // There but unreadable (no permission, not a file): out of the way at once, so that
        // neither this start nor a later one stumbles over it again.
        originalInTheWay_ = true;
        const std::string aside = asideKey();
        keepOriginalAside();
        tell({SettingsTrouble::Kind::unreadable,
              defaults_.location(originalInTheWay_ ? std::string(storageKey) : aside)});
        return;
    }

    const SettingsReading reading = readSettings(*stored);
    storedBytes_ = stored;
    if (!atStart && reading.isRecord) log_.settingsChangedOutside();

    // What cannot be read, or was out of range, is written back repaired; a copy of the
    // original is kept first.
    std::vector<std::string> trouble = reading.reasons;
    for (const auto& key : reading.corrected) trouble.push_back(key + ": out of range");
    if (!reading.isRecord) {
        trouble = {"not a settings record"};
        for (const SettingsField& field : settingsFields()) repaired_.insert(field.key);
    }
    for (const auto& path : reading.unreadable) {
        if (const SettingsField* field = fieldNamed(topKey(path))) repaired_.insert(field->key);
    }
    for (const auto& key : reading.corrected) {
        if (const SettingsField* field = fieldNamed(key)) repaired_.insert(field->key);
    }

    Settings live = settings_.get();
    if (reading.isRecord) {
        const Settings before = stored_;
        for (const SettingsField& field : settingsFields()) {
            const bool unreadable = std::find(reading.failedFields.begin(), reading.failedFields.end(),
                                              field.key) != reading.failedFields.end();
            // A field changed here and not yet written keeps this process's value; one that
            // could not be read keeps the value in use (the defaults, at start).
            if (unreadable || (!atStart && !field.same(live, before))) continue;
            field.take(live, reading.settings);
        }
        stored_ = reading.settings;
        storedDocument_ = reading.document;
    }

    if (!trouble.empty()) {
        const std::string aside = asideKey();
        const auto copyFailure = defaults_.setData(aside, *stored);
        if (copyFailure) originalInTheWay_ = true;  // moved aside before the first write instead
        const std::string keptAt = defaults_.location(copyFailure ? std::string(storageKey) : aside);
        if (!copyFailure) log_.settingsPartlyUnreadable(joined(trouble), keptAt);
        tell({reading.isRecord ? SettingsTrouble::Kind::partlyUnreadable : SettingsTrouble::Kind::unreadable,
              keptAt});
    }
    const Settings before = settings_.get();
    settings_.set(std::move(live));
    if (!atStart && settings_.get() != before && onChangedOutside) onChangedOutside(before);
    if (!repaired_.empty()) scheduleSave();
}

void SettingsStore::save() {
    hasPendingSave_ = false;
    // Whatever was changed outside since the last look is taken in first, so writing this
    // process's changes loses none of them.
    takeIn(defaults_.data(storageKey), false);
    saveWorkItem_.cancel();
    hasPendingSave_ = false;

    const Settings& live = settings_.get();
    std::vector<const SettingsField*> changed;
    for (const SettingsField& field : settingsFields()) {
        if (repaired_.contains(field.key) || !field.same(live, stored_)) changed.push_back(&field);
    }
    if (changed.empty()) return;
    // Where nothing readable is stored, a whole record is written.
    if (!storedBytes_) {
        changed.clear();
        for (const SettingsField& field : settingsFields()) changed.push_back(&field);
    }

    Json document = storedDocument_.is_object() ? storedDocument_ : Json::object();
    try {
        for (const SettingsField* field : changed) {
            JsonObjectWriter out;
            field->encode(out, live);
            Json value = std::move(out.take()[std::string(field->key)]);
            if (document.contains(field->key))
                keepUnknownKeys(field->key, value, document[std::string(field->key)]);
            document[std::string(field->key)] = std::move(value);
        }
    } catch (const JsonError& error) {
        log_.settingsEncodeFailed(error.what());
        return;
    }
    if (!keepOriginalAside()) return;
    const std::string bytes = document.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (const auto failure = defaults_.setData(storageKey, bytes)) {
        log_.settingsWriteFailed(*failure);
        tell({SettingsTrouble::Kind::notSaved, *failure});
        return;
    }
    told_.erase(SettingsTrouble::Kind::notSaved);
    stored_ = live;
    storedDocument_ = std::move(document);
    storedBytes_ = bytes;
    repaired_.clear();
}

std::string SettingsStore::asideKey() const {
    const std::string base = std::string(storageKey) + ".unreadable-" + utcStamp(wallClock_());
    std::string key = base;
    for (int n = 2; defaults_.hasData(key); ++n) key = base + "-" + std::to_string(n);
    return key;
}

bool SettingsStore::keepOriginalAside() {
    if (!originalInTheWay_) return true;
    if (!defaults_.hasData(storageKey)) {
        originalInTheWay_ = false;  // gone meanwhile: nothing left to lose
        return true;
    }
    const std::string aside = asideKey();
    if (const auto failure = defaults_.moveData(storageKey, aside)) {
        log_.unreadableSettingsNotReplaced(*failure);
        return false;
    }
    log_.unreadableSettingsKeptAside(defaults_.location(aside));
    originalInTheWay_ = false;
    return true;
}

void SettingsStore::setTroubleHandler(TroubleHandler handler) {
    troubleHandler_ = std::move(handler);
    if (!troubleHandler_) return;
    for (const auto& trouble : std::exchange(untoldTrouble_, {})) troubleHandler_(trouble);
}

void SettingsStore::tell(SettingsTrouble trouble) {
    // Unreadable in part or as a whole is one thing to the user: told once.
    const auto group = trouble.kind == SettingsTrouble::Kind::notSaved
                           ? SettingsTrouble::Kind::notSaved
                           : SettingsTrouble::Kind::partlyUnreadable;
    if (!told_.insert(group).second) return;
    if (troubleHandler_) {
        troubleHandler_(trouble);
    } else {
        untoldTrouble_.push_back(std::move(trouble));
    }
}

}  // namespace halterby
