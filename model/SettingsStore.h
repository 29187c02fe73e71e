#pragma once

// Owns the one live settings record: loads it when created, and writes it back 0.4 s after the
// last change, so a burst of edits (a dragged slider, a typed name) costs one write.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "model/Log.h"
#include "model/Observable.h"
#include "model/Settings.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"

namespace halterby {

class SettingsStore {
public:
    /// Where the record lives in the user defaults.
    static constexpr std::string_view storageKey = "Halterby.Settings.v1";
    /// Quiet time after the last change before the record is written.
    static constexpr Seconds saveDelay{0.4};

    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    /// Loads the stored record; when nothing is stored or it cannot be read, starts from the
    /// defaults. Writes nothing. `wallClock` dates a record that could not be read and is kept
    /// aside before it would be overwritten.
    SettingsStore(
        UserDefaults& defaults, MainQueue& queue, const Log& log,
        WallClock wallClock = [] { return std::chrono::system_clock::now(); });
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    [[nodiscard]] const Settings& settings() const { return settings_.get(); }
    /// Replaces the whole record. Observers hear of it only when it differs; a save is scheduled
    /// either way.
    void setSettings(Settings settings);
    /// Changes the record in place through `change(Settings&)`. Observers always hear of it, and
    /// a save is scheduled.
    template <typename F>
    void modify(F&& change) {
        settings_.modify(std::forward<F>(change));
        scheduleSave();
    }
    /// Calls `observer` with the record after each announced change.
    [[nodiscard]] Subscription subscribe(Observable<Settings>::Observer observer) {
        return settings_.subscribe(std::move(observer));
    }

    /// Cancels the pending save and writes at once; for quitting, so no change is lost.
    void saveNow();
    /// True while a change waits for its delayed save.
    [[nodiscard]] bool hasPendingSave() const { return hasPendingSave_; }

private:
    void scheduleSave();
    void save();
    /// Moves stored bytes that could not be read out of the way of the first write; false when
    /// they are still in the way.
    bool keepUnreadableAside();

    UserDefaults& defaults_;
    MainQueue& queue_;
    const Log& log_;
    WallClock wallClock_;
    Observable<Settings> settings_;
    WorkHandle saveWorkItem_;
    bool hasPendingSave_ = false;
    bool storedIsUnreadable_ = false;
};

}  // namespace halterby
