#include "platform/linux/FreedesktopNotifications.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <vector>

#include "platform/linux/DBusConnection.h"

namespace halterby::desktop {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// Length of the valid UTF-8 sequence at the start of `text`, 0 when it is not one.
std::size_t validSequenceLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
}

}  // namespace

std::string validUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = validSequenceLength(text);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            text.remove_prefix(1);
        } else {
            out.append(text.substr(0, length));
            text.remove_prefix(length);
        }
    }
    return out;
}

std::string FreedesktopNotifications::bodyText(std::string_view text) const {
    std::string valid = validUtf8(text);
    // A window title in the body must show as written, never as markup (or a link).
    if (serverReadsMarkup_ == false) return valid;
    std::string escaped;
    escaped.reserve(valid.size());
    for (const char c : valid) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            default: escaped += c;
        }
    }
    return escaped;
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
        sd_bus_error error = SD_BUS_ERROR_NULL;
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
