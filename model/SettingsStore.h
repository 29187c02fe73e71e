#pragma once

// Owns the one live settings record: loads it when created, and writes it back 0.4 s after the
// last change, so a burst of edits (a dragged slider, a typed name) costs one write. A write
// changes only the fields this process changed, on top of what the file holds at that moment,
// so another instance's or a hand edit's changes survive; changes made to the file meanwhile
// are taken in while the program runs.

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/Observable.h"
#include "model/Settings.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "platform/common/Log.h"

namespace halterby {

/// Something about the stored settings the user has to hear of.
struct SettingsTrouble {
    enum class Kind : std::uint8_t {
        /// Some fields could not be read and took their defaults; `detail` is where the stored
        /// original is kept.
        partlyUnreadable,
        /// Nothing could be read; the defaults are used. `detail` is where the original is kept.
        unreadable,
        /// The settings could not be written; `detail` is the system's message.
        notSaved,
    };
    Kind kind;
    std::string detail;
    friend bool operator==(const SettingsTrouble&, const SettingsTrouble&) = default;
};

class SettingsStore {
public:
    /// Where the record lives in the user defaults.
    static constexpr std::string_view storageKey = "Halterby.Settings.v1";
    /// Quiet time after the last change before the record is written.
    static constexpr Seconds saveDelay{0.4};
    /// How often the stored record is looked at for changes made outside this process.
    static constexpr Seconds followInterval{1.0};

    using WallClock = std::function<std::chrono::system_clock::time_point()>;
    using TroubleHandler = std::function<void(const SettingsTrouble&)>;

    /// Loads the stored record field by field: what cannot be read takes its default, numbers
    /// out of range are brought within it. When anything could not be read, a copy of the stored
    /// original is kept aside (named after `wallClock`'s time) and the repaired record is saved
    /// after the usual delay; otherwise nothing is written.
    SettingsStore(
        UserDefaults& defaults, MainQueue& queue, const Log& log,
        WallClock wallClock = [] { return std::chrono::system_clock::now(); });
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    [[nodiscard]] const Settings& settings() const { return settings_.get(); }
    /// Replaces the whole record. Observers hear of it only when it differs; a save is scheduled
    /// either way, and writes only what differs from the stored record.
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

    /// Cancels the pending save and writes what changed at once; for quitting, so no change is
    /// lost. Writes nothing when nothing changed.
    void saveNow();
    /// True while a change waits for its delayed save.
    [[nodiscard]] bool hasPendingSave() const { return hasPendingSave_; }

    /// From now on, looks at the stored record every `followInterval` and takes in what was
    /// changed there, except fields with changes of this process still to be written.
    void startFollowingChanges();
    void stopFollowingChanges() { followTimer_.cancel(); }
    /// Takes in a change of the stored record at once, as the periodic look would.
    void followChanges();

    /// Where the user hears of trouble with the stored settings: each kind once (a failed write
    /// again only after a write succeeded). Trouble found before the handler is set is handed to
    /// it at once.
    void setTroubleHandler(TroubleHandler handler);

    /// Called after a change made outside this process was taken into the live record, with
    /// the record as it was before.
    std::function<void(const Settings& before)> onChangedOutside;

private:
    void scheduleSave();
    void save();
    /// Takes in `stored`, the bytes the stored record now holds; `atStart` when nothing was
    /// read before.
    void takeIn(const std::optional<std::string>& stored, bool atStart);
    /// Keeps the stored original aside before it is replaced; false when it is still in the way.
    bool keepOriginalAside();
    [[nodiscard]] std::string asideKey() const;
    void tell(SettingsTrouble trouble);

    UserDefaults& defaults_;
    MainQueue& queue_;
    const Log& log_;
    WallClock wallClock_;
    Observable<Settings> settings_;
    /// The record as the stored one was last read or written: a field that differs from it is a
    /// change of this process, still to be written.
    Settings stored_;
    /// The stored JSON object as last read or written, for the keys this version does not know.
    Json storedDocument_ = Json::object();
    /// The stored bytes as last read or written; absent when nothing could be read.
    std::optional<std::string> storedBytes_;
    /// Fields to write even where they equal `stored_`: they were unreadable or out of range.
    std::set<std::string_view> repaired_;
    /// The stored original could not be read and must be kept aside before it is replaced.
    bool originalInTheWay_ = false;
    WorkHandle saveWorkItem_;
    WorkHandle followTimer_;
    bool hasPendingSave_ = false;
    TroubleHandler troubleHandler_;
    std::vector<SettingsTrouble> untoldTrouble_;
    std::set<SettingsTrouble::Kind> told_;
};

}  // namespace halterby
