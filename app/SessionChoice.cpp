#include "app/SessionChoice.h"

namespace halterby::app {

SessionChoice chooseSession(bool isWaylandSession, const std::optional<std::string>& swaySocket,
                            const std::function<bool(const std::string&)>& swayAnswers) {
    if (!isWaylandSession) return {SessionChoice::Kind::x11, {}};
    if (swaySocket && swayAnswers(*swaySocket)) return {SessionChoice::Kind::sway, {}};
    return {SessionChoice::Kind::unsupportedWayland, std::string(kUnsupportedWaylandReason)};
}

}  // namespace halterby::app
