/*
 * Matches the icon to the appearance read when apply() runs, not when a change was announced, so
 * several queued changes settle on the latest state and repeats end early.
 */
#include "services/AppIconAppearance.h"

namespace halterby {

bool AppIconAppearance::effectiveIsDark() const {
    return appearance_.effectiveAppearance() == Appearance::dark;
}

void AppIconAppearance::apply() {
    const bool isDark = effectiveIsDark();
    if (lastAppliedIsDark_ == isDark) return;
    const std::optional<Image>& preferred = isDark ? darkImage_ : lightImage_;
    const std::optional<Image>& standIn = isDark ? lightImage_ : darkImage_;
    const std::optional<Image>& chosen = preferred ? preferred : standIn;
    if (!chosen) {
        log_.appIconImagesMissing();
        return;
    }
    icon_.setApplicationIcon(*chosen);
    // Records the variant wanted, even if the other picture stood in; a failed attempt leaves it
    // unset or unchanged.
    lastAppliedIsDark_ = isDark;
    log_.appIconSet(isDark ? "dark" : "light");
}

void AppIconAppearance::start() {
    apply();
    observation_ = appearance_.observeChanges(
        lifetime_.guard([this] { queue_.post(lifetime_.guard([this] { apply(); })); }));
}

}  // namespace halterby
