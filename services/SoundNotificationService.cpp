/*
 * Turns events of the program into sounds and notification texts. The event methods compose a body
 * and hand it to notify(), which adds a fresh identifier and passes the request on within the same
 * call. Only the question for authorization goes through the main queue. Each notification
 * advances the shared generator `random_` by two draws.
 */
#include "services/SoundNotificationService.h"

#include <cstdio>

namespace halterby {

void SoundNotificationService::requestNotificationAuthorizationIfNeeded() {
    // Both the posted turn and the status answer may come after the service is gone, so each
    // callback that uses `this` has its own guard. The last one captures nothing and needs none.
    queue_.post(lifetime_.guard([this] {
        notifications_.getAuthorizationStatus(lifetime_.guard([this](NotificationAuthorization status) {
            // Asked once: whatever the user (or the system) decided stands.
            if (status != NotificationAuthorization::notDetermined) return;
            notifications_.requestAuthorization([](bool) {});
        }));
    }));
}

void SoundNotificationService::notify(std::string_view title, std::string_view body, std::string_view kind) {
    notifications_.add({freshIdentifier(), std::string(title), std::string(body), std::string(kind)});
}

void SoundNotificationService::playSound(std::string_view name) {
    sounds_.play(name);
}

void SoundNotificationService::confinementStarted(std::string_view targetSummary, bool withSound,
                                                  bool withNotification) {
    if (withSound) playSound(lockSound);
    if (withNotification)
        notify(notificationTitle, "Cursor locked to " + std::string(targetSummary), confinementKind);
}

void SoundNotificationService::released(bool withSound, bool withNotification) {
    if (withSound) playSound(releaseSound);
    if (withNotification) notify(notificationTitle, "Cursor released", confinementKind);
}

void SoundNotificationService::panicReleased(bool withNotification) {
    if (withNotification) notify(notificationTitle, "Panic-released", confinementKind);
}

void SoundNotificationService::hotkeyTaken(std::string_view combination, std::string_view purpose,
                                           bool isStillHeard) {
    std::string body(combination);
    // `purpose` is used only in the second branch, where it follows "to " and so has to be a bare
    // verb phrase.
    if (isStillHeard) {
        body += " is used by another program; Halterby still sees it, but it also reaches that program";
    } else {
        body += " is unavailable because another program uses it; you can choose another combination to ";
        body += purpose;
        body += " in the settings";
    }
    notify(notificationTitle, body, hotkeyKind);
}

void SoundNotificationService::settingsUnreadable(bool inPart, std::string_view keptAt) {
    std::string body = inPart ? "Part of the settings could not be read; those settings are back to their "
                                "defaults, the rest is kept. The original file is kept at "
                              : "The settings could not be read; Halterby starts from the defaults. The "
                                "original file is kept at ";
    body += keptAt;
    // No kind is passed, so this message does not share one with the confinement and hotkey
    // notifications, which replace their predecessors.
    notify(notificationTitle, body);
}

void SoundNotificationService::settingsNotSaved(std::string_view reason) {
    std::string body = "The settings could not be saved (";
    body += reason;
    body += "). Your changes stay in use and are saved with the next change.";
    notify(notificationTitle, body);
}

std::string SoundNotificationService::freshIdentifier() {
    // Two 64-bit draws supply the 128 bits; the version and variant then overwrite six of them.
    const std::uint64_t high = random_();
    const std::uint64_t low = random_();
    // Version 4 (random) with the RFC 4122 variant bits.
    const auto timeLow = static_cast<unsigned long>(high >> 32);
    // `high` is used from the top down: 0x1122334455667788 gives 11223344, 5566 and, with the
    // version digit put in, 4788.
    const auto timeMid = static_cast<unsigned>((high >> 16) & 0xFFFF);
    const auto version = static_cast<unsigned>((high & 0x0FFF) | 0x4000);
    // Keeps 14 random bits and sets the top two to binary 10, so the group begins with 8, 9, A or
    // B: 0xFFFF becomes BFFF.
    const auto variant = static_cast<unsigned>(((low >> 48) & 0x3FFF) | 0x8000);
    const auto node = static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFULL);
    char text[40];
    // The masks hold each group to its width, so the text is 36 characters and fits the buffer
    // with its terminator. The casts above match the argument types the format expects.
    std::snprintf(text, sizeof text, "%08lX-%04X-%04X-%04X-%012llX", timeLow, timeMid, version, variant,
                  node);
    return text;
}

}  // namespace halterby
