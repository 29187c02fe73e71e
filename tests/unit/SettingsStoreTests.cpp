/*
 * Drives the settings store and the profile store against simulated defaults, a log sink and a
 * main queue whose time moves when a test advances it, so delays and failures can be checked
 * without waiting. A test usually seeds defaults.values, makes a store, changes settings, advances
 * the queue, and then compares the stored bytes, the writes, the log and the troubles told.
 * Seeding has to come before makeStore when loading is under test; edits to the map after that
 * play another writer. Parameterised suites cover loading and repair, and a derived fixture adds
 * four profiles for lookup and editing.
 */
#include <gtest/gtest.h>

#include "tests/support/CaseName.h"
#include "tests/support/ModelPrinters.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/ProfileStore.h"
#include "model/SettingsStore.h"
#include "platform/common/Log.h"
#include "platform/sim/SimLogSink.h"
#include "platform/sim/SimMainQueue.h"
#include "platform/sim/SimUserDefaults.h"

using namespace halterby;
using halterby::sim::SimLogSink;
using halterby::sim::SimMainQueue;
using halterby::sim::SimUserDefaults;

namespace {

// A std::string, so that suffixes can be appended to it and it can index the map of stored values.
const std::string kKey(SettingsStore::storageKey);
// 2025-03-14 09:26:53 UTC
constexpr std::chrono::sys_seconds kNow{std::chrono::seconds{1741944413}};
// The name an unreadable record is set aside under: the main key, a fixed word and the clock's
// time in UTC. It matches kNow to the second, 09:26:53 giving 092653, so the two have to change
// together.
const std::string kAsideKey = kKey + ".unreadable-20250314T092653Z";

// The simulated parts outlive the stores that test bodies create, so a store can be dropped while
// its queue runs on. Stores made in one test share the defaults, queue and log, which lets two of
// them stand for two running instances.
class SettingsStoreTest : public testing::Test {
protected:
    std::unique_ptr<SettingsStore> makeStore() {
        // The clock is pinned to kNow, which makes the name of a record set aside predictable.
        return std::make_unique<SettingsStore>(defaults, queue, log, [] { return kNow; });
    }
    // Looks in the map directly and not through the simulated read, so it also works for a key
    // listed in defaults.unreadable. An absent key makes at() throw and fails the test; bytes that
    // do not decode record a failure and yield default-constructed settings.
    [[nodiscard]] Settings stored(const std::string& key = kKey) const {
        const auto decoded = decodeSettings(defaults.values.at(key));
        EXPECT_TRUE(decoded) << decoded.error().what();
        return decoded ? *decoded : Settings{};
    }
    [[nodiscard]] std::vector<std::string> mainLog() const { return sink.messages("main"); }

    SimUserDefaults defaults;
    SimMainQueue queue;
    SimLogSink sink;
    // Built from the sink, so sink has to be declared before it: members are initialised in order
    // of declaration.
    Log log{sink};
};

// Each change restarts the 0.4 s delay. The changes fall at 0.0 to 0.9 s and the loop leaves the
// clock at 1.0 s, so the two short advances look at 1.29 s, just before the save is due, and at
// 1.31 s, just after.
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
    // Ten more seconds show that the nine superseded delays left no save behind.
    queue.advance(Seconds{10});
    EXPECT_EQ(defaults.writes.size(), 1U);
}

// The second change lands at 0.2 s, inside the first one's delay, and puts the save off to 0.6 s.
// The single write carries both fields, because the record is encoded when the save runs and not
// when a change is made.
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
    store->saveNow();
    ASSERT_EQ(defaults.writes.size(), 1U);
    EXPECT_TRUE(stored().hasCompletedOnboarding);
    EXPECT_FALSE(store->hasPendingSave());
    // The delayed save was due at 0.4 s; the clock now goes to 1.1 s and the count has to stay at
    // one.
    queue.advance(Seconds{1});
    EXPECT_EQ(defaults.writes.size(), 1U);
}

// Assigning an equal record does nothing at all, while modify announces whatever its callback did.
// Announcing and writing are separate matters: the last empty modify, followed by saveNow, leaves
// the write count at one because the record still equals the stored one.
TEST_F(SettingsStoreTest, EqualAssignmentIsNotAnnouncedNorWritten) {
    auto store = makeStore();
    int announced = 0;
    auto subscription = store->subscribe([&](const Settings&) { ++announced; });

    store->setSettings(Settings::defaults());
    EXPECT_EQ(announced, 0);
    queue.advance(Seconds{0.4});
    EXPECT_TRUE(defaults.writes.empty());

    Settings changed = Settings::defaults();
    changed.dimOverlayEnabled = true;
    store->setSettings(changed);
    EXPECT_EQ(announced, 1);
    store->modify([](Settings&) {});  // an in-place change is announced even when it changed nothing
    EXPECT_EQ(announced, 2);
    queue.advance(Seconds{0.4});
    EXPECT_EQ(defaults.writes.size(), 1U);
    store->modify([](Settings&) {});
    store->saveNow();
    EXPECT_EQ(defaults.writes.size(), 1U);
}

// The queue outlives the store here, so a save left in it would run on a destroyed object. The
// unsaved change is lost, which means a caller that wants it kept has to call saveNow before
// dropping the store.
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
    // The bytes under the main key before the store is made; no value means that the key is
    // absent.
    std::optional<std::string> storedBytes;
    bool readable;
    bool loadsTheStoredRecord;
};

class SettingsStoreLoadTest : public SettingsStoreTest, public testing::WithParamInterface<LoadCase> {};

// Builds the reference record afresh on every call. The profile's id is fixed in place of the one
// makeNew gave it, so that a test can seed with one call and compare with another.
Settings storedRecord() {
    Settings s;
    s.edgeInset = 7;
    s.profiles.push_back(Profile::makeNew());
    s.profiles[0].id = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    return s;
}

std::string withoutKey(const Settings& settings, const std::string& key) {
    Json json = settings;
    json.erase(key);
    return json.dump();
}

// Loading a good record, or none, is passive: after ten seconds there is still no write, no
// pending save and no log entry. A first start therefore does not create a record until something
// changes.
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

INSTANTIATE_TEST_SUITE_P(Cases, SettingsStoreLoadTest,
                         testing::Values(LoadCase{"nothingStored", std::nullopt, true, false},
                                         LoadCase{"storedRecord", *encodeSettings(storedRecord()), true,
                                                  true}),
                         CaseName{});

// ---- stored settings that cannot be read in full

struct RepairCase {
    std::string name;
    std::string storedBytes;
    // False puts the key in defaults.unreadable, so the bytes exist but reading them fails.
    bool readable;
    Settings expected;           // what the program runs with, and writes back
    SettingsTrouble::Kind told;  // what the user hears
    bool isRewritten;            // the repaired record replaces the stored one at once
};

class SettingsStoreRepairTest : public SettingsStoreTest, public testing::WithParamInterface<RepairCase> {};

// Extends the reference record with a second profile, a copy of the first under another id and
// name, so that a case can spoil one profile and check that the other survives.
Json storedJson() {
    Json json = storedRecord();
    json["profiles"].push_back(json["profiles"][0]);
    json["profiles"][1]["id"] = "0F1C5A0B-6B0E-4C55-9E5D-8C2B8E0D8A11";
    json["profiles"][1]["name"] = "Second";
    return json;
}

// Applies one piece of damage to a valid record and returns the bytes; storedWith builds the
// matching expectation from the same record.
std::string spoiled(const std::function<void(Json&)>& spoil) {
    Json json = storedJson();
    spoil(json);
    return json.dump();
}

// Starts from the intact record as decoded, so an expectation names just the fields that the
// damage costs and the comparison checks that the rest survived.
Settings storedWith(const std::function<void(Settings&)>& change) {
    Settings s = *decodeSettings(storedJson().dump());
    change(s);
    return s;
}

// The trouble arises in makeStore, before a handler exists, so the store holds it and delivers it
// from setTroubleHandler. Its text names the key under which the original bytes are kept. An
// ordinary change afterwards has to save normally and make no second copy.
TEST_P(SettingsStoreRepairTest, KeepsWhatCanBeReadTellsOnceAndKeepsTheOriginal) {
    const auto& c = GetParam();
    defaults.values[kKey] = c.storedBytes;
    if (!c.readable) defaults.unreadable.insert(kKey);
    auto store = makeStore();
    EXPECT_EQ(store->settings(), c.expected);

    // Told once, though the handler is set after loading, and not again by later saves.
    std::vector<SettingsTrouble> told;
    store->setTroubleHandler([&](const SettingsTrouble& trouble) { told.push_back(trouble); });
    EXPECT_EQ(told, (std::vector<SettingsTrouble>{{c.told, kAsideKey}}));
    ASSERT_TRUE(defaults.values.contains(kAsideKey));
    EXPECT_EQ(defaults.values.at(kAsideKey), c.storedBytes);

    queue.advance(Seconds{0.4});
    if (c.isRewritten) {
        EXPECT_EQ(stored(), c.expected);
    } else {
        // Bytes that could not be read were moved away, so the main key stays absent until the
        // next change is saved.
        EXPECT_FALSE(defaults.values.contains(kKey));
    }
    store->modify([](Settings& s) { s.soundOnLock = !s.soundOnLock; });
    queue.advance(Seconds{0.4});
    EXPECT_EQ(stored().soundOnLock, store->settings().soundOnLock);
    EXPECT_EQ(told.size(), 1U);
    EXPECT_FALSE(defaults.values.contains(kAsideKey + "-2"));
}

constexpr auto kPartly = SettingsTrouble::Kind::partlyUnreadable;
constexpr auto kWhole = SettingsTrouble::Kind::unreadable;

// Bytes that cannot be read or are not a JSON object cost the whole record and give the defaults.
// Damage inside the object costs just the part it hits: edgeInset goes from the stored 7 to 0 when
// it is missing or is text, and a profile with a bad mode is dropped alone, leaving the one named
// Second.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsStoreRepairTest,
    testing::Values(
        RepairCase{"notJson", "Halterby settings", true, Settings::defaults(), kWhole, true},
        RepairCase{"emptyBytes", "", true, Settings::defaults(), kWhole, true},
        RepairCase{"notAnObject", "[1,2]", true, Settings::defaults(), kWhole, true},
        RepairCase{"notReadable", storedJson().dump(), false, Settings::defaults(), kWhole, false},
        RepairCase{"oneKeyMissing", spoiled([](Json& j) { j.erase("edgeInset"); }), true,
                   storedWith([](Settings& s) { s.edgeInset = 0; }), kPartly, true},
        RepairCase{"numberAsText", spoiled([](Json& j) { j["edgeInset"] = "5"; }), true,
                   storedWith([](Settings& s) { s.edgeInset = 0; }), kPartly, true},
        RepairCase{"nullTarget", spoiled([](Json& j) { j["lastTarget"] = nullptr; }), true,
                   storedWith([](Settings& s) { s.lastTarget = ConfinementTarget::none(); }), kPartly, true},
        RepairCase{"oneBadProfile", spoiled([](Json& j) { j["profiles"][0]["mode"] = "everywhere"; }), true,
                   storedWith([](Settings& s) { s.profiles.erase(s.profiles.begin()); }), kPartly, true},
        RepairCase{"keyCodeNoKeyboardHas",
                   spoiled([](Json& j) { j["toggleHotkey"]["keyCode"] = 4294967295U; }), true,
                   storedWith([](Settings& s) { s.toggleHotkey = Settings::defaults().toggleHotkey; }),
                   kPartly, true},
        RepairCase{"absurdNumbers", spoiled([](Json& j) {
                       // Numbers of the right type but out of range are pulled to a limit: 1e308
                       // becomes 50, -5 becomes 1, an opacity of 7 becomes 1 and a red of -1
                       // becomes 0. The record still counts as partly unreadable, so its original
                       // is kept.
                       j["edgeInset"] = 1e308;
                       j["borderWidth"] = -5;
                       j["dimOverlayOpacity"] = 7;
                       j["borderColor"]["red"] = -1;
                   }),
                   true, storedWith([](Settings& s) {
                       s.edgeInset = 50;
                       s.borderWidth = 1;
                       s.dimOverlayOpacity = 1;
                       s.borderColor.red = 0;
                   }),
                   kPartly, true}),
    CaseName{});

// Here saveNow comes before the 0.4 s delay is over, and what it stores has to carry both the
// repair and the new change. The profiles end empty because their key was missing, notifyOnLock is
// the fresh change, and the rest, such as an edgeInset of 7, comes from the damaged record.
TEST_F(SettingsStoreTest, TheRepairedRecordIsWrittenAtQuitWhenTheDelayHasNotPassed) {
    const std::string unreadable = withoutKey(storedRecord(), "profiles");
    defaults.values[kKey] = unreadable;
    auto store = makeStore();
    store->modify([](Settings& s) { s.notifyOnLock = true; });
    store->saveNow();
    EXPECT_EQ(defaults.values.at(kAsideKey), unreadable);
    Settings expected = storedRecord();
    expected.profiles.clear();
    expected.notifyOnLock = true;
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(mainLog(),
              std::vector<std::string>{"Stored settings could not be read in full (profiles: missing); "
                                       "kept a copy of them in " +
                                       kAsideKey});
}

// Keys the program does not know have to survive a save at three depths: in the record, in a
// profile and in a hotkey, even when the known fields beside them change.
TEST_F(SettingsStoreTest, UnknownKeysAreWrittenBack) {
    Json json = storedJson();
    json["addedByALaterVersion"] = {{"x", 1}};
    json["profiles"][1]["addedToProfiles"] = true;
    json["toggleHotkey"]["addedToHotkeys"] = "yes";
    defaults.values[kKey] = json.dump();
    auto store = makeStore();
    store->modify([](Settings& s) {
        s.profiles[1].name = "Renamed";
        // The swap brings the second profile to the front. Its unknown key has to follow it to
        // index 0 and must not appear at index 1, so carrying such keys over by position would
        // fail here.
        std::swap(s.profiles[0], s.profiles[1]);
        s.toggleHotkey.keyCode = keycode::a;
    });
    queue.advance(Seconds{0.4});
    const Json written = Json::parse(defaults.values.at(kKey));
    EXPECT_EQ(written["addedByALaterVersion"], json["addedByALaterVersion"]);
    EXPECT_EQ(written["profiles"][0]["name"], "Renamed");
    EXPECT_EQ(written["profiles"][0]["addedToProfiles"], true);
    EXPECT_FALSE(written["profiles"][1].contains("addedToProfiles"));
    EXPECT_EQ(written["toggleHotkey"]["addedToHotkeys"], "yes");
    EXPECT_EQ(stored(), store->settings());
}

// With the clock pinned, both broken records claim the same aside name. The earlier one keeps it,
// the newer one goes under the name with -2 added, and the main key is then free for the defaults.
TEST_F(SettingsStoreTest, AnEarlierKeptRecordIsNeverOverwritten) {
    defaults.values[kKey] = "second broken record";
    defaults.values[kAsideKey] = "first broken record";
    auto store = makeStore();
    store->saveNow();
    EXPECT_EQ(defaults.values.at(kAsideKey), "first broken record");
    EXPECT_EQ(defaults.values.at(kAsideKey + "-2"), "second broken record");
    EXPECT_EQ(stored(), Settings::defaults());
}

// Bytes that can be neither read nor moved exist in one place alone, so saving is held back to
// protect them. The trouble therefore names kKey, where they still lie, and not the aside key.
TEST_F(SettingsStoreTest, UnreadableBytesThatCannotBeMovedAreNotOverwritten) {
    defaults.values[kKey] = "{";
    defaults.unreadable.insert(kKey);
    defaults.moveFailure = "permission denied";
    auto store = makeStore();
    std::vector<SettingsTrouble> told;
    store->setTroubleHandler([&](const SettingsTrouble& trouble) { told.push_back(trouble); });
    EXPECT_EQ(told, (std::vector<SettingsTrouble>{{SettingsTrouble::Kind::unreadable, kKey}}));
    store->modify([](Settings& s) { s.edgeInset = 1; });
    queue.advance(Seconds{0.4});
    EXPECT_TRUE(defaults.writes.empty());
    EXPECT_EQ(defaults.values.at(kKey), "{");
    EXPECT_EQ(
        mainLog().back(),
        "Stored settings could not be read nor moved aside, so they were not overwritten: permission denied");

    // A later save tries the move again. Once it succeeds, the old bytes land under the aside key
    // and the settings are written.
    defaults.moveFailure.reset();
    store->modify([](Settings& s) { s.edgeInset = 2; });
    queue.advance(Seconds{0.4});
    EXPECT_EQ(defaults.values.at(kAsideKey), "{");
    EXPECT_EQ(stored().edgeInset, 2);
}

// The move fails at loading, which leaves the store holding back its saves. When the bytes are
// gone by the next save there is nothing left to protect, so the write goes ahead; one entry in
// the map shows that no aside key was made.
TEST_F(SettingsStoreTest, UnreadableBytesRemovedMeanwhileNeedNoMove) {
    defaults.values[kKey] = "{";
    defaults.unreadable.insert(kKey);
    defaults.moveFailure = "busy";
    auto store = makeStore();
    defaults.values.clear();
    defaults.moveFailure.reset();
    store->modify([](Settings& s) { s.edgeInset = 3; });
    store->saveNow();
    EXPECT_EQ(defaults.values.size(), 1U);
    EXPECT_EQ(stored().edgeInset, 3);
}

// ---- one stored record shared with other instances and hand edits

TEST_F(SettingsStoreTest, AnInstanceThatChangedNothingNeverOverwritesANewerRecord) {
    defaults.values[kKey] = *encodeSettings(storedRecord());
    auto idle = makeStore();
    auto busy = makeStore();
    ConfinementTarget region;
    region.mode = ConfinementMode::rectangle;
    region.rectangle = SavedRect{200, 100, 640, 480, std::nullopt};
    busy->modify([&](Settings& s) { s.lastTarget = region; });
    busy->saveNow();
    const std::string newer = defaults.values.at(kKey);
    // By now busy has written a target that idle has not seen. The empty change gives idle nothing
    // of its own to save, so busy's bytes stay as they are and idle takes the new target into its
    // own settings.
    idle->modify([](Settings&) {});
    idle->saveNow();
    EXPECT_EQ(defaults.values.at(kKey), newer);
    EXPECT_EQ(idle->settings().lastTarget, region);
}

// A save weighs three versions: the record as loaded, the record stored now and the running
// settings. A field changed here wins and the others follow the stored record, so edgeInset goes
// from 7 to the edited 9, while borderWidth ends at 5 although the edit said 4. The running
// settings take on the merged result too.
TEST_F(SettingsStoreTest, OnlyTheFieldsChangedHereAreWrittenOverWhatIsStoredNow) {
    defaults.values[kKey] = *encodeSettings(storedRecord());
    auto store = makeStore();
    Json handEdited = storedRecord();
    handEdited["edgeInset"] = 9;
    handEdited["borderWidth"] = 4;
    handEdited["addedByHand"] = "kept";
    defaults.values[kKey] = handEdited.dump();

    store->modify([](Settings& s) { s.borderWidth = 5; });
    queue.advance(Seconds{0.4});
    Settings expected = storedRecord();
    expected.edgeInset = 9;
    expected.borderWidth = 5;
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(store->settings(), expected);
    EXPECT_EQ(Json::parse(defaults.values.at(kKey))["addedByHand"], "kept");
}

// One followInterval of queue time is enough for an outside change to be merged in. Both sides
// changed edgeInset, 20 here and 30 outside, and 20 stays; panicHotkey changed outside alone and
// is taken over. The callback receives the settings from before the merge, so a listener can
// compare old with new.
TEST_F(SettingsStoreTest, ChangesMadeOutsideAreTakenInWhileRunning) {
    defaults.values[kKey] = *encodeSettings(storedRecord());
    auto store = makeStore();
    std::vector<Settings> before;
    store->onChangedOutside = [&](const Settings& old) { before.push_back(old); };
    store->startFollowingChanges();
    store->modify([](Settings& s) { s.edgeInset = 20; });  // not written yet

    Settings outside = storedRecord();
    outside.edgeInset = 30;
    outside.panicHotkey = Hotkey{keycode::space, carbon::controlKey};
    defaults.values[kKey] = *encodeSettings(outside);
    queue.advance(SettingsStore::followInterval);
    EXPECT_EQ(store->settings().panicHotkey, outside.panicHotkey);
    EXPECT_EQ(store->settings().edgeInset, 20);  // the change made here still wins
    ASSERT_EQ(before.size(), 1U);
    EXPECT_EQ(before[0].panicHotkey, storedRecord().panicHotkey);
    EXPECT_EQ(stored().edgeInset, 20);
    EXPECT_EQ(stored().panicHotkey, outside.panicHotkey);

    // Nothing new: nothing announced; stopped: nothing followed.
    queue.advance(SettingsStore::followInterval * 3);
    EXPECT_EQ(before.size(), 1U);
    store->stopFollowingChanges();
    // An outside change made after stopping; three more intervals pass and the callback count
    // stays at one.
    defaults.values[kKey] = *encodeSettings(storedRecord());
    queue.advance(SettingsStore::followInterval * 3);
    EXPECT_EQ(before.size(), 1U);
}

// A broken field in a later edit falls back to the running value, so edgeInset stays 7 where a
// fresh load would give 0. The readable part, a borderWidth of 3, is taken in, the edited bytes
// are kept aside whole, and the mended record is written after the usual delay.
TEST_F(SettingsStoreTest, ABrokenHandEditIsKeptAsideAndTheRunningValuesStay) {
    defaults.values[kKey] = *encodeSettings(storedRecord());
    auto store = makeStore();
    std::vector<SettingsTrouble> told;
    store->setTroubleHandler([&](const SettingsTrouble& trouble) { told.push_back(trouble); });
    Json edited = storedRecord();
    edited["edgeInset"] = "twelve";
    edited["borderWidth"] = 3;
    defaults.values[kKey] = edited.dump();
    store->followChanges();
    Settings expected = storedRecord();
    expected.borderWidth = 3;
    EXPECT_EQ(store->settings(), expected);
    EXPECT_EQ(told, (std::vector<SettingsTrouble>{{SettingsTrouble::Kind::partlyUnreadable, kAsideKey}}));
    EXPECT_EQ(defaults.values.at(kAsideKey), edited.dump());
    queue.advance(Seconds{0.4});
    EXPECT_EQ(stored(), expected);
}

// ---- failures

TEST_F(SettingsStoreTest, AFailedWriteIsLoggedToldOnceAndTheNextChangeTriesAgain) {
    // Two saves fail, one after the delay and one through saveNow. Both are logged, but the
    // handler hears of the first alone, so a full disk does not bring a message with every change.
    auto store = makeStore();
    std::vector<SettingsTrouble> told;
    store->setTroubleHandler([&](const SettingsTrouble& trouble) { told.push_back(trouble); });
    defaults.writeFailure = "No space left on device";
    store->modify([](Settings& s) { s.startAtLogin = true; });
    queue.advance(Seconds{0.4});
    store->modify([](Settings& s) { s.edgeInset = 1; });
    store->saveNow();
    EXPECT_FALSE(defaults.values.contains(kKey));
    EXPECT_EQ(mainLog(), std::vector<std::string>(2, "Failed to write settings: No space left on device"));
    const std::vector<SettingsTrouble> once{{SettingsTrouble::Kind::notSaved, "No space left on device"}};
    EXPECT_EQ(told, once);

    // Changes made while writing failed are not dropped: the next save that succeeds also carries
    // startAtLogin and edgeInset.
    defaults.writeFailure.reset();
    store->modify([](Settings& s) { s.soundOnUnlock = true; });
    queue.advance(Seconds{0.4});
    EXPECT_TRUE(stored().startAtLogin);
    EXPECT_EQ(stored().edgeInset, 1);

    // A failure after a success is news again.
    defaults.writeFailure = "No space left on device";
    store->modify([](Settings& s) { s.soundOnUnlock = false; });
    queue.advance(Seconds{0.4});
    EXPECT_EQ(told.size(), 2U);
}

// JSON has no form for infinity, so encoding fails before anything reaches the defaults and the
// stored record stays whole. The log names the field, and a finite value set later is saved as
// usual.
TEST_F(SettingsStoreTest, ARecordThatCannotBeEncodedIsLoggedAndNothingIsWritten) {
    defaults.values[kKey] = *encodeSettings(storedRecord());
    auto store = makeStore();
    store->modify([](Settings& s) { s.borderWidth = std::numeric_limits<double>::infinity(); });
    queue.advance(Seconds{0.4});
    EXPECT_TRUE(defaults.writes.empty());
    EXPECT_EQ(stored(), storedRecord());
    ASSERT_EQ(mainLog().size(), 1U);
    EXPECT_TRUE(mainLog()[0].starts_with("Failed to encode settings: borderWidth: ")) << mainLog()[0];

    store->modify([](Settings& s) { s.borderWidth = 3; });
    queue.advance(Seconds{0.4});
    EXPECT_EQ(stored().borderWidth, 3);
}

// ---- profiles

Profile profile(std::string bundle, bool autoActivate, std::string name) {
    // The id comes from makeNew, and the update and remove tests rely on it differing between
    // calls. The name is the label by which the tests tell profiles apart.
    Profile p = Profile::makeNew();
    p.bundleIdentifier = std::move(bundle);
    p.autoActivate = autoActivate;
    p.name = std::move(name);
    return p;
}

// Starts from four stored profiles: two share an application and the first of them is not
// automatic, and one has no application. The subscription is made after loading, so announced
// counts just the changes a test makes. It is declared after settingsStore and is therefore
// destroyed before it.
class ProfileStoreTest : public SettingsStoreTest {
protected:
    void SetUp() override {
        Settings settings;
        settings.profiles = {profile("steam_app_42", false, "Off"), profile("steam_app_42", true, "On"),
                             profile("", true, "No application"),
                             profile("org.gnome.TextEditor", true, "Editor")};
        defaults.values[kKey] = *encodeSettings(settings);
        settingsStore = makeStore();
        subscription = settingsStore->subscribe([this](const Settings&) { ++announced; });
    }
    [[nodiscard]] std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const Profile& p : settingsStore->settings().profiles) out.push_back(p.name);
        return out;
    }
    // Returns a reference into the store's live settings, so tests copy the profile before they
    // change the list.
    [[nodiscard]] const Profile& at(std::size_t i) const { return settingsStore->settings().profiles.at(i); }

    std::unique_ptr<SettingsStore> settingsStore;
    Subscription subscription;
    int announced = 0;
};

// Off comes first for steam_app_42 but is not automatic, so the search goes on to On. An empty or
// absent id finds nothing, although an automatic profile with an empty identifier is stored.
// Otherwise the whole identifier has to match: different letter case or a mere prefix does not.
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

// Profiles 0 and 1 share a bundle identifier, so it is the id that singles out the one to replace.
// The replacement keeps its place in the list.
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

// The stranger shares its bundle identifier with two stored profiles but has an id of its own.
// Without a match the store must not be modified at all, since even an empty modify is announced.
TEST_F(ProfileStoreTest, UpdateWithAnUnknownIdChangesAndSchedulesNothing) {
    ProfileStore profiles(*settingsStore);
    const Settings before = settingsStore->settings();
    profiles.update(profile("steam_app_42", true, "Stranger"));
    EXPECT_EQ(settingsStore->settings(), before);
    EXPECT_FALSE(settingsStore->hasPendingSave());
    EXPECT_EQ(announced, 0);
}

// Adding a copy of the last profile gives five entries, two of them with one id, as add accepts
// duplicates. Removing that id takes both and leaves three.
TEST_F(ProfileStoreTest, RemoveTakesEveryProfileWithTheIdAndKeepsTheOrder) {
    ProfileStore profiles(*settingsStore);
    Profile twin = at(3);
    twin.name = "Editor twin";
    profiles.add(twin);
    profiles.remove(twin.id);
    EXPECT_EQ(names(), (std::vector<std::string>{"Off", "On", "No application"}));
    queue.advance(Seconds{0.4});
    EXPECT_EQ(stored().profiles.size(), 3U);
}

TEST_F(ProfileStoreTest, RemoveWithAnUnknownIdWritesNothing) {
    ProfileStore profiles(*settingsStore);
    profiles.remove(Uuid::random());
    EXPECT_EQ(names().size(), 4U);
    EXPECT_EQ(announced, 0);
    queue.advance(Seconds{0.4});
    EXPECT_TRUE(defaults.writes.empty());
}

}  // namespace
