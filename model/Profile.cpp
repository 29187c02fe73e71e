/*
 * Builds profiles from a desktop entry or a running window, finds the target a profile stands for
 * among the open windows, and compares, hashes, writes and reads profiles. Both builders start
 * from makeNew, so their results have a fresh random id and the default mode. The comparison, the
 * hash and the two JSON functions each list the fields by hand, so a field added to Profile has to
 * be added in all four.
 */
#include "model/Profile.h"

#include <algorithm>

#include "model/Hashing.h"
#include "platform/common/DesktopEntry.h"
#include "platform/common/UnicodeText.h"

namespace halterby {

Profile Profile::makeNew() {
    Profile profile;
    profile.id = Uuid::random();
    profile.name = "New profile";
    profile.appName = "Unknown";
    return profile;
}

Profile Profile::forApplication(const std::filesystem::path& desktopFile,
                                std::span<const std::filesystem::path> applicationDirs) {
    Profile profile = makeNew();
    // The file name is the fallback: "/apps/chess.desktop" gives "chess", which stays when the
    // entry cannot be loaded or its Name is missing or empty.
    profile.name = desktopFile.stem().string();
    if (const auto entry = DesktopEntry::load(desktopFile)) {
        // A game's entry (Steam's) stands for the game its launcher starts, not for itself.
        profile.bundleIdentifier = entry->launchedApplicationId().value_or(
            DesktopEntry::applicationId(desktopFile, applicationDirs));
        if (auto name = entry->value("Name"); name && !name->empty()) profile.name = std::move(*name);
    }
    // Copied last, once the name is settled, so both start out equal.
    profile.appName = profile.name;
    return profile;
}

Profile Profile::forWindow(const WindowInfo& window) {
    Profile profile = makeNew();
    profile.name = window.appName;
    profile.appName = window.appName;
    // With an empty ID the profile is never found by ProfileStore::profile, which skips empty IDs.
    profile.bundleIdentifier = window.bundleIdentifier.value_or("");
    return profile;
}

ConfinementTarget Profile::toTarget(std::span<const WindowInfo> windows) const {
    switch (mode) {
        case ConfinementMode::window: {
            const auto isOurs = [this](const WindowInfo& window) {
                // A window without an ID belongs to no profile, not even to one whose own ID is
                // empty.
                return window.bundleIdentifier && sameText(*window.bundleIdentifier, bundleIdentifier);
            };
            auto chosen = std::find_if(windows.begin(), windows.end(), isOurs);
            if (chosen == windows.end()) return ConfinementTarget::none();
            if (!windowTitleHint.empty()) {
                // The search can start at the first match, since no window before it is ours. With
                // our windows titled "Menu" and "Level 2" in that order, the hint "Level" picks
                // the second; the hint "Map" finds nothing and "Menu" stays chosen.
                const auto hinted = std::find_if(chosen, windows.end(), [&](const WindowInfo& window) {
                    return isOurs(window) && containsText(window.title, windowTitleHint);
                });
                if (hinted != windows.end()) chosen = hinted;
            }
            return {ConfinementMode::window, WindowSelection::from(*chosen), std::nullopt, std::nullopt};
        }
        case ConfinementMode::rectangle:
            return {ConfinementMode::rectangle, std::nullopt, rectangle, std::nullopt};
        case ConfinementMode::focusedWindow:
        case ConfinementMode::display: break;
    }
    return ConfinementTarget::none();
}

bool operator==(const Profile& a, const Profile& b) {
    return a.id == b.id && sameText(a.name, b.name) && sameText(a.bundleIdentifier, b.bundleIdentifier) &&
           sameText(a.appName, b.appName) && a.mode == b.mode &&
           sameText(a.windowTitleHint, b.windowTitleHint) && a.rectangle == b.rectangle &&
           a.autoActivate == b.autoActivate && a.enableOverlay == b.enableOverlay;
}

void to_json(Json& json, const Profile& profile) {
    JsonObjectWriter out;
    out.text("id", profile.id.string());
    out.text("name", profile.name);
    out.text("bundleIdentifier", profile.bundleIdentifier);
    out.text("appName", profile.appName);
    out.value("mode", profile.mode);
    out.text("windowTitleHint", profile.windowTitleHint);
    out.optionalValue("rectangle", profile.rectangle);
    out.flag("autoActivate", profile.autoActivate);
    out.flag("enableOverlay", profile.enableOverlay);
    json = out.take();
}

// Fields are filled one by one, so a throw leaves the earlier ones changed; callers must then drop
// the object, as decodeProfiles does.
void from_json(const Json& json, Profile& profile) {
    const JsonObjectReader in(json);
    const std::string id = in.text("id");
    const auto uuid = Uuid::parse(id);
    // An unreadable id is refused, not replaced: ProfileStore finds the profile to update or
    // remove by it.
    if (!uuid) throw JsonError("id", "\"" + id + "\" is not a UUID");
    profile.id = *uuid;
    profile.name = in.text("name");
    profile.bundleIdentifier = in.text("bundleIdentifier");
    profile.appName = in.text("appName");
    profile.mode = in.value<ConfinementMode>("mode");
    profile.windowTitleHint = in.text("windowTitleHint");
    profile.rectangle = in.optionalValue<SavedRect>("rectangle");
    profile.autoActivate = in.flag("autoActivate");
    profile.enableOverlay = in.flag("enableOverlay");
}

}  // namespace halterby

std::size_t std::hash<halterby::Profile>::operator()(const halterby::Profile& profile) const {
    using halterby::hashInto;
    using halterby::hashTextInto;
    // Takes in the same nine fields as operator==, with hashTextInto for those compared by
    // sameText, because equal profiles must have equal hashes.
    std::size_t seed = 0;
    hashInto(seed, profile.id);
    hashTextInto(seed, profile.name);
    hashTextInto(seed, profile.bundleIdentifier);
    hashTextInto(seed, profile.appName);
    hashInto(seed, profile.mode);
    hashTextInto(seed, profile.windowTitleHint);
    hashInto(seed, profile.rectangle);
    hashInto(seed, profile.autoActivate);
    hashInto(seed, profile.enableOverlay);
    return seed;
}
