#pragma once

// Whether a StatusNotifierItem host shows items on the session bus, followed as watchers and
// hosts come and go: the watcher's name changing owner, and its host registered and
// unregistered signals (a desktop's watcher may outlive the panel that hosts its items).

#include "platform/ObserverList.h"
#include "platform/TrayHosts.h"

struct sd_bus_slot;

namespace halterby::desktop {

class DBusConnection;

class StatusNotifierWatch final : public StatusNotifierHosts {
public:
    static constexpr const char* watcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char* watcherPath = "/StatusNotifierWatcher";

    /// Follows the watcher on `bus` (null: there never is a host).
    explicit StatusNotifierWatch(DBusConnection* bus);
    ~StatusNotifierWatch() override;
    StatusNotifierWatch(const StatusNotifierWatch&) = delete;
    StatusNotifierWatch& operator=(const StatusNotifierWatch&) = delete;

    /// As last learnt: asked of the watcher when it came, and again at each of its signals.
    [[nodiscard]] bool isHostPresent() override { return hostPresent_; }
    [[nodiscard]] Registration observeChanges(std::function<void()> onChange) override;

private:
    friend struct StatusNotifierSignals;
    void reread();

    DBusConnection* bus_;
    bool hostPresent_ = false;
    sd_bus_slot* owner_ = nullptr;
    sd_bus_slot* registered_ = nullptr;
    sd_bus_slot* unregistered_ = nullptr;
    ObserverList<> observers_;
};

}  // namespace halterby::desktop
