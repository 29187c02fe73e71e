#pragma once

// Halterby's D-Bus interface (org.halterby.Halterby1 at /org/halterby/Halterby, under the name
// org.halterby.Halterby on the session bus), as data/org.halterby.Halterby1.xml describes it.
// Every method runs the AppState operation the menu or a picker runs; the properties follow
// AppState's observable values and announce their changes once per turn of the main loop.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "platform/LifetimeToken.h"
#include "platform/MainQueue.h"
#include "platform/linux/DBusConnection.h"
#include "platform/linux/DBusObject.h"

namespace halterby::app {

class DBusControl {
public:
    /// Serves the interface on `bus` and takes the name. Null, with the reason logged, when the
    /// object cannot be served; when another program holds the name the object is still served
    /// (reachable by this connection's unique name) and the log says so. `bus`, `delegate` and
    /// `queue` must outlive the result.
    [[nodiscard]] static std::unique_ptr<DBusControl> publish(desktop::DBusConnection& bus,
                                                              AppDelegate& delegate, MainQueue& queue,
                                                              const Log& log);
    DBusControl(const DBusControl&) = delete;
    DBusControl& operator=(const DBusControl&) = delete;

    /// True when this connection holds org.halterby.Halterby.
    [[nodiscard]] bool ownsName() const { return ownsName_; }

private:
    DBusControl(AppDelegate& delegate, MainQueue& queue) : delegate_(delegate), queue_(queue) {}
    [[nodiscard]] std::vector<desktop::DBusObject::Method> methods();
    [[nodiscard]] std::vector<desktop::DBusObject::Property> properties() const;
    void subscribe();
    /// Schedules one PropertiesChanged for whatever changed by the end of this turn.
    void noteChange();
    void announceChanges();

    AppDelegate& delegate_;
    MainQueue& queue_;
    std::vector<desktop::DBusObject::Property> properties_;
    std::unique_ptr<desktop::DBusObject> object_;
    std::vector<desktop::DBusValue> announced_;  // by property, as last announced
    std::vector<Subscription> subscriptions_;
    bool isAnnouncementPending_ = false;
    bool ownsName_ = false;
    LifetimeToken lifetime_;
};

}  // namespace halterby::app
