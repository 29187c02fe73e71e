#pragma once

// Looks up and changes the profiles inside the live settings record; every change is saved
// through the settings store.

#include <optional>
#include <string_view>

#include "model/Profile.h"
#include "model/SettingsStore.h"
#include "model/Uuid.h"

namespace halterby {

class ProfileStore {
public:
    /// `settingsStore` must outlive the profile store.
    explicit ProfileStore(SettingsStore& settingsStore) : settingsStore_(settingsStore) {}

    /// The profile to apply automatically for this application: the first, in the user's order,
    /// with exactly this ID and automatic activation on. Absent for an absent or empty ID.
    [[nodiscard]] std::optional<Profile> profile(std::optional<std::string_view> bundleIdentifier) const;
    /// The first profile, in the user's order, named `name` (canonically equal, case matters);
    /// whether it activates by itself plays no part.
    [[nodiscard]] std::optional<Profile> profileNamed(std::string_view name) const;
    /// Appends the profile.
    void add(Profile profile);
    /// Replaces the first profile with the same id; changes and saves nothing when there is none.
    void update(Profile profile);
    /// Removes every profile with this id, keeping the order of the rest; saves even when none was
    /// removed.
    void remove(const Uuid& id);

private:
    SettingsStore& settingsStore_;
};

}  // namespace halterby
