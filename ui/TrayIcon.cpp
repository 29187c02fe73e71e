/*
 * Keeps the tray picture, tooltip and menu in step with AppState, and turns chosen menu items into
 * operations on it. Every observed change leads to refresh, which reads the whole state afresh
 * instead of using the value that changed. A choice travels the other way: the menu emits it,
 * perform acts on it, and the resulting state change comes back through refresh. Separately,
 * followTrayHosts decides whether the embedded icon must stand in for Qt's, and showStandIn copies
 * the current picture to it. Nothing appears in the tray until show is called.
 */
#include "ui/TrayIcon.h"

#include <algorithm>

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QToolTip>

#include "ui/Binding.h"
#include "ui/Symbols.h"
#include "ui/TargetActions.h"
#include "ui/TrayMenu.h"

namespace halterby::ui {

// Members are initialised in the order the class declares them, not the order written here, so
// startedWithItemHost_ must stay declared before icon_.
TrayIcon::TrayIcon(UiContext& context, QObject* parent)
    : QObject(parent),
      context_(context),
      menu_(std::make_unique<TrayMenu>()),
      startedWithItemHost_(context.statusNotifierHosts != nullptr &&
                           context.statusNotifierHosts->isHostPresent()),
      icon_(std::make_unique<QSystemTrayIcon>()) {
    // Qt's icon does not take ownership of the menu. As menu_ is declared before icon_, it is
    // destroyed after it, and the icon does not outlive its menu.
    icon_->setContextMenu(menu_.get());
    connect(menu_.get(), &TrayMenu::chosen, this, [this](const MenuItem& item) { perform(item); });
    // A left click opens the same menu: the icon is the program's pull-down menu. Under Wayland a
    // program cannot place a menu of its own where the click was (it would open as a window of
    // its own, tiled among the user's); there the tray host shows the menu itself on a right
    // click, and a left click does what such hosts expect of it: it opens the main window.
    const bool canPlaceMenu = !QGuiApplication::platformName().startsWith(QStringLiteral("wayland"));
    connect(icon_.get(), &QSystemTrayIcon::activated, this,
            [this, canPlaceMenu](QSystemTrayIcon::ActivationReason reason) {
                // Trigger is the plain click. The other reasons, such as a double or middle click
                // or a request for the context menu, are left to Qt and the tray host.
                if (reason != QSystemTrayIcon::Trigger) return;
                if (canPlaceMenu)
                    menu_->popup(QCursor::pos());
                else if (context_.openMainWindow)
                    context_.openMainWindow();
            });

    AppState& state = context_.appState;
    // The value passed is ignored: the picture depends on several of these at once, so refresh
    // works it out again from all of them.
    const auto refreshOnChange = [this](const auto&) { refresh(); };
    follow(this, state.engine.isTapInstalled, refreshOnChange);
    follow(this, state.engine.isConfining, refreshOnChange);
    follow(this, state.isPanicReleased, refreshOnChange);
    follow(this, state.isArmed, refreshOnChange);
    follow(this, state.engagementStatus, refreshOnChange);
    follow(this, state.heldActiveWindow, refreshOnChange);
    follow<ConfinementTarget>(this, observedTarget(state), refreshOnChange);
    // The settings matter here because the menu lists the profiles by name.
    follow<Settings>(this, observed(state.settingsStore), refreshOnChange);
    appearanceObservation_ = context_.appearance.observeChanges([this] { refresh(); });

    if (context_.statusNotifierHosts != nullptr && context_.embeddedTrayIcon != nullptr &&
        startedWithItemHost_) {
        hostsObservation_ = context_.statusNotifierHosts->observeChanges([this] { followTrayHosts(); });
        EmbeddedTrayIcon::Events events;
        events.trayChanged = [this] { followTrayHosts(); };
        // The picture is drawn at the tray's pixel size, so a new size needs a new drawing.
        events.resized = [this] {
            if (standInShown_) showStandIn();
        };
        // Either button opens the menu, as a left click on Qt's icon does.
        events.clicked = [this](int button) {
            // Takes the tooltip away first, so that it does not lie over the menu about to open.
            QToolTip::hideText();
            if (button == 1 || button == 3) menu_->popup(QCursor::pos());
        };
        // The text is read from Qt's icon, where refresh puts it, so both icons tell the same.
        // While the menu is open no tooltip is shown.
        events.hovered = [this](bool inside) {
            if (inside && !menu_->isVisible())
                QToolTip::showText(QCursor::pos(), icon_->toolTip());
            else
                QToolTip::hideText();
        };
        standInObservation_ = context_.embeddedTrayIcon->observe(std::move(events));
    }
}

TrayIcon::~TrayIcon() {
    // The embedded icon belongs to the context, not to this object, so it has to be taken down
    // explicitly. standInShown_ becomes true only after the pointer was checked, so no null test
    // is needed here.
    if (standInShown_) context_.embeddedTrayIcon->hide();
}

void TrayIcon::show() {
    icon_->show();
    isShown_ = true;
    followTrayHosts();
}

void TrayIcon::followTrayHosts() {
    EmbeddedTrayIcon* standIn = context_.embeddedTrayIcon;
    if (standIn == nullptr || context_.statusNotifierHosts == nullptr || !startedWithItemHost_) return;
    // Host present: not wanted. Host gone and an X11 tray there: wanted. Host back, or the tray
    // gone too: not wanted again.
    const bool wanted =
        isShown_ && !context_.statusNotifierHosts->isHostPresent() && standIn->isTrayPresent();
    // Both observers call this method, and many calls change nothing; only a real transition logs
    // and shows or hides.
    if (wanted == standInShown_) return;
    standInShown_ = wanted;
    if (wanted) {
        context_.log.main.info("The status notifier host went; Halterby's icon shows in the system tray");
        showStandIn();
    } else {
        context_.log.main.info(standIn->isTrayPresent()
                                   ? "A status notifier host is back; Halterby's icon is there"
                                   : "The system tray went");
        standIn->hide();
    }
}

// Draws whatever Qt's icon holds at this moment, so a new picture must be set on icon_ before this
// is called, as refresh does.
void TrayIcon::showStandIn() {
    const Size size = context_.embeddedTrayIcon->pixelSize();
    QImage picture(static_cast<int>(size.width), static_cast<int>(size.height),
                   QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter painter(&picture);
        icon_->icon().paint(&painter, picture.rect());
    }
    Image image{picture.width(), picture.height(), {}};
    image.pixels.reserve(static_cast<std::size_t>(picture.width()) *
                         static_cast<std::size_t>(picture.height()));
    // Copied line by line through constScanLine, as a QImage may pad its lines. Each pixel is one
    // 32-bit premultiplied ARGB value, and the result is packed without gaps: a 24 by 24 picture
    // gives 576 values.
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(picture.constScanLine(y));
        image.pixels.insert(image.pixels.end(), row, row + picture.width());
    }
    context_.embeddedTrayIcon->show(image);
}

bool TrayIcon::isTrayAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

// May run at any time and repeatedly: the picture and the tooltip are set only when they differ,
// and the menu is updated in place where it can be.
void TrayIcon::refresh() {
    AppState& state = context_.appState;
    look_ =
        trayLook(state.engine.isTapInstalled, state.isPanicReleased, state.engine.isConfining, state.isArmed);
    const auto appearance = context_.appearance.effectiveAppearance();
    const std::pair picture{look_.state, appearance};
    // shownPicture_ starts empty, which differs from any pair, so the first call sets an icon in
    // any case. After that only a new state or appearance does.
    if (shownPicture_ != picture) {
        icon_->setIcon(trayIcon(look_.state, appearance));
        shownPicture_ = picture;
        if (standInShown_) showStandIn();
    }
    // The label is a string_view, which need not end in a null character, so its length is passed
    // along.
    QString label = QString::fromUtf8(look_.label.data(), static_cast<qsizetype>(look_.label.size()));
    // Following the active window, the tooltip names the one held.
    if (const auto& held = state.heldActiveWindow.get(); held && look_.state == TrayState::locked)
        label += QStringLiteral("\nHolding ") + QString::fromStdString(*held);
    if (icon_->toolTip() != label) icon_->setToolTip(label);

    MenuInputs inputs;
    inputs.engagementStatus = state.engagementStatus.get();
    inputs.isArmed = state.isArmed;
    inputs.currentMode = state.currentTarget().mode;
    for (const Profile& profile : state.settingsStore.settings().profiles) {
        inputs.profiles.push_back({profile.id, profile.name});
    }
    // Often runs while a menu item's own handler is still active, since choosing an item changes
    // the state. TrayMenu keeps its actions when the items have the same shape, so that action
    // survives.
    menu_->show(trayMenu(inputs));
}

void TrayIcon::perform(const MenuItem& item) {
    AppState& state = context_.appState;
    switch (item.command) {
        case MenuCommand::none: break;
        case MenuCommand::toggleLock: toggleLock(state); break;
        case MenuCommand::panicRelease: state.panicRelease(); break;
        case MenuCommand::chooseMode:
            // The mode is optional in a menu item; an item without one changes nothing.
            if (item.mode) chooseMode(state, *item.mode);
            break;
        case MenuCommand::pickWindow: context_.notifications.post(AppNotification::openWindowPicker); break;
        case MenuCommand::drawRegion: context_.notifications.post(AppNotification::startRegionPicker); break;
        case MenuCommand::applyProfile: {
            const auto& profiles = state.settingsStore.settings().profiles;
            // The item carries only the profile's id, so the profile is looked up in the current
            // settings. If it has been removed since, the choice does nothing.
            const auto found = std::find_if(profiles.begin(), profiles.end(), [&](const Profile& profile) {
                return profile.id == item.profileId;
            });
            // A copy is passed, so the argument stays valid even if applying the profile changes
            // the list it was found in.
            if (found != profiles.end()) applyProfile(state, Profile(*found));
            break;
        }
        case MenuCommand::openMainWindow:
            // Calling an empty std::function throws, so a program that has set no such function
            // gets no action instead.
            if (context_.openMainWindow) context_.openMainWindow();
            break;
        case MenuCommand::quit:
            if (context_.quit) context_.quit();
            break;
    }
}

}  // namespace halterby::ui
