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
        sdbus::Message call;
        sdbus::Message reply;
        sd_bus_error error{};
        int r = sd_bus_message_new_method_call(bus_->bus(), call.put(), kService, kPath, kInterface,
                                               "GetCapabilities");
        if (r >= 0) {
            const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(timeout_).count();
            r = sd_bus_call(bus_->bus(), call.get(), static_cast<std::uint64_t>(usec), &error, reply.put());
        }
        if (r >= 0) {
            granted = true;
            std::vector<std::string> capabilities;
            if (sd_bus_message_enter_container(reply.get(), 'a', "s") > 0) {
                const char* capability = nullptr;
                while (sd_bus_message_read(reply.get(), "s", &capability) > 0)
                    capabilities.emplace_back(capability);
                sd_bus_message_exit_container(reply.get());
            }
            serverReadsMarkup_ =
                std::find(capabilities.begin(), capabilities.end(), "body-markup") != capabilities.end();
        }
        sd_bus_error_free(&error);
    }
    status_ = granted ? NotificationAuthorization::authorized : NotificationAuthorization::denied;
    completion(granted);
}

int FreedesktopNotifications::onNotifyReply(sd_bus_message* reply, void* data, sd_bus_error*) {
    auto* pending = static_cast<Pending*>(data);
    FreedesktopNotifications& self = *pending->owner;
    std::uint32_t id = 0;
    if (sd_bus_message_is_method_error(reply, nullptr) == 0 && sd_bus_message_read(reply, "u", &id) > 0 &&
        id != 0) {
        self.shownIds_[pending->kind] = id;
    }
    // Its slot goes with it.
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
    sdbus::Message call;
    int r = sd_bus_message_new_method_call(bus_->bus(), call.put(), kService, kPath, kInterface, "Notify");
    // app name, the notification of the same kind it replaces (0: none), icon, summary, body,
    // no actions, the desktop entry as a hint (servers show its name and icon), the server's
    // default expiry.
    if (r >= 0) {
        r = sd_bus_message_append(call.get(), "susssas", app.c_str(), replaces, entry.c_str(),
                                  summary.c_str(), body.c_str(), 0);
    }
    if (r >= 0) r = sd_bus_message_append(call.get(), "a{sv}", 1, "desktop-entry", "s", entry.c_str());
    if (r >= 0) r = sd_bus_message_append(call.get(), "i", std::int32_t{-1});
    // The reply (the server's id) is read when it comes, so nothing waits for it here;
    // failures are silent by design.
    if (r >= 0 && !request.kind.empty()) {
        Pending& pending = pending_.emplace_back(Pending{this, request.kind, {}});
        const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(timeout_).count();
        r = sd_bus_call_async(bus_->bus(), pending.slot.put(), call.get(),
                              &FreedesktopNotifications::onNotifyReply, &pending,
                              static_cast<std::uint64_t>(usec));
        if (r < 0) pending_.pop_back();
    } else {
        if (r >= 0) r = sd_bus_message_set_expect_reply(call.get(), 0);
        if (r >= 0) r = sd_bus_send(bus_->bus(), call.get(), nullptr);
    }
    if (r >= 0) sd_bus_flush(bus_->bus());
}

}  // namespace halterby::desktop
