/*
 * Checks how SettingsStore loads, delays and writes one settings record, and how ProfileStore
 * edits the profiles inside it. The fixture supplies simulated defaults, queue and log sink plus a
 * fixed clock, so tests move time with queue.advance and then inspect the stored values, the list
 * of writes and the log. A change lives in memory first and reaches the defaults 0.4 s after the
 * last change, or at once through saveNow. Stored bytes that could not be loaded must be moved to
 * another key before the first write replaces them. ProfileStore goes through the same store, so
 * its edits follow the same announcing and saving rules.
 */
#include <gtest/gtest.h>

#include "tests/support/CaseName.h"
#include "tests/support/ModelPrinters.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "model/Log.h"
#include "model/ProfileStore.h"
#include "model/SettingsStore.h"
#include "platform/sim/SimLogSink.h"
#include "platform/sim/SimMainQueue.h"
#include "platform/sim/SimUserDefaults.h"

using namespace halterby;
using halterby::sim::SimLogSink;
using halterby::sim::SimMainQueue;
using halterby::sim::SimUserDefaults;

namespace {

const std::string kKey(SettingsStore::storageKey);
// 2025-03-14 09:26:53 UTC
constexpr std::chrono::sys_seconds kNow{std::chrono::seconds{1741944413}};
// Spelled out instead of computed from kNow, so a change in the format of the time suffix fails
// the tests.
const std::string kAsideKey = kKey + ".unreadable-20250314T092653Z";

class SettingsStoreTest : public testing::Test {
protected:
    // Tests that need stored bytes put them in defaults before calling this. The clock returns
    // kNow each time, which makes the name of the kept-aside key predictable.
    std::unique_ptr<SettingsStore> makeStore() {
        return std::make_unique<SettingsStore>(defaults, queue, log, [] { return kNow; });
    }
    // A record that does not decode fails the test without ending it, and the caller goes on with
    // default settings. A later comparison with the defaults may then match, but the test has
    // already failed.
    [[nodiscard]] Settings stored(const std::string& key = kKey) const {
        const auto decoded = decodeSettings(defaults.values.at(key));
        EXPECT_TRUE(decoded) << decoded.error().what();
        return decoded ? *decoded : Settings{};
    }
    [[nodiscard]] std::vector<std::string> mainLog() const { return sink.messages("main"); }

    SimUserDefaults defaults;
    SimMainQueue queue;
    SimLogSink sink;
    // Initialised from sink, so it has to stay below it: members are built in the order of their
    // declaration.
    Log log{sink};
};

// Each change restarts the 0.4 s delay. Without the restart, the change at 0 s would have been
// written at 0.4 s with edgeInset 1.
TEST_F(SettingsStoreTest, ABurstOfChangesIsWrittenOnceAfterTheLast) {
    auto store = makeStore();
    for (int i = 1; i <= 10; ++i) {
        store->modify([i](Settings& s) { s.edgeInset = i; });
        queue.advance(Seconds{0.1});
    }
    // The tenth change came at 0.9 s; its save is due at 1.3 s.
    queue.advance(Seconds{0.29});
    EXPECT_TRUE(defaults.writes.empty());
    EXPECT_TRUE(store->hasPendingSave());
    queue.advance(Seconds{0.02});
    ASSERT_EQ(defaults.writes.size(), 1U);
    EXPECT_EQ(stored().edgeInset, 10);
    EXPECT_FALSE(store->hasPendingSave());
    queue.advance(Seconds{10});
    EXPECT_EQ(defaults.writes.size(), 1U);
}

// The second change at 0.2 s moves the save to 0.6 s. The single write holds both changes, so the
// save reads the settings when it runs and not when it was scheduled.
TEST_F(SettingsStoreTest, TheSaveWritesTheRecordAsItIsWhenItRuns) {
    auto store = makeStore();
    store->modify([](Settings& s) { s.borderWidth = 5; });
    queue.advance(Seconds{0.2});
    store->modify([](Settings& s) { s.soundOnLock = true; });
    queue.advance(Seconds{0.4});
    ASSERT_EQ(defaults.writes.size(), 1U);
    EXPECT_EQ(stored().borderWidth, 5);
    EXPECT_TRUE(stored().soundOnLock);
    EXPECT_EQ(defaults.writes[0].second, *encodeSettings(store->settings()));
}

TEST_F(SettingsStoreTest, SaveNowWritesAPendingChangeAtOnceAndCancelsTheDelayedSave) {
    auto store = makeStore();
    store->modify([](Settings& s) { s.hasCompletedOnboarding = true; });
    queue.advance(Seconds{0.1});
    // The delayed save was due at 0.4 s. Had saveNow left it in place, the advance to 1.1 s would
    // show a second write.
    store->saveNow();
    ASSERT_EQ(defaults.writes.size(), 1U);
    EXPECT_TRUE(stored().hasCompletedOnboarding);
    EXPECT_FALSE(store->hasPendingSave());
    queue.advance(Seconds{1});
    EXPECT_EQ(defaults.writes.size(), 1U);
}

// Announcing and saving are decided separately: setSettings compares before it tells subscribers
// but schedules a save either way, while modify cannot tell whether the callback changed anything
// and always announces.
TEST_F(SettingsStoreTest, EqualAssignmentIsNotAnnouncedButStillWritten) {
    auto store = makeStore();
    int announced = 0;
    auto subscription = store->subscribe([&](const Settings&) { ++announced; });

    store->setSettings(Settings::defaults());
    EXPECT_EQ(announced, 0);
    EXPECT_TRUE(store->hasPendingSave());
    queue.advance(Seconds{0.4});
    EXPECT_EQ(defaults.writes.size(), 1U);

    Settings changed = Settings::defaults();
    changed.dimOverlayEnabled = true;
    store->setSettings(changed);
    EXPECT_EQ(announced, 1);
    store->modify([](Settings&) {});  // an in-place change is announced even when it changed nothing
    EXPECT_EQ(announced, 2);
    queue.advance(Seconds{0.4});
    // The assignment and the empty modify fall within one delay, so together they add a single
    // write to the earlier one.
    EXPECT_EQ(defaults.writes.size(), 2U);
}

// Destroying the store neither writes the pending change nor leaves a callback behind on the
// queue. An owner that wants to keep the change has to call saveNow first.
TEST_F(SettingsStoreTest, APendingSaveDiesWithTheStore) {
    auto store = makeStore();
    store->modify([](Settings& s) { s.edgeInset = 4; });
    store.reset();
    queue.advance(Seconds{1});
    EXPECT_TRUE(defaults.writes.empty());
}

// ---- loading

struct LoadCase {
    std::string name;
    // No value means the key is absent, whereas an empty string means the key exists with zero
    // bytes. Both start from the defaults.
    std::optional<std::string> storedBytes;
    // False makes the simulated read fail although the bytes are there, as opposed to bytes that
    // can be read but not decoded.
    bool readable;
    bool loadsTheStoredRecord;
};

class SettingsStoreLoadTest : public SettingsStoreTest, public testing::WithParamInterface<LoadCase> {};

Settings storedRecord() {
    Settings s;
    s.edgeInset = 7;
    s.profiles.push_back(Profile::makeNew());
    // The fixed id lets the record encoded for the table equal the one built again in the test
    // body; an id from makeNew would differ between the two calls.
    s.profiles[0].id = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    return s;
}

// Gives JSON that still parses but lacks one key, which is enough to make the whole record
// undecodable.
std::string withoutKey(const Settings& settings, const std::string& key) {
    Json json = settings;
    json.erase(key);
    return json.dump();
}

// Loading has no side effects, even when it fails: nothing is logged, moved or scheduled until a
// save is made. Ten seconds is far beyond the save delay, so a save started by loading would show.
TEST_P(SettingsStoreLoadTest, StartsFromTheStoredRecordOrTheDefaultsAndWritesNothing) {
    const auto& c = GetParam();
    if (c.storedBytes) defaults.values[kKey] = *c.storedBytes;
    if (!c.readable) defaults.unreadable.insert(kKey);
    auto store = makeStore();
    EXPECT_EQ(store->settings(), c.loadsTheStoredRecord ? storedRecord() : Settings::defaults());
    queue.advance(Seconds{10});
    EXPECT_TRUE(defaults.writes.empty());
    EXPECT_FALSE(store->hasPendingSave());
    EXPECT_TRUE(sink.entries.empty());
    if (c.storedBytes) {
        EXPECT_EQ(defaults.values.at(kKey), *c.storedBytes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsStoreLoadTest,
    testing::Values(LoadCase{"nothingStored", std::nullopt, true, false},
                    LoadCase{"storedRecord", *encodeSettings(storedRecord()), true, true},
                    LoadCase{"notJson", "Halterby settings", true, false},
                    LoadCase{"oneKeyMissing", withoutKey(storedRecord(), "hasCompletedOnboarding"), true,
                             false},
                    LoadCase{"emptyBytes", "", true, false},
                    LoadCase{"storedButNotReadable", *encodeSettings(storedRecord()), false, false}),
    CaseName{});

// ---- stored bytes that could not be read are kept

struct KeepAsideCase {
    std::string name;
    bool readable;
    bool quitInsteadOfWaiting;
};

class SettingsStoreKeepAsideTest : public SettingsStoreTest,
                                   public testing::WithParamInterface<KeepAsideCase> {};

// The move happens as part of the first save, whether that comes from the delay or from saveNow.
// The old bytes must reappear under kAsideKey even when reading them failed, so they have to be
// moved by key and not read and written back.
TEST_P(SettingsStoreKeepAsideTest, UnreadableBytesAreMovedAsideBeforeTheFirstWrite) {
    const std::string unreadable = withoutKey(storedRecord(), "profiles");
    defaults.values[kKey] = unreadable;
    if (!GetParam().readable) defaults.unreadable.insert(kKey);
    auto store = makeStore();
    EXPECT_EQ(store->settings(), Settings::defaults());

    store->modify([](Settings& s) { s.notifyOnLock = true; });
    if (GetParam().quitInsteadOfWaiting) {
        store->saveNow();
    } else {
        queue.advance(Seconds{0.4});
    }
    ASSERT_TRUE(defaults.values.contains(kAsideKey));
    EXPECT_EQ(defaults.values.at(kAsideKey), unreadable);
    Settings expected = Settings::defaults();
    expected.notifyOnLock = true;
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(mainLog(), std::vector<std::string>{"Stored settings could not be read; moved them to " +
                                                  kAsideKey + " before saving new ones"});
    EXPECT_EQ(sink.entries.at(0).level, LogLevel::error);

    // Only once: later saves replace the store's own record.
    store->modify([](Settings& s) { s.notifyOnLock = false; });
    queue.advance(Seconds{0.4});
    // One key holds the store's record and one the kept bytes. A store that still took its own
    // record for unreadable would have made a third.
    EXPECT_EQ(defaults.values.size(), 2U);
    EXPECT_EQ(stored(), Settings::defaults());
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsStoreKeepAsideTest,
                         testing::Values(KeepAsideCase{"undecodable", true, false},
                                         KeepAsideCase{"notReadable", false, false},
                                         KeepAsideCase{"savedAtQuit", true, true}),
                         CaseName{});

// The fixed clock gives the same aside name as the earlier record, so the store has to pick a free
// one by adding -2. It also shows that saveNow writes, and moves bytes aside, with no change
// pending.
TEST_F(SettingsStoreTest, AnEarlierKeptRecordIsNeverOverwritten) {
    defaults.values[kKey] = "second broken record";
    defaults.values[kAsideKey] = "first broken record";
    auto store = makeStore();
    store->saveNow();
    EXPECT_EQ(defaults.values.at(kAsideKey), "first broken record");
    EXPECT_EQ(defaults.values.at(kAsideKey + "-2"), "second broken record");
    EXPECT_EQ(stored(), Settings::defaults());
}

// When the move fails the write is given up too, because losing the user's old bytes is worse than
// a late save. The store remembers that they are still in place, so the next save tries the move
// again and, once it succeeds, writes the newer value 2.
TEST_F(SettingsStoreTest, UnreadableBytesThatCannotBeMovedAreNotOverwritten) {
    defaults.values[kKey] = "{";
    defaults.moveFailure = "permission denied";
    auto store = makeStore();
    store->modify([](Settings& s) { s.edgeInset = 1; });
    queue.advance(Seconds{0.4});
    EXPECT_TRUE(defaults.writes.empty());
    EXPECT_EQ(defaults.values.at(kKey), "{");
    EXPECT_EQ(mainLog(),
              std::vector<std::string>{"Stored settings could not be read nor moved aside, so they "
                                       "were not overwritten: permission denied"});

    defaults.moveFailure.reset();
    store->modify([](Settings& s) { s.edgeInset = 2; });
    queue.advance(Seconds{0.4});
    EXPECT_EQ(defaults.values.at(kAsideKey), "{");
    EXPECT_EQ(stored().edgeInset, 2);
}

// The store recalls a failed load, but the key is gone by the time it saves. With nothing left to
// protect it writes straight away and logs no error.
TEST_F(SettingsStoreTest, UnreadableBytesRemovedMeanwhileNeedNoMove) {
    defaults.values[kKey] = "{";
    auto store = makeStore();
    defaults.values.clear();
    store->saveNow();
    EXPECT_EQ(defaults.values.size(), 1U);
    EXPECT_EQ(stored(), Settings::defaults());
    EXPECT_TRUE(sink.entries.empty());
}

// ---- failures

TEST_F(SettingsStoreTest, AFailedWriteIsLoggedAndTheNextChangeTriesAgain) {
    auto store = makeStore();
    defaults.writeFailure = "No space left on device";
    store->modify([](Settings& s) { s.startAtLogin = true; });
    queue.advance(Seconds{0.4});
    EXPECT_FALSE(defaults.values.contains(kKey));
    EXPECT_EQ(mainLog(), std::vector<std::string>{"Failed to write settings: No space left on device"});

    defaults.writeFailure.reset();
    store->modify([](Settings& s) { s.soundOnUnlock = true; });
    queue.advance(Seconds{0.4});
    // This flag belongs to the change whose write failed. It stayed in memory, so the save caused
    // by the second change carries it along.
    EXPECT_TRUE(stored().startAtLogin);
}

// Infinity has no JSON form, so encoding fails before the defaults are touched and the previous
// good record survives. A finite value in the next change makes saving work again.
TEST_F(SettingsStoreTest, ARecordThatCannotBeEncodedIsLoggedAndNothingIsWritten) {
    defaults.values[kKey] = *encodeSettings(storedRecord());
    auto store = makeStore();
    store->modify([](Settings& s) { s.borderWidth = std::numeric_limits<double>::infinity(); });
    queue.advance(Seconds{0.4});
    EXPECT_TRUE(defaults.writes.empty());
    EXPECT_EQ(stored(), storedRecord());
    ASSERT_EQ(mainLog().size(), 1U);
    // Compares just the start, which names the offending field; the rest is the encoder's own
    // wording.
    EXPECT_TRUE(mainLog()[0].starts_with("Failed to encode settings: borderWidth: ")) << mainLog()[0];

    store->modify([](Settings& s) { s.borderWidth = 3; });
    queue.advance(Seconds{0.4});
    EXPECT_EQ(stored().borderWidth, 3);
}

// ---- profiles

Profile profile(std::string bundle, bool autoActivate, std::string name) {
    Profile p = Profile::makeNew();
    p.bundleIdentifier = std::move(bundle);
    p.autoActivate = autoActivate;
    p.name = std::move(name);
    return p;
}

// Starts each test from four stored profiles: two share an application and differ in autoActivate,
// and one has an empty identifier, so lookups have something to skip.
class ProfileStoreTest : public SettingsStoreTest {
protected:
    void SetUp() override {
        Settings settings;
        settings.profiles = {profile("steam_app_42", false, "Off"), profile("steam_app_42", true, "On"),
                             profile("", true, "No application"),
                             profile("org.gnome.TextEditor", true, "Editor")};
        // Put directly into the values, not written through the store, so defaults.writes counts
        // only what a test causes.
        defaults.values[kKey] = *encodeSettings(settings);
        settingsStore = makeStore();
        // Subscribed after the store has loaded, so announced starts at 0 for each test.
        subscription = settingsStore->subscribe([this](const Settings&) { ++announced; });
    }
    [[nodiscard]] std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const Profile& p : settingsStore->settings().profiles) out.push_back(p.name);
        return out;
    }
    // Refers into the store's own list. Tests copy the profile before editing it, since a change
    // to the store may replace what the reference points to.
    [[nodiscard]] const Profile& at(std::size_t i) const { return settingsStore->settings().profiles.at(i); }

    std::unique_ptr<SettingsStore> settingsStore;
    Subscription subscription;
    int announced = 0;
};

// The match is exact and case-sensitive, and takes the first profile with autoActivate set: "Off"
// comes earlier for steam_app_42 but is passed over for "On". An empty identifier finds nothing,
// even though a stored automatic profile has an empty one.
TEST_F(ProfileStoreTest, FindsTheFirstAutomaticProfileForTheApplication) {
    const ProfileStore profiles(*settingsStore);
    const auto nameFor = [&](std::optional<std::string_view> id) -> std::string {
        const auto found = profiles.profile(id);
        return found ? found->name : "(none)";
    };
    EXPECT_EQ(nameFor("steam_app_42"), "On");
    EXPECT_EQ(nameFor("org.gnome.TextEditor"), "Editor");
    EXPECT_EQ(nameFor(""), "(none)");
    EXPECT_EQ(nameFor(std::nullopt), "(none)");
    EXPECT_EQ(nameFor("org.gnome.texteditor"), "(none)");
    EXPECT_EQ(nameFor("org.gnome.TextEdit"), "(none)");
}

TEST_F(ProfileStoreTest, AddAppendsAndSaves) {
    ProfileStore profiles(*settingsStore);
    profiles.add(profile("firefox", true, "Browser"));
    EXPECT_EQ(names(), (std::vector<std::string>{"Off", "On", "No application", "Editor", "Browser"}));
    EXPECT_EQ(announced, 1);
    queue.advance(Seconds{0.4});
    EXPECT_EQ(stored().profiles, settingsStore->settings().profiles);
}

// The id alone decides which entry is replaced, so the name may change, and the entry keeps its
// position in the list.
TEST_F(ProfileStoreTest, UpdateReplacesTheProfileWithTheSameId) {
    ProfileStore profiles(*settingsStore);
    Profile changed = at(1);
    changed.name = "Renamed";
    changed.mode = ConfinementMode::rectangle;
    profiles.update(changed);
    EXPECT_EQ(names(), (std::vector<std::string>{"Off", "Renamed", "No application", "Editor"}));
    EXPECT_EQ(at(1), changed);
    EXPECT_TRUE(settingsStore->hasPendingSave());
}

// An unknown id is neither added nor saved, unlike remove, which schedules a save even when
// nothing matched.
TEST_F(ProfileStoreTest, UpdateWithAnUnknownIdChangesAndSchedulesNothing) {
    ProfileStore profiles(*settingsStore);
    const Settings before = settingsStore->settings();
    profiles.update(profile("steam_app_42", true, "Stranger"));
    EXPECT_EQ(settingsStore->settings(), before);
    EXPECT_FALSE(settingsStore->hasPendingSave());
    EXPECT_EQ(announced, 0);
}

TEST_F(ProfileStoreTest, RemoveTakesEveryProfileWithTheIdAndKeepsTheOrder) {
    ProfileStore profiles(*settingsStore);
    Profile twin = at(3);
    twin.name = "Editor twin";
    // The copy keeps the id of "Editor", and add does not reject duplicates, so the list holds
    // five profiles, two with one id. Removing that id leaves three.
    profiles.add(twin);
    profiles.remove(twin.id);
    EXPECT_EQ(names(), (std::vector<std::string>{"Off", "On", "No application"}));
    queue.advance(Seconds{0.4});
    EXPECT_EQ(stored().profiles.size(), 3U);
}

TEST_F(ProfileStoreTest, RemoveWithAnUnknownIdStillSaves) {
    ProfileStore profiles(*settingsStore);
    profiles.remove(Uuid::random());
    EXPECT_EQ(names().size(), 4U);
    // The list comes out equal, so subscribers hear nothing, but a save is still scheduled, just
    // as for an equal assignment through setSettings.
    EXPECT_EQ(announced, 0);
    EXPECT_TRUE(settingsStore->hasPendingSave());
    queue.advance(Seconds{0.4});
    EXPECT_EQ(defaults.writes.size(), 1U);
}

}  // namespace
