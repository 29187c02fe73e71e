/*
 * Owns the parts of the program the user sees and routes requests to them. The context is taken
 * in, given a hook that leads back to openMainWindow, and then passed to the tray icon, the main
 * window and the window picker, so they can ask for the main window without knowing this class.
 * Region picking tries the desktop's picker first and falls back to a window of its own; both
 * report to regionPicked, which hands the rectangle to the app state.
 */
#include "ui/UserInterface.h"

#include <QGuiApplication>
#include <QScreen>

#include "ui/MainWindow.h"
#include "ui/TrayIcon.h"

namespace halterby::ui {

UserInterface::UserInterface(UiContext context, QObject* parent)
    : QObject(parent), context_(std::move(context)) {
    // Set before launch makes the tray icon, so the context passed on already has a working hook.
    // It captures this, so it must not be called once this object is gone.
    context_.openMainWindow = [this] { openMainWindow(); };
}

UserInterface::~UserInterface() {
    // Neither has a parent and a QPointer owns nothing, so both are deleted here; one already
    // destroyed reads as null, which delete accepts.
    delete window_.data();
    delete regionPicker_.data();
}

void UserInterface::launch(bool startedAtLogin) {
    tray_ = std::make_unique<TrayIcon>(context_);
    tray_->show();
    const bool hasTray = TrayIcon::isTrayAvailable();
    if (!hasTray) {
        context_.log.main.info(
            "No system tray on this desktop; the main window is the way to Halterby (launch it again to "
            "reopen it)");
    }
    // Presented, but the keyboard stays where the user is typing: Halterby may start while
    // something else is already in front.
    if (!(startedAtLogin && hasTray)) present(false);
}

void UserInterface::openMainWindow() {
    present(true);
}

void UserInterface::openWindowPicker() {
    if (!windowPicker_) windowPicker_ = std::make_unique<WindowPickerView>(context_);
    windowPicker_->present();
}

void UserInterface::startRegionPicker() {
    if (regionPicker_) regionPicker_->cancel();
    if (shellPick_) shellPick_->cancel();
    const auto picked = [this](std::optional<Rect> rect) { regionPicked(rect); };
    if (context_.shellRegionPicker != nullptr) {
        shellPick_ = std::make_unique<ShellRegionPick>(*context_.shellRegionPicker, context_.screens, picked);
        if (shellPick_->begin()) {
            context_.log.main.info("The desktop shows the region picker");
            return;
        }
        shellPick_.reset();
        context_.log.main.info(
            "The desktop cannot show its region picker now; Halterby opens its own window");
    }
    regionPicker_ =
        new RegionPickerView(context_.screens, context_.regionPickerDesktop, context_.log.main, picked);
    regionPicker_->begin();
}

void UserInterface::regionPicked(std::optional<Rect> rect) {
    const LogChannel& log = context_.log.main;
    if (!rect) {
        log.info("Region picking cancelled");
        return;
    }
    switch (context_.appState.chooseRegion(*rect)) {
        case AppState::RegionChoice::chosen: break;
        case AppState::RegionChoice::tooSmall:
            log.info("The drawn region is too small; nothing changes");
            break;
        case AppState::RegionChoice::offScreen:
            log.info("The drawn region lies on no monitor; nothing changes");
            break;
    }
}

void UserInterface::present(bool takeFocus) {
    if (!window_) {
        window_ = new MainWindow(context_);
        // Closing destroys the window and clears the QPointer, which makes the next call build a
        // new one.
        window_->setAttribute(Qt::WA_DeleteOnClose);
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = window_->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window_->move(frame.topLeft());
        }
    }
    if (window_->isMinimized()) window_->showNormal();
    // Set on each call and before show, since a window still open keeps the value of the last
    // call.
    window_->setAttribute(Qt::WA_ShowWithoutActivating, !takeFocus);
    window_->show();
    if (!takeFocus) return;
    window_->raise();
    window_->activateWindow();
}

}  // namespace halterby::ui
