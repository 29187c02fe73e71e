#pragma once

#include "platform/NotificationDispatcher.h"

namespace halterby::sim {

/// A notification center the test posts into (`post`) and counts registrations of
/// (`observerCount`). Observers run synchronously inside `post`, as on the main thread.
class SimNotificationCenter final : public NotificationDispatcher {};

}  // namespace halterby::sim
