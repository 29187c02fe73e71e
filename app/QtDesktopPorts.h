#pragma once

// Small ports that Qt serves: pictures from the program's bundled resources, the application
// icon, and D-Bus connections watched by the event loop.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <QObject>

#include "platform/ApplicationIcon.h"
#include "platform/ResourceImages.h"

class QSocketNotifier;

namespace halterby::desktop {
class DBusConnection;
}

namespace halterby::app {

/// PNG pictures compiled into the program under ":/icons/<name>.png".
class QtResourceImages final : public ResourceImages {
public:
    std::optional<Image> loadImage(std::string_view name) override;
};

/// The icon the taskbar and window switcher show for Halterby. Without a GUI application
/// object (the program runs headless) there is nothing to show it on.
class QtApplicationIcon final : public ApplicationIcon {
public:
    void setApplicationIcon(const Image& image) override;
};

/// Handles a D-Bus connection's traffic whenever its socket becomes readable, and once on start
/// for what arrived before.
class DBusPump : public QObject {
    Q_OBJECT
public:
    explicit DBusPump(desktop::DBusConnection& connection, QObject* parent = nullptr);
    ~DBusPump() override;

    /// Called once, on the loop's next turn, when the connection breaks (the bus is gone).
    std::function<void()> onBroken;

private:
    void pump();

    desktop::DBusConnection& connection_;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool isBroken_ = false;
};

}  // namespace halterby::app
