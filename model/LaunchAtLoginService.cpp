/*
 * Compares the registry's current status with the wanted state; any status other than `enabled`
 * counts as off, so turning on registers.
 */
#include "model/LaunchAtLoginService.h"

namespace halterby {

void LaunchAtLoginService::setEnabled(bool enabled) {
    const LoginItemStatus status = registry_.status();
    const bool isEnabled = status == LoginItemStatus::enabled;
    if (enabled && !isEnabled) {
        registry_.registerItem();
    } else if (!enabled && isEnabled) {
        registry_.unregisterItem();
    }
}

}  // namespace halterby
