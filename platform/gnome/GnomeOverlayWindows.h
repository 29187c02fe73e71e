#pragma once

// The overlays under GNOME Shell: the extension draws the border and the dimming as shell
// actors that let clicks through, and each shield panel as a reactive actor that swallows
// them. The windows made here only note what they should show; the whole picture goes to the
// shell in one call on the next loop turn after any change, so a recompute that moves
// everything costs one round trip.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/LifetimeToken.h"
#include "platform/MainQueue.h"
#include "platform/OverlayWindows.h"
#include "platform/Registration.h"
#include "platform/gnome/GnomeDisplays.h"
#include "platform/gnome/GnomeShell.h"

namespace halterby::gnome {

/// What every overlay window shows, shared by them and sent whole.
class OverlayScene {
public:
    OverlayScene(GnomeShell& shell, GnomeDisplays& displays, MainQueue& queue);
    ~OverlayScene();

    struct Entry {
        enum class Kind { border, dim, shield } kind = Kind::border;
        Rect frame;
        bool isVisible = false;
        BorderDrawing border;
        DimDrawing dim;
    };
    /// A new entry of `kind`; its index.
    std::size_t add(Entry::Kind kind);
    void remove(std::size_t index);
    [[nodiscard]] Entry& entry(std::size_t index) { return *entries_[index]; }
    /// Sends the picture on the next loop turn.
    void changed();
    /// The JSON the shell is sent for the present picture (stage coordinates).
    [[nodiscard]] std::string json() const;

private:
    void send();

    GnomeShell& shell_;
    GnomeDisplays& displays_;
    MainQueue& queue_;
    std::vector<std::optional<Entry>> entries_;
    std::string lastSent_;
    bool isSendPosted_ = false;
    Registration returned_;
    LifetimeToken lifetime_;
};

class GnomeOverlayWindows final : public OverlayWindows {
public:
    GnomeOverlayWindows(GnomeShell& shell, GnomeDisplays& displays, MainQueue& queue)
        : scene_(std::make_shared<OverlayScene>(shell, displays, queue)) {}

    [[nodiscard]] std::unique_ptr<BorderWindow> makeBorderWindow() override;
    [[nodiscard]] std::unique_ptr<DimWindow> makeDimWindow() override;
    [[nodiscard]] std::unique_ptr<ShieldPanel> makeShieldPanel() override;

    [[nodiscard]] OverlayScene& scene() { return *scene_; }

private:
    std::shared_ptr<OverlayScene> scene_;
};

}  // namespace halterby::gnome
