/*
 * Gives callers one typed method per log message, so that wording, channel and level are settled
 * here. A method of Log passes its format from logformat, with the arguments in placeholder order,
 * to one of the channels. The channel's debug, info or error adds the level, and write renders the
 * text and passes it to the sink together with the subsystem and category. The compiler does not
 * match arguments to placeholders, so a format and its method have to be changed together.
 */
#pragma once

// Halterby's four log channels and every message it writes. Formats use "%{public}s" for a
// text that may appear in collected logs, "%s" for one that is redacted as "<private>", and
// "%d" for a number (numbers are never private).

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/LogSink.h"

namespace halterby {

using LogArg = std::variant<std::string_view, std::int64_t>;

/// Renders a format with its arguments in order, redacting texts not marked public.
[[nodiscard]] std::string renderLogMessage(std::string_view format, std::span<const LogArg> args);

// A sink bound to one subsystem and category. Its writing methods are const because they change
// only what lies behind the pointer, which lets a const Log be written to.
class LogChannel {
public:
    // Both names are copied, so the caller's strings may go away afterwards; the sink is kept by
    // address and must outlive the channel.
    LogChannel(LogSink& sink, std::string_view subsystem, std::string_view category)
        : sink_(&sink), subsystem_(subsystem), category_(category) {}

    // No level is filtered here: the message is rendered and passed on even for debug.
    void debug(std::string_view format, std::initializer_list<LogArg> args = {}) const {
        write(LogLevel::debug, format, args);
    }
    void info(std::string_view format, std::initializer_list<LogArg> args = {}) const {
        write(LogLevel::info, format, args);
    }
    void error(std::string_view format, std::initializer_list<LogArg> args = {}) const {
        write(LogLevel::error, format, args);
    }
    // The view points into this channel's own string and is valid only as long as the channel is.
    [[nodiscard]] std::string_view category() const { return category_; }

private:
    // Rendering finishes before this returns, so the texts viewed by the arguments need to live
    // only for the duration of the call.
    void write(LogLevel level, std::string_view format, std::initializer_list<LogArg> args) const;

    LogSink* sink_;
    std::string subsystem_;
    std::string category_;
};

/// The formats, one constant per message, so no call site retypes one.
namespace logformat {
// Whether a text is shown or redacted is decided by its placeholder here, not by the method that
// passes it. Before marking one public, consider what callers put into it.
inline constexpr std::string_view settingsEncodeFailed = "Failed to encode settings: %{public}s";
inline constexpr std::string_view settingsWriteFailed = "Failed to write settings: %{public}s";
inline constexpr std::string_view unreadableSettingsKeptAside =
    "Stored settings could not be read; moved them to %{public}s before saving new ones";
inline constexpr std::string_view unreadableSettingsNotReplaced =
    "Stored settings could not be read nor moved aside, so they were not overwritten: %{public}s";
// With "theme" and "old" this reads "Stored settings could not be read in full (theme); kept a
// copy of them in old".
inline constexpr std::string_view settingsPartlyUnreadable =
    "Stored settings could not be read in full (%{public}s); kept a copy of them in %{public}s";
inline constexpr std::string_view settingsChangedOutside = "Took in settings changed outside Halterby";
inline constexpr std::string_view appIconSet = "App icon set to %{public}s variant";
inline constexpr std::string_view appIconImagesMissing = "AppIconAppearance: no icon images bundled";
inline constexpr std::string_view recompute = "recompute(%{public}s) -> %{public}s";
inline constexpr std::string_view accessibilityGrantedRetrying =
    "Accessibility granted — retrying event-tap install";
inline constexpr std::string_view tapInstallRetry = "Event tap install retry: %{public}s";
inline constexpr std::string_view eventTapInstalled = "Event tap installed";
inline constexpr std::string_view tapCreateFailed =
    "Event tap not installed: this session does not let Halterby hold the pointer";
// Coordinates go in as numbers and are never redacted: -5 and 40 give "at -5,40".
inline constexpr std::string_view pointerFoundOutside =
    "The pointer was found outside the area while it was held, at %d,%d; brought back in";
inline constexpr std::string_view hotkeyRegistered = "Registered %s -> %{public}s";
// Takes four arguments: role, hotkey, reason and status. Swapping two of the texts would still
// compile and only misplace them in the message.
inline constexpr std::string_view hotkeyRegisterFailed =
    "Hotkey grab for %{public}s (%{public}s) failed: %{public}s (status=%d)";
inline constexpr std::string_view hotkeyWatchedWhileTaken =
    "Still watching %{public}s -> %{public}s; its presses also reach the program that holds it";
inline constexpr std::string_view hotkeyHandlerInstallFailed =
    "Listening for hotkey presses failed status=%d";
inline constexpr std::string_view profileAutoApplied = "Auto-applied profile '%{public}s' for %{public}s";
}  // namespace logformat

/// The channels "main", "engine", "hotkey" and "profiles", all under one subsystem. One Log is
/// created at start-up and handed to whoever writes.
class Log {
public:
    // HALTERBY_APP_ID has to be defined wherever this header is included. All four channels share
    // the one sink, which must outlive this object.
    explicit Log(LogSink& sink, std::string_view subsystem = HALTERBY_APP_ID)
        : main(sink, subsystem, "main"),
          engine(sink, subsystem, "engine"),
          hotkey(sink, subsystem, "hotkey"),
          profiles(sink, subsystem, "profiles") {}

    LogChannel main;
    LogChannel engine;
    LogChannel hotkey;
    LogChannel profiles;

    // The logformat:: prefix is needed in these methods: inside the class the bare name means the
    // method itself, which hides the constant.
    void settingsEncodeFailed(std::string_view description) const {
        main.error(logformat::settingsEncodeFailed, {description});
    }
    void settingsWriteFailed(std::string_view description) const {
        main.error(logformat::settingsWriteFailed, {description});
    }
    void unreadableSettingsKeptAside(std::string_view newKey) const {
        main.error(logformat::unreadableSettingsKeptAside, {newKey});
    }
    void unreadableSettingsNotReplaced(std::string_view description) const {
        main.error(logformat::unreadableSettingsNotReplaced, {description});
    }
    void settingsPartlyUnreadable(std::string_view what, std::string_view copyKey) const {
        main.error(logformat::settingsPartlyUnreadable, {what, copyKey});
    }
    void settingsChangedOutside() const { main.info(logformat::settingsChangedOutside); }
    void appIconSet(std::string_view variant) const { main.info(logformat::appIconSet, {variant}); }
    void appIconImagesMissing() const { main.error(logformat::appIconImagesMissing); }
    // The one message at debug level; recompute("focus", "on") gives "recompute(focus) -> on".
    void recompute(std::string_view reason, std::string_view status) const {
        engine.debug(logformat::recompute, {reason, status});
    }
    void accessibilityGrantedRetrying() const { engine.info(logformat::accessibilityGrantedRetrying); }
    void tapInstallRetry(std::string_view result) const { engine.info(logformat::tapInstallRetry, {result}); }
    void eventTapInstalled() const { engine.info(logformat::eventTapInstalled); }
    void tapCreateFailed() const { engine.error(logformat::tapCreateFailed); }
    void pointerFoundOutside(std::int64_t x, std::int64_t y) const {
        engine.info(logformat::pointerFoundOutside, {x, y});
    }
    void hotkeyRegistered(std::string_view role, std::string_view hotkeyText) const {
        hotkey.info(logformat::hotkeyRegistered, {role, hotkeyText});
    }
    // The status comes last, to meet the "%d" at the end of the format; the three texts before it
    // fill the public placeholders.
    void hotkeyRegisterFailed(std::string_view role, std::string_view hotkeyText, std::string_view reason,
                              std::int64_t status) const {
        hotkey.error(logformat::hotkeyRegisterFailed, {role, hotkeyText, reason, status});
    }
    void hotkeyWatchedWhileTaken(std::string_view role, std::string_view hotkeyText) const {
        hotkey.info(logformat::hotkeyWatchedWhileTaken, {role, hotkeyText});
    }
    void hotkeyHandlerInstallFailed(std::int64_t status) const {
        hotkey.error(logformat::hotkeyHandlerInstallFailed, {status});
    }
    // Both arguments are public in the format, so the profile's name appears in the log as it is.
    void profileAutoApplied(std::string_view profileName, std::string_view bundleIdentifier) const {
        profiles.info(logformat::profileAutoApplied, {profileName, bundleIdentifier});
    }
};

}  // namespace halterby
