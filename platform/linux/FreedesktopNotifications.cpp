#include "platform/linux/FreedesktopNotifications.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <vector>

#include "model/UnicodeText.h"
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

void FreedesktopNotifications::add(const UserNotificationRequest& request) {
    if (bus_ == nullptr) return;
    const std::string app(appName);
    const std::string summary = validUtf8(request.title);
    const std::string body = bodyText(request.body);
    sd_bus_message* call = nullptr;
    int r = sd_bus_message_new_method_call(bus_->bus(), &call, kService, kPath, kInterface, "Notify");
    // app name, replaces id (0: a new one), icon, summary, body, no actions, no hints, the
    // server's default expiry.
    if (r >= 0) {
        r = sd_bus_message_append(call, "susssasa{sv}i", app.c_str(), std::uint32_t{0}, "", summary.c_str(),
                                  body.c_str(), 0, 0, std::int32_t{-1});
    }
    // The reply (the server's id) is of no use, and waiting for it would hold up the main
    // thread; failures are silent by design.
    if (r >= 0) r = sd_bus_message_set_expect_reply(call, 0);
    if (r >= 0) r = sd_bus_send(bus_->bus(), call, nullptr);
    if (r >= 0) sd_bus_flush(bus_->bus());
    sd_bus_message_unref(call);
}

}  // namespace halterby::desktop
