#pragma once

// A client of Halterby's GNOME Shell extension (org.halterby.Shell1 on the session bus; the
// interface is described in org.halterby.Shell1.xml beside this file). Calls wait at most a
// short deadline: the extension answers from the compositor's own loop within a frame, and a
// shell that does not answer in time is treated as not answering, never waited on again for
// longer. Its signals are handled when the session bus is processed on the main loop. The
// extension leaving the bus (the screen locked, the extension switched off, the shell
// restarted) is told through onLost, and calls are no-ops until it comes back; then `returned`
// tells the ports to hand it what they hold again.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/ObserverList.h"
#include "platform/common/Log.h"
#include "platform/common/SdBus.h"

namespace halterby::gnome {

inline constexpr const char* kShellBusName = "org.halterby.Shell";
inline constexpr const char* kShellObjectPath = "/org/halterby/Shell";
inline constexpr const char* kShellInterface = "org.halterby.Shell1";
/// The interface version this program speaks.
inline constexpr std::uint32_t kShellInterfaceVersion = 1;
/// The extension's UUID, as GNOME Shell names it.
inline constexpr const char* kExtensionUuid = "halterby@halterby.org";

/// How the extension's region picker ended: a drag from (x1, y1) to (x2, y2) in stage
/// coordinates, or cancelled (drawn false).
struct RegionPickerOutcome {
    std::uint32_t picker = 0;  // the number openRegionPicker gave
    bool drawn = false;
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
};

struct PointerReading {
    int x = 0;
    int y = 0;
    std::uint32_t modifiers = 0;  // Clutter's modifier mask
};

class GnomeShell {
public:
    static constexpr std::chrono::milliseconds defaultDeadline{1000};

    /// Asks the extension on `bus` (not owned; it must outlive this) for its version. Null, with
    /// the reason in `error`, when it does not answer or speaks another version.
    [[nodiscard]] static std::unique_ptr<GnomeShell> connect(
        sd_bus* bus, const LogChannel& log, std::string& error,
        std::chrono::milliseconds deadline = defaultDeadline);
    /// As connect(), but where the extension does not answer (not switched on yet), a client
    /// that waits for it: lost, with the reason in `error`, until the extension takes its name
    /// on the bus; then it is greeted and `returned` told. Null only without a bus.
    [[nodiscard]] static std::unique_ptr<GnomeShell> follow(
        sd_bus* bus, const LogChannel& log, std::string& error,
        std::chrono::milliseconds deadline = defaultDeadline);
    ~GnomeShell();
    GnomeShell(const GnomeShell&) = delete;
    GnomeShell& operator=(const GnomeShell&) = delete;

    /// The shell's version as it reported it, e.g. "43.9"; Halterby's KWin plugin, which serves
    /// the same interface under Plasma, says "KWin 6.3.6".
    [[nodiscard]] const std::string& shellVersion() const { return shellVersion_; }
    [[nodiscard]] bool isKWin() const { return shellVersion_.starts_with("KWin "); }
    [[nodiscard]] bool isLost() const { return isLost_; }
    /// True once the extension has answered, now or before.
    [[nodiscard]] bool hasAnswered() const { return hasAnswered_; }
    /// Asks GNOME Shell to switch Halterby's extension on (org.gnome.Shell.Extensions'
    /// EnableExtension); false, logged, when the shell refused (it does not know the extension
    /// yet: installed after the shell started) or did not answer. The extension then comes as
    /// it comes back after a screen lock.
    bool enableExtension();

    bool confine(int x, int y, int width, int height);
    bool release();
    bool setHoldModifiers(std::uint32_t mask);
    bool warp(int x, int y);
    [[nodiscard]] std::optional<PointerReading> pointer();
    /// The JSON texts the extension answers; nullopt when it did not answer.
    [[nodiscard]] std::optional<std::string> windows();
    [[nodiscard]] std::optional<std::string> monitors();
    /// The focused window's id, 0 for none; nullopt when the extension did not answer.
    [[nodiscard]] std::optional<std::uint64_t> focusedWindow();
    bool setOverlays(const std::string& json);
    /// The action number of the grabbed accelerator; 0 when the shell refused it, nullopt when
    /// it did not answer.
    [[nodiscard]] std::optional<std::uint32_t> grabAccelerator(const std::string& accelerator);
    /// For a combination the shell binds already (named by keysym, "<Control><Alt>Escape"): its
    /// presses are told as well. The action number; 0 when no binding of the shell has it.
    [[nodiscard]] std::optional<std::uint32_t> watchAccelerator(const std::string& accelerator);
    bool ungrabAccelerator(std::uint32_t action);
    /// Shows the extension's region picker; its number, which its end (regionPickerEnded)
    /// carries. Nothing when the shell refused (another modal dialog holds the pointer) or has
    /// no picker (an extension older than this program, still running until the next login).
    [[nodiscard]] std::optional<std::uint32_t> openRegionPicker();
    bool closeRegionPicker();
    /// Tells the extension the program is alive, without waiting for an answer. Once told while
    /// the pointer is held, the extension lets it go after a second without hearing it again.
    void heartbeat();
    /// Makes a grabbed action the panic key, which the extension then answers itself at once;
    /// 0 for none.
    bool setPanicAccelerator(std::uint32_t action);

    ObserverList<> windowsChanged;
    ObserverList<std::uint64_t> focusChanged;
    ObserverList<> monitorsChanged;
    ObserverList<std::uint32_t> modifiersChanged;
    ObserverList<std::uint32_t> acceleratorActivated;
    ObserverList<RegionPickerOutcome> regionPickerEnded;
    /// The extension let the pointer go by itself: "panic" or "unanswered".
    ObserverList<const std::string&> letGo;
    /// The pointer was seen outside the area the barriers hold (stage pixels).
    ObserverList<int, int> pointerOutside;
    /// Called when the extension leaves the bus.
    std::function<void()> onLost;
    /// The extension left the bus: what it showed is gone with it.
    ObserverList<> lost;
    /// The extension is back after it left: it holds nothing of ours.
    ObserverList<> returned;

private:
    GnomeShell(sd_bus* bus, const LogChannel& log, std::chrono::milliseconds deadline);
    /// Calls `member` with `arguments`, as `signature` describes them; the reply, or none
    /// (logged) when the call failed.
    template <typename... Arguments>
    sdbus::Message call(const char* member, const char* signature, Arguments... arguments);
    /// Sends `request`, made for `member` with the result `made`; the reply, or none (logged).
    sdbus::Message send(const char* member, const sdbus::Message& request, int made);
    /// The action number a reply carries.
    static std::optional<std::uint32_t> actionOf(const sdbus::Message& reply);
    /// True when the call was answered.
    static bool done(const sdbus::Message& reply) { return static_cast<bool>(reply); }
    [[nodiscard]] std::optional<std::string> callString(const char* member);
    /// Asks the extension for its version; false, with the reason, when it cannot be used.
    bool greet(std::string& error);
    /// Follows the extension's signals and its name changing hands; false when the bus refused.
    bool listen();
    void greetAgain();
    void markLost();
    friend struct ShellSignals;

    sd_bus* bus_;
    const LogChannel& log_;
    std::chrono::milliseconds deadline_;
    std::string shellVersion_;
    std::string owner_;
    bool isLost_ = false;
    bool hasAnswered_ = false;
    bool hasLoggedFailure_ = false;
    sdbus::Slot signalSlot_;
    sdbus::Slot ownerSlot_;
};

}  // namespace halterby::gnome
