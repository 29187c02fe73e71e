#pragma once

// User notifications through the desktop's notification server (org.freedesktop.Notifications
// on the session bus). Permission to notify means a server answers; the answer is kept for the
// rest of the run.

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/UserNotificationCenter.h"
#include "platform/common/SdBus.h"

namespace halterby::desktop {

class DBusConnection;

class FreedesktopNotifications final : public UserNotificationCenter {
public:
    static constexpr std::string_view appName = "Halterby";
    /// The desktop entry and icon the server shows the notifications under.
    static constexpr std::string_view desktopEntry = HALTERBY_APP_ID;

    /// Talks over `bus`, which may be null (no session bus: every request is denied and nothing
    /// is shown). A call waits at most `timeout` for the server.
    explicit FreedesktopNotifications(DBusConnection* bus,
                                      std::chrono::milliseconds timeout = std::chrono::milliseconds{500})
        : bus_(bus), timeout_(timeout) {}
    ~FreedesktopNotifications() override = default;
    FreedesktopNotifications(const FreedesktopNotifications&) = delete;
    FreedesktopNotifications& operator=(const FreedesktopNotifications&) = delete;

    /// Not determined until `requestAuthorization`, then its answer.
    void getAuthorizationStatus(std::function<void(NotificationAuthorization)> completion) override;
    /// Asks the server for its capabilities: an answer means authorized; none (no server, an
    /// error, the timeout) means denied. The completion runs before this returns.
    void requestAuthorization(std::function<void(bool granted)> completion) override;
    /// Sends Notify without waiting for the reply, with Halterby's icon and desktop entry. It
    /// replaces the last notification of the same kind whose id the server has told by then
    /// (its replies are read as the bus is).
    void add(const UserNotificationRequest& request) override;

    /// `text` as the server must get it: valid UTF-8 without NULs (each bad byte and each NUL
    /// becomes U+FFFD), and with markup characters escaped unless the server is known to show
    /// bodies as plain text.
    [[nodiscard]] std::string bodyText(std::string_view text) const;
    /// True while a notification's id has not come back from the server yet.
    [[nodiscard]] bool awaitsReplies() const { return !pending_.empty(); }

private:
    struct Pending {
        FreedesktopNotifications* owner = nullptr;
        std::string kind;
        sdbus::Slot slot;  // a reply still on its way when it goes finds nobody to tell
    };
    static int onNotifyReply(sd_bus_message* reply, void* pending, sd_bus_error* error);

    DBusConnection* bus_;
    std::map<std::string, std::uint32_t, std::less<>> shownIds_;
    std::list<Pending> pending_;
    std::chrono::milliseconds timeout_;
    NotificationAuthorization status_ = NotificationAuthorization::notDetermined;
    // Unknown until the capabilities were read; servers mostly do interpret markup.
    std::optional<bool> serverReadsMarkup_;
};

}  // namespace halterby::desktop
