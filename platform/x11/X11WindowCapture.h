#pragma once

// Pictures of single windows through Composite: the window is redirected off-screen for the
// moment of the capture (automatically, so the server keeps showing it), its pixmap named
// and read, and the picture scaled to the asked size. Captures and the window list are read one
// after another on a worker thread with a connection of its own, so that a desktop of
// thousands of windows never holds up the main thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <QObject>

#include "platform/MainQueue.h"
#include "platform/WindowCapture.h"
#include "platform/common/Log.h"
#include "platform/x11/X11Connection.h"

namespace halterby::x11 {

class X11Monitors;

class X11WindowCapture final : public WindowCapture {
public:
    /// How many windows a listing asks about before it waits for the answers.
    static constexpr std::size_t listingBatch = 64;

    /// Lists windows over `connection` (which must outlive it) and captures on the same
    /// display. Completions are posted to `queue`. Create on the main thread, where a Qt
    /// event loop runs: captured pictures come back through it.
    X11WindowCapture(X11Connection& connection, MainQueue& queue, const Log& log);
    X11WindowCapture(const X11WindowCapture&) = delete;
    X11WindowCapture& operator=(const X11WindowCapture&) = delete;
    /// Stops the worker after the capture it is taking; the others never complete.
    ~X11WindowCapture() override;

    /// The viewable client windows (`_NET_CLIENT_LIST`) with their client areas in global
    /// space; an empty list without a window manager, nullopt without Composite or server.
    /// Every call made while a listing is on its way is answered with that one listing.
    void shareableWindows(ContentCompletion completion) override;
    /// The window's picture, fitted into `width` × `height` with its proportions kept;
    /// nullopt for a window that is gone or not viewable, or a size without area.
    void captureWindow(std::uint32_t windowID, int width, int height, ImageCompletion completion) override;

private:
    class Worker;

    void finish(std::uint64_t job, std::optional<Image> image);
    void finishList(std::optional<std::vector<CapturableWindow>> windows);
    [[nodiscard]] bool hasComposite() const;

    X11Connection& connection_;
    MainQueue& queue_;
    const Log& log_;
    std::unique_ptr<X11Monitors> monitors_;
    std::vector<ContentCompletion> waitingForList_;
    std::unordered_map<std::uint64_t, ImageCompletion> pending_;
    std::uint64_t nextJob_ = 1;
    // Lives on the main thread; the worker hands results to it. Destroying it drops results
    // still on their way.
    QObject context_;
    std::unique_ptr<Worker> worker_;
};

}  // namespace halterby::x11
