#pragma once

// Halterby's face: the tray icon, the one main window and the two pickers. Decides at launch
// whether the window is presented, and (re)opens it on request.

#include <memory>

#include <QObject>
#include <QPointer>

#include "overlays/ShellRegionPick.h"
#include "ui/MainWindow.h"
#include "ui/RegionPickerView.h"
#include "ui/UiContext.h"
#include "ui/WindowPickerView.h"

namespace halterby::ui {

class TrayIcon;

class UserInterface final : public QObject {
    Q_OBJECT
public:
    /// `context.openMainWindow` is set to this interface's own.
    explicit UserInterface(UiContext context, QObject* parent = nullptr);
    ~UserInterface() override;

    /// Shows the tray icon and presents the main window (without taking the keyboard from the
    /// window in front), except when Halterby was started at login and its tray icon is shown.
    /// Without a tray host the main window is the way in, which one log line says.
    void launch(bool startedAtLogin);
    /// Presents, raises and activates the main window, made afresh (on Home) when it was
    /// closed; there is only one.
    void openMainWindow();

    /// Shows the window picker, made on first use and kept, raised and active.
    void openWindowPicker();
    /// Opens a fresh region picker over every monitor (ending one still open); a drawn region
    /// becomes the target and arms the lock, a cancelled one changes nothing. Where the
    /// compositor draws the picker itself, it does; otherwise (or when it cannot now) the
    /// picker is a window of Halterby's.
    void startRegionPicker();

    /// The main window while it is open; nullptr otherwise.
    [[nodiscard]] MainWindow* mainWindow() const { return window_; }
    [[nodiscard]] TrayIcon* trayIcon() const { return tray_.get(); }
    /// The window picker once made; nullptr before the first opening.
    [[nodiscard]] WindowPickerView* windowPicker() const { return windowPicker_.get(); }
    /// The region picker while it is open; nullptr otherwise.
    [[nodiscard]] RegionPickerView* regionPicker() const { return regionPicker_; }
    /// The compositor's region picker while it is open; nullptr otherwise.
    [[nodiscard]] const ShellRegionPick* shellRegionPick() const {
        return shellPick_ && shellPick_->isOpen() ? shellPick_.get() : nullptr;
    }
    [[nodiscard]] UiContext& context() { return context_; }

private:
    /// Shows the window, made afresh if needed; `takeFocus` also raises and activates it.
    void present(bool takeFocus);
    /// A region pick ended: a drawn region becomes the target.
    void regionPicked(std::optional<Rect> rect);

    UiContext context_;
    std::unique_ptr<TrayIcon> tray_;
    QPointer<MainWindow> window_;
    std::unique_ptr<WindowPickerView> windowPicker_;
    QPointer<RegionPickerView> regionPicker_;
    std::unique_ptr<ShellRegionPick> shellPick_;
};

}  // namespace halterby::ui
