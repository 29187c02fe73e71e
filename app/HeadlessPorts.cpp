/*
 * Supplies the process's own id, and answers both capture requests with nullopt through the main
 * queue, so that a completion does not run inside the call that asked.
 */
#include "app/HeadlessPorts.h"

#include <unistd.h>

namespace halterby::app {

std::int32_t NoWindowList::ownProcessId() {
    return static_cast<std::int32_t>(::getpid());
}

void NoWindowCapture::shareableWindows(ContentCompletion completion) {
    queue_.post([completion = std::move(completion)] { completion(std::nullopt); });
}

void NoWindowCapture::captureWindow(std::uint32_t, int, int, ImageCompletion completion) {
    queue_.post([completion = std::move(completion)] { completion(std::nullopt); });
}

}  // namespace halterby::app
