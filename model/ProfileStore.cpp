/*
 * Finds profiles in the settings record by application or by name and returns copies, so a result
 * stays usable after the list changes. Each change copies the whole record, edits the profile list
 * in the copy and hands it back through setSettings. Ids are not checked for duplicates: with two
 * alike, update replaces the first and remove drops both.
 */
#include "model/ProfileStore.h"

#include <algorithm>

#include "platform/common/UnicodeText.h"

namespace halterby {

std::optional<Profile> ProfileStore::profile(std::optional<std::string_view> bundleIdentifier) const {
    if (!bundleIdentifier || bundleIdentifier->empty()) return std::nullopt;
    for (const Profile& candidate : settingsStore_.settings().profiles) {
        // If the first of two profiles for one ID has automatic activation off, the second is
        // returned.
        if (candidate.autoActivate && sameText(candidate.bundleIdentifier, *bundleIdentifier))
            return candidate;
    }
    return std::nullopt;
}

std::optional<Profile> ProfileStore::profileNamed(std::string_view name) const {
    for (const Profile& candidate : settingsStore_.settings().profiles) {
        if (sameText(candidate.name, name)) return candidate;
    }
    return std::nullopt;
}

void ProfileStore::add(Profile profile) {
    Settings settings = settingsStore_.settings();
    settings.profiles.push_back(std::move(profile));
    settingsStore_.setSettings(std::move(settings));
}

void ProfileStore::update(Profile profile) {
    Settings settings = settingsStore_.settings();
    const auto found = std::find_if(settings.profiles.begin(), settings.profiles.end(),
                                    [&](const Profile& candidate) { return candidate.id == profile.id; });
    if (found == settings.profiles.end()) return;
    *found = std::move(profile);
    settingsStore_.setSettings(std::move(settings));
}

void ProfileStore::remove(const Uuid& id) {
    Settings settings = settingsStore_.settings();
    std::erase_if(settings.profiles, [&](const Profile& candidate) { return candidate.id == id; });
    settingsStore_.setSettings(std::move(settings));
}

}  // namespace halterby
