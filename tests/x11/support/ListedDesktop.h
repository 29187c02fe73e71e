#pragma once

// A private X session with a window list over it, desktop entries of the test's own, and
// helpers that give client windows the properties real applications set.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <xcb/xcb.h>

#include "platform/WindowListSource.h"
#include "platform/common/Log.h"
#include "platform/sim/SimLogSink.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11WindowList.h"
#include "tests/x11/support/XSession.h"

namespace halterby::xtest {

class ListedDesktop {
public:
    /// Starts the session; nullptr with `error` filled in when it cannot.
    static std::unique_ptr<ListedDesktop> start(const XSession::Options& options,
                                                XSession::StartError& error);

    /// Sets an 8-bit property of `type` ("UTF8_STRING", "STRING", ...) to `bytes`.
    void setText(xcb_window_t window, const std::string& property, const std::string& type,
                 std::string_view bytes);
    void setCardinal(xcb_window_t window, const std::string& property, std::uint32_t value);
    void setAtoms(xcb_window_t window, const std::string& property, const std::vector<std::string>& names);
    /// WM_CLASS with its two NUL-ended names.
    void setClass(xcb_window_t window, const std::string& instance, const std::string& className);

    /// The window's record in a fresh listing, if it is in it.
    [[nodiscard]] std::optional<WindowRecord> listed(xcb_window_t window);
    /// Numbers of a fresh listing, front to back.
    [[nodiscard]] std::vector<std::uint32_t> numbers();
    /// Hands every event the server has sent so far to the connection's handlers: a round trip
    /// puts them all in the connection's queue, and the drain delivers them.
    void settle();
    /// Waits (bounded) until `done` holds, running the event loop.
    [[nodiscard]] bool waitUntil(const std::function<bool()>& done);
    /// Waits until a window of process `pid` is listed and gives its number.
    [[nodiscard]] std::optional<std::uint32_t> waitForWindowOf(std::int32_t pid);
    /// Lines logged at error level.
    [[nodiscard]] std::vector<std::string> errors() const;

    sim::SimLogSink sink;
    Log log{sink};
    std::unique_ptr<XSession> session;
    std::unique_ptr<x11::X11Connection> connection;
    std::filesystem::path applications;  // the only directory of desktop entries
    std::unique_ptr<x11::X11WindowList> windows;

private:
    ListedDesktop() = default;
};

}  // namespace halterby::xtest
