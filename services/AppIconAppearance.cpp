/*
 * Turns each announced appearance change into a posted call of apply(), which returns early when
 * the wanted variant was the last one set.
 */
#include "services/AppIconAppearance.h"

namespace halterby {

bool AppIconAppearance::effectiveIsDark() const {
    return appearance_.effectiveAppearance() == Appearance::dark;
}

void AppIconAppearance::apply() {
    const bool isDark = effectiveIsDark();
    if (lastAppliedIsDark_ == isDark) return;
    std::optional<Image> chosen = resources_.loadImage(isDark ? darkImageName : lightImageName);
    if (!chosen) chosen = resources_.loadImage(isDark ? lightImageName : darkImageName);
    if (!chosen) {
        log_.appIconImagesMissing();
        return;
    }
    icon_.setApplicationIcon(*chosen);
    // Records the variant asked for, even when the other picture stood in, so a missing picture is
    // not looked for again until the appearance switches.
    lastAppliedIsDark_ = isDark;
    log_.appIconSet(isDark ? "dark" : "light");
}

void AppIconAppearance::start() {
    apply();
    observation_ = appearance_.observeChanges(
        lifetime_.guard([this] { queue_.post(lifetime_.guard([this] { apply(); })); }));
}

}  // namespace halterby
