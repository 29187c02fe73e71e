#pragma once

// Halterby's icon in the desktop's tray (StatusNotifierItem where a host is on the session
// bus, XEmbed otherwise): its picture and tooltip tell the state, its menu holds the main
// commands. Both follow the state at once, also while the menu is closed.

#include <memory>
#include <optional>

#include <QObject>

#include "platform/Registration.h"
#include "ui/MenuModel.h"
#include "ui/TrayLook.h"
#include "ui/UiContext.h"

class QSystemTrayIcon;

namespace halterby::ui {

class TrayMenu;

class TrayIcon final : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(UiContext& context, QObject* parent = nullptr);
    ~TrayIcon() override;

    /// Puts the icon in the tray; it appears whenever a tray host is there, now or later.
    void show();
    /// True while a tray host shows icons.
    [[nodiscard]] static bool isTrayAvailable();

    [[nodiscard]] const TrayLook& look() const { return look_; }
    [[nodiscard]] QSystemTrayIcon& systemTrayIcon() const { return *icon_; }
    [[nodiscard]] TrayMenu& menu() const { return *menu_; }

private:
    void refresh();
    void perform(const MenuItem& item);

    UiContext& context_;
    std::unique_ptr<TrayMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    TrayLook look_;
    std::optional<std::pair<TrayState, std::optional<Appearance>>> shownPicture_;
    Registration appearanceObservation_;
};

}  // namespace halterby::ui
