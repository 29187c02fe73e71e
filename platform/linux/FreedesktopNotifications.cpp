#include "platform/linux/FreedesktopNotifications.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <vector>

#include "platform/common/UnicodeText.h"
#include "platform/linux/DBusConnection.h"

namespace halterby::desktop {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

}  // namespace

std::string FreedesktopNotifications::bodyText(std::string_view text) const {
    // A window title in the body must show as written, never as markup (or a link).
    const bool escapeMarkup = serverReadsMarkup_ != false;
    std::string out;
    out.reserve(text.size());
    for (const char c : validUtf8(text)) {
        switch (c) {
            // D-Bus strings end at a NUL: one inside a title would cut off the rest of the body.
            case '\0': out += "\xEF\xBF\xBD"; break;
            case '&': out += escapeMarkup ? "&amp;" : "&"; break;
            case '<': out += escapeMarkup ? "&lt;" : "<"; break;
            case '>': out += escapeMarkup ? "&gt;" : ">"; break;
            default: out += c;
        }
    }
    return out;
}

void FreedesktopNotifications::getAuthorizationStatus(
    std::function<void(NotificationAuthorization)> completion) {
    completion(status_);
}

void FreedesktopNotifications::requestAuthorization(std::function<void(bool granted)> completion) {
    bool granted = false;
    if (bus_ != nullptr) {
        sd_bus_message* call = nullptr;
        sd_bus_message* reply = nullptr;
        sd_bus_error error{};
        int r = sd_bus_message_new_method_call(bus_->bus(), &call, kService, kPath, kInterface,
                                               "GetCapabilities");
        if (r >= 0) {
            const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(timeout_).count();
            r = sd_bus_call(bus_->bus(), call, static_cast<std::uint64_t>(usec), &error, &reply);
        }
        if (r >= 0) {
            granted = true;
            std::vector<std::string> capabilities;
            if (sd_bus_message_enter_container(reply, 'a', "s") > 0) {
                const char* capability = nullptr;
                while (sd_bus_message_read(reply, "s", &capability) > 0)
                    capabilities.emplace_back(capability);
                sd_bus_message_exit_container(reply);
            }
            serverReadsMarkup_ =
                std::find(capabilities.begin(), capabilities.end(), "body-markup") != capabilities.end();
        }
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        sd_bus_message_unref(call);
    }
    status_ = granted ? NotificationAuthorization::authorized : NotificationAuthorization::denied;
    completion(granted);
}

FreedesktopNotifications::~FreedesktopNotifications() {
    // A reply still on its way must find nobody to tell.
    for (Pending& pending : pending_) sd_bus_slot_unref(pending.slot);
}

int FreedesktopNotifications::onNotifyReply(sd_bus_message* reply, void* data, sd_bus_error*) {
    auto* pending = static_cast<Pending*>(data);
    FreedesktopNotifications& self = *pending->owner;
    std::uint32_t id = 0;
    if (sd_bus_message_is_method_error(reply, nullptr) == 0 && sd_bus_message_read(reply, "u", &id) > 0 &&
        id != 0) {
        self.shownIds_[pending->kind] = id;
    }
    sd_bus_slot_unref(pending->slot);
    self.pending_.remove_if([&](const Pending& each) { return &each == pending; });
    return 0;
}

void FreedesktopNotifications::add(const UserNotificationRequest& request) {
    if (bus_ == nullptr) return;
    const std::string app(appName);
    const std::string entry(desktopEntry);
    const std::string summary = validUtf8(request.title);
    const std::string body = bodyText(request.body);
    std::uint32_t replaces = 0;
    if (const auto shown = shownIds_.find(request.kind); !request.kind.empty() && shown != shownIds_.end())
        replaces = shown->second;
    sd_bus_message* call = nullptr;
    int r = sd_bus_message_new_method_call(bus_->bus(), &call, kService, kPath, kInterface, "Notify");
    // app name, the notification of the same kind it replaces (0: none), icon, summary, body,
    // no actions, the desktop entry as a hint (servers show its name and icon), the server's
    // default expiry.
    if (r >= 0) {
        r = sd_bus_message_append(call, "susssas", app.c_str(), replaces, entry.c_str(), summary.c_str(),
                                  body.c_str(), 0);
    }
    if (r >= 0) r = sd_bus_message_append(call, "a{sv}", 1, "desktop-entry", "s", entry.c_str());
    if (r >= 0) r = sd_bus_message_append(call, "i", std::int32_t{-1});
    // The reply (the server's id) is read when it comes, so nothing waits for it here;
    // failures are silent by design.
    if (r >= 0 && !request.kind.empty()) {
        Pending& pending = pending_.emplace_back(Pending{this, request.kind, nullptr});
        const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(timeout_).count();
        r = sd_bus_call_async(bus_->bus(), &pending.slot, call, &FreedesktopNotifications::onNotifyReply,
                              &pending, static_cast<std::uint64_t>(usec));
        if (r < 0) pending_.pop_back();
    } else {
        if (r >= 0) r = sd_bus_message_set_expect_reply(call, 0);
        if (r >= 0) r = sd_bus_send(bus_->bus(), call, nullptr);
    }
    if (r >= 0) sd_bus_flush(bus_->bus());
    sd_bus_message_unref(call);
}

}  // namespace halterby::desktop
