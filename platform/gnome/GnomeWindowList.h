#pragma once

// The window list and the front application from the shell. The extension tells of every
// change to a window's place, title or visibility and of every focus change, so the latest
// reading is answered from until it says something changed.

#include <optional>
#include <vector>

#include "platform/FrontmostApplicationSource.h"
#include "platform/LifetimeToken.h"
#include "platform/MainQueue.h"
#include "platform/NotificationDispatcher.h"
#include "platform/Registration.h"
#include "platform/WindowListSource.h"
#include "platform/common/FrontWindow.h"
#include "platform/gnome/GnomeDisplays.h"
#include "platform/gnome/GnomeLayout.h"
#include "platform/gnome/GnomeShell.h"

namespace halterby::gnome {

class GnomeWindowList final : public WindowListSource {
public:
    GnomeWindowList(GnomeShell& shell, GnomeDisplays& displays, MainQueue& queue);
    GnomeWindowList(const GnomeWindowList&) = delete;
    GnomeWindowList& operator=(const GnomeWindowList&) = delete;

    /// Every window, front to back; nullopt when the shell cannot be asked.
    [[nodiscard]] std::optional<std::vector<WindowRecord>> listWindows() override;
    [[nodiscard]] std::optional<WindowRecord> readWindow(std::uint32_t id) override;
    [[nodiscard]] std::int32_t ownProcessId() override;
    /// Told once per loop turn in which the extension said windows changed.
    [[nodiscard]] Registration watchPlaces(std::function<void()> onChange) override;

    /// The latest reading; nullopt when the shell cannot be asked.
    [[nodiscard]] const GnomeWindows* reading();

private:
    void markStale();

    GnomeShell& shell_;
    GnomeDisplays& displays_;
    MainQueue& queue_;
    std::optional<GnomeWindows> reading_;
    bool isNotifyPosted_ = false;
    ObserverList<> placeWatchers_;
    Registration windowsChanged_;
    Registration focusChanged_;
    Registration monitorsChanged_;
    LifetimeToken lifetime_;
};

/// The front application owns the focused window. Each focus change is announced at once in
/// the workspace notification centre, as applicationDeactivated (another process took the front,
/// or nothing has it) and applicationActivated.
class GnomeFrontmostApplication final : public FrontmostApplicationSource {
public:
    GnomeFrontmostApplication(GnomeShell& shell, GnomeWindowList& windows, NotificationDispatcher& workspace);
    GnomeFrontmostApplication(const GnomeFrontmostApplication&) = delete;
    GnomeFrontmostApplication& operator=(const GnomeFrontmostApplication&) = delete;

    [[nodiscard]] std::optional<RunningApplication> frontmostApplication() override;

private:
    [[nodiscard]] FrontWindow readFront();
    void onFocusChanged();

    GnomeWindowList& windows_;
    NotificationDispatcher& workspace_;
    FrontWindow last_;
    Registration focusChanged_;
};

}  // namespace halterby::gnome
