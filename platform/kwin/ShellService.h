#pragma once

#include <QDBusContext>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

#include "platform/kwin/Overlays.h"
#include "platform/kwin/PointerHold.h"
#include "platform/kwin/RegionPicker.h"

class QDBusServiceWatcher;

namespace KWin {
class Window;
}

namespace halterby::kwin {

/// Halterby's shell interface (org.halterby.Shell1, the one the GNOME Shell extension serves)
/// inside KWin: the program finds KWin the way it finds GNOME Shell and speaks to both alike.
/// Only the owner of org.halterby.Halterby may change anything; when that owner leaves the bus
/// (quit, killed, crashed) the pointer, the key combinations, the overlays, the region picker and
/// everything else are let go at once, so a dead program never leaves the pointer held.
class ShellService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.halterby.Shell1")

public:
    ShellService();
    ~ShellService() override;

    /// The action number for an accelerator in mutter's syntax ("<Control><Alt>0x2e", a key
    /// code in hex), or 0 for one that cannot be read.
    static std::optional<PointerHold::Accelerator> parseAccelerator(const QString& text, quint32 action);

public Q_SLOTS:
    Q_SCRIPTABLE uint Hello(QString& shellVersion);
    Q_SCRIPTABLE void Confine(int x, int y, int width, int height);
    Q_SCRIPTABLE void Release();
    Q_SCRIPTABLE void Heartbeat();
    Q_SCRIPTABLE void SetPanicAccelerator(uint action);
    Q_SCRIPTABLE void SetHoldModifiers(uint mask);
    Q_SCRIPTABLE void Warp(int x, int y);
    Q_SCRIPTABLE int GetPointer(int& y, uint& modifiers);
    Q_SCRIPTABLE QString GetWindows();
    Q_SCRIPTABLE qulonglong GetFocusedWindow();
    Q_SCRIPTABLE QString GetMonitors();
    Q_SCRIPTABLE void SetOverlays(const QString& overlays);
    Q_SCRIPTABLE uint OpenRegionPicker();
    Q_SCRIPTABLE void CloseRegionPicker();
    Q_SCRIPTABLE uint GrabAccelerator(const QString& accelerator);
    Q_SCRIPTABLE uint WatchAccelerator(const QString& accelerator);
    Q_SCRIPTABLE bool UngrabAccelerator(uint action);

Q_SIGNALS:
    Q_SCRIPTABLE void AcceleratorActivated(uint action);
    Q_SCRIPTABLE void LetGo(const QString& reason);
    Q_SCRIPTABLE void WindowsChanged();
    Q_SCRIPTABLE void FocusChanged(qulonglong id);
    Q_SCRIPTABLE void MonitorsChanged();
    Q_SCRIPTABLE void ModifiersChanged(uint modifiers);
    Q_SCRIPTABLE void RegionPickerEnded(uint picker, bool drawn, double x1, double y1, double x2, double y2);

private:
    [[nodiscard]] bool isFromOwner();
    void ownerChanged(const QString& newOwner);
    void dropEverything();
    /// Lets the pointer go without the program, and tells it why.
    void letGo(const QString& reason);
    void watchWindow(KWin::Window* window);
    [[nodiscard]] qulonglong idOf(KWin::Window* window);
    uint addAccelerator(const QString& text);

    PointerHold hold_;
    Overlays overlays_;
    RegionPicker picker_;
    uint pickerNumber_ = 0;
    std::unique_ptr<QDBusServiceWatcher> ownerWatch_;
    QString owner_;
    QHash<KWin::Window*, qulonglong> ids_;
    qulonglong nextId_ = 1;
    quint32 nextAction_ = 1;
    quint32 panicAction_ = 0;
    QTimer windowsChanged_;
    // A program that said it is alive while the pointer is held must say so again within this.
    QTimer silence_;
};

}  // namespace halterby::kwin
