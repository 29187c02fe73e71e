#pragma once

// Halterby's icon in the desktop's tray (StatusNotifierItem where a host is on the session
// bus, XEmbed otherwise): its picture and tooltip tell the state, its menu holds the main
// commands. Both follow the state at once, also while the menu is closed.
//
// Qt picks the kind of tray once, when the icon is made. Started with a StatusNotifierItem
// host, the icon follows that host (it registers again with a new watcher); while no such host
// is left but a system tray of the X11 kind is, Halterby's own icon shows there instead, with
// the same picture and the same menu.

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
    /// True while Halterby's own icon stands in for Qt's in a system tray of the X11 kind.
    [[nodiscard]] bool isStandInShown() const { return standInShown_; }

private:
    void refresh();
    void perform(const MenuItem& item);
    void followTrayHosts();
    void showStandIn();

    UiContext& context_;
    std::unique_ptr<TrayMenu> menu_;
    // Asked before Qt's icon is made, when Qt asks the same.
    bool startedWithItemHost_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    TrayLook look_;
    std::optional<std::pair<TrayState, std::optional<Appearance>>> shownPicture_;
    Registration appearanceObservation_;
    bool isShown_ = false;
    bool standInShown_ = false;
    Registration hostsObservation_;
    Registration standInObservation_;
};

}  // namespace halterby::ui
