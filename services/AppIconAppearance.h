#pragma once

// Shows the light or the dark variant of Halterby's icon to match the desktop's appearance.
// Either picture may be missing; the other then stands in. A picture is read from the resources
// when it is to be shown and not kept: the icon holds its own copy, and the appearance changes
// seldom.

#include <optional>
#include <string_view>

#include "platform/AppearanceSource.h"
#include "platform/ApplicationIcon.h"
#include "platform/Image.h"
#include "platform/LifetimeToken.h"
#include "platform/MainQueue.h"
#include "platform/ResourceImages.h"
#include "platform/common/Log.h"

namespace halterby {

class AppIconAppearance {
public:
    static constexpr std::string_view lightImageName = "icon-light";
    static constexpr std::string_view darkImageName = "icon-dark";

    AppIconAppearance(ResourceImages& resources, AppearanceSource& appearance, ApplicationIcon& icon,
                      MainQueue& queue, const Log& log)
        : resources_(resources), appearance_(appearance), icon_(icon), queue_(queue), log_(log) {}
    AppIconAppearance(const AppIconAppearance&) = delete;
    AppIconAppearance& operator=(const AppIconAppearance&) = delete;

    /// True exactly when the desktop asks for the dark appearance.
    [[nodiscard]] bool effectiveIsDark() const;
    /// Sets the icon for the current appearance unless that variant is already set. Logs the
    /// variant, or an error (every time) when no picture exists.
    void apply();
    /// Applies once, then follows appearance changes on later turns of the main loop.
    void start();

    /// Which variant was set last; absent until a picture was set.
    [[nodiscard]] std::optional<bool> lastAppliedIsDark() const { return lastAppliedIsDark_; }
    [[nodiscard]] bool isObserving() const { return observation_.isActive(); }

private:
    ResourceImages& resources_;
    AppearanceSource& appearance_;
    ApplicationIcon& icon_;
    MainQueue& queue_;
    const Log& log_;
    Registration observation_;
    std::optional<bool> lastAppliedIsDark_;
    LifetimeToken lifetime_;
};

}  // namespace halterby
