/*
 * Checks how settings are kept as files under XDG_CONFIG_HOME, how the settings store gets past
 * files it cannot read or write, and how a profile is made from a desktop entry. The file tests
 * share a fixture that points the variable at a temporary directory, which must happen before
 * `forCurrentUser` is called. Store tests put the bad file in place first, then build the store on
 * a simulated queue and log sink, change a setting and advance the queue to make the delayed save
 * happen. What the disk then holds is compared by name, mode and bytes. Profile tests need none of
 * this and work from a desktop file in a directory of their own.
 */
#include <gtest/gtest.h>

#include "tests/support/CaseName.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TempDir.h"
#include "model/Profile.h"
#include "model/SettingsStore.h"
#include "platform/common/Log.h"
#include "platform/linux/XdgUserDefaults.h"
#include "platform/sim/SimLogSink.h"
#include "platform/sim/SimMainQueue.h"

using namespace halterby;
using halterby::desktop::XdgUserDefaults;

namespace {

const std::string kKey(SettingsStore::storageKey);

// Reads in binary so that zeros and odd bytes come back unchanged. A file that cannot be opened
// gives an empty string, not an error.
std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

mode_t modeOf(const std::filesystem::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    // Keeps the permission, set-id and sticky bits and drops the file type. If stat fails, the
    // zeroed struct gives 0, which matches neither 0700 nor 0600, so a missing file fails the
    // check.
    return st.st_mode & 07777;
}

std::vector<std::string> fileNames(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename());
    // Directory iteration has no set order; sorting lets the tests compare with a fixed list.
    // After the common key, ".json" comes before ".unreadable-", as 'j' sorts before 'u'.
    std::sort(names.begin(), names.end());
    return names;
}

/// Points XDG_CONFIG_HOME at a fresh directory for the life of the fixture.
class ConfigHomeFixture : public testing::Test {
protected:
    void SetUp() override {
        // Copied into a string because the setenv that follows may invalidate the pointer getenv
        // returned. The "config" directory is only named here, not created, so that tests can see
        // it made with the right mode or put something else in its place.
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved_ = old;
        ::setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
    }
    void TearDown() override {
        // An absent value is told apart from an empty one: a variable that was not set before is
        // removed again, not left set to "".
        if (saved_) {
            ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
    }
    [[nodiscard]] std::filesystem::path settingsDir() const { return dir.path() / "config" / "halterby"; }
    [[nodiscard]] std::filesystem::path settingsFile() const { return settingsDir() / (kKey + ".json"); }

    TempDir dir;

private:
    std::optional<std::string> saved_;
};

TEST_F(ConfigHomeFixture, WritesAPrivateFileInAPrivateDirectory) {
    XdgUserDefaults defaults = XdgUserDefaults::forCurrentUser();
    EXPECT_EQ(defaults.pathFor(kKey), settingsFile());
    EXPECT_FALSE(defaults.hasData(kKey));
    EXPECT_EQ(defaults.data(kKey), std::nullopt);

    // setData returns an optional error, so nullopt means the write succeeded.
    ASSERT_EQ(defaults.setData(kKey, "{\"a\":1}"), std::nullopt);
    EXPECT_EQ(modeOf(settingsDir()), 0700U);
    // The parent did not exist either, so both directories made on the way must be closed to other
    // users.
    EXPECT_EQ(modeOf(dir.path() / "config"), 0700U);
    EXPECT_EQ(modeOf(settingsFile()), 0600U);
    EXPECT_EQ(readAll(settingsFile()), "{\"a\":1}");
    EXPECT_EQ(defaults.data(kKey), "{\"a\":1}");
    EXPECT_TRUE(defaults.hasData(kKey));
}

TEST_F(ConfigHomeFixture, ReplacesTheFileWholeNeverRewritingItInPlace) {
    XdgUserDefaults defaults = XdgUserDefaults::forCurrentUser();
    // Long enough that a file rewritten in place by the six bytes of "second" would be plain to
    // see through the old descriptor.
    const std::string first(100000, 'a');
    ASSERT_EQ(defaults.setData(kKey, first), std::nullopt);
    // A reader that opened the old file keeps reading the old bytes, all of them: the new ones
    // arrive as a different file under the same name, complete before it gets the name.
    const int reader = ::open(settingsFile().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(defaults.setData(kKey, "second"), std::nullopt);
    // One byte more than the first contents, so that a file that had grown would show as 100001
    // bytes read instead of 100000.
    std::string seen(first.size() + 1, '\0');
    const ssize_t n = ::pread(reader, seen.data(), seen.size(), 0);
    ::close(reader);
    EXPECT_EQ(n, static_cast<ssize_t>(first.size()));
    EXPECT_EQ(seen.substr(0, first.size()), first);
    EXPECT_EQ(readAll(settingsFile()), "second");
    EXPECT_EQ(modeOf(settingsFile()), 0600U);
    // Nothing but the settings file may remain: a temporary file used for the replacement must be
    // gone.
    EXPECT_EQ(fileNames(settingsDir()), std::vector<std::string>{kKey + ".json"});
}

// hasData and data answer different questions: whether something is stored, and whether it can be
// read. A caller needs both to tell a first start from a file it must not lose.
TEST_F(ConfigHomeFixture, SomethingStoredButUnreadableIsThereWithoutData) {
    XdgUserDefaults defaults = XdgUserDefaults::forCurrentUser();
    std::filesystem::create_directories(settingsFile());  // a directory where the file belongs
    EXPECT_TRUE(defaults.hasData(kKey));
    EXPECT_EQ(defaults.data(kKey), std::nullopt);

    std::filesystem::remove(settingsFile());
    { std::ofstream(settingsFile()) << "x"; }
    // Extends the one-byte file to 17 MiB (17,825,792 bytes) without writing them. That is past
    // the 16 MiB which the overTheSizeLimit case further down exceeds by one byte.
    ASSERT_EQ(::truncate(settingsFile().c_str(), 17 << 20), 0);  // far larger than any settings
    EXPECT_TRUE(defaults.hasData(kKey));
    EXPECT_EQ(defaults.data(kKey), std::nullopt);
}

TEST_F(ConfigHomeFixture, KeysThatWouldLeaveTheDirectoryAreRefused) {
    XdgUserDefaults defaults = XdgUserDefaults::forCurrentUser();
    // Joined to the directory as it stands, "../escape" would end up as config/escape.json, which
    // is looked for after the loop. The others name a subdirectory, a hidden file and no file at
    // all.
    for (const std::string key : {"../escape", "a/b", ".hidden", ""}) {
        EXPECT_TRUE(defaults.pathFor(key).empty()) << key;
        EXPECT_NE(defaults.setData(key, "x"), std::nullopt) << key;
        EXPECT_FALSE(defaults.hasData(key)) << key;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "config" / "escape.json"));
}

TEST_F(ConfigHomeFixture, ALinkedSettingsFileIsUpdatedWhereItLives) {
    XdgUserDefaults defaults = XdgUserDefaults::forCurrentUser();
    const auto real = dir.path() / "dotfiles" / "settings.json";
    std::filesystem::create_directories(real.parent_path());
    std::filesystem::create_directories(settingsDir());
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the next step. Other tests here rely on the same.
    std::ofstream(real) << "old";
    std::filesystem::create_symlink(real, settingsFile());
    // Renaming a new file over the link would leave a plain file in its place and the real one
    // stale, so the link has to be followed before the replacement.
    ASSERT_EQ(defaults.setData(kKey, "new"), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_symlink(settingsFile()));
    EXPECT_EQ(readAll(real), "new");
}

// A reading taken once the file had settled is kept and the file only looked at, next time;
// whatever happens to the file after that reading is seen. The clock runs an hour ahead, so
// that the file just written counts as settled.
struct LaterChangeCase {
    std::string name;
    std::function<void(const std::filesystem::path&)> change;
    // What data() must return after the change; absent when nothing readable is left.
    std::optional<std::string> seen;
};

class LaterChangeTest : public ConfigHomeFixture, public testing::WithParamInterface<LaterChangeCase> {};

TEST_P(LaterChangeTest, IsSeenAfterASettledReading) {
    const LaterChangeCase& c = GetParam();
    // The clock is passed in, so the directory is too, in place of `forCurrentUser`.
    XdgUserDefaults defaults(settingsDir(),
                             [] { return std::chrono::system_clock::now() + std::chrono::hours(1); });
    ASSERT_EQ(defaults.setData(kKey, "first"), std::nullopt);
    ASSERT_EQ(defaults.data(kKey), "first");
    // The second read may be answered from the kept reading and must give the same. It also makes
    // sure that there is a kept reading for the change to outdate.
    ASSERT_EQ(defaults.data(kKey), "first");
    c.change(settingsFile());
    EXPECT_EQ(defaults.data(kKey), c.seen);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, LaterChangeTest,
    testing::Values(
        LaterChangeCase{"ReplacedByAnotherFileOfTheSameSize",
                        [](const std::filesystem::path& file) {
                            // "other" has five bytes, as "first" has, so size alone shows nothing;
                            // the rename brings in a different file under the old name.
                            const auto other = file.parent_path() / "other";
                            std::ofstream(other) << "other";
                            std::filesystem::rename(other, file);
                        },
                        "other"},
        LaterChangeCase{"RewrittenInPlaceLonger",
                        [](const std::filesystem::path& file) { std::ofstream(file) << "second one"; },
                        "second one"},
        LaterChangeCase{"RewrittenInPlaceWithTheSameSize",
                        [](const std::filesystem::path& file) {
                            // Again five bytes, and written into the same file, so neither size
                            // nor identity changes and only the times can tell.
                            std::ofstream(file) << "again";
                            // The same tick of the file system's clock may show no other
                            // time; an editor's write a moment later would.
                            const timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
                            // The first entry leaves the access time alone, the second sets the
                            // modification time to 1000 seconds after the epoch, which surely
                            // differs from that of the earlier write.
                            ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
                        },
                        "again"},
        LaterChangeCase{"Removed", [](const std::filesystem::path& file) { std::filesystem::remove(file); },
                        std::nullopt},
        LaterChangeCase{"ReplacedByADirectory",
                        [](const std::filesystem::path& file) {
                            std::filesystem::remove(file);
                            std::filesystem::create_directory(file);
                        },
                        std::nullopt}),
    CaseName());

TEST_F(ConfigHomeFixture, AFailedWriteIsLoggedByTheStoreAndNothingCrashes) {
    // A plain file where a directory is needed makes the write fail even for root, whom permission
    // bits would not stop.
    std::ofstream(dir.path() / "config") << "a file where the directory belongs";
    XdgUserDefaults defaults = XdgUserDefaults::forCurrentUser();
    sim::SimMainQueue queue;
    sim::SimLogSink sink;
    const Log log(sink);
    SettingsStore store(defaults, queue, log);
    store.modify([](Settings& s) { s.edgeInset = 3; });
    // Writes at once, so the queue need not be advanced to reach the save delay.
    store.saveNow();
    const auto messages = sink.messages("main");
    // Exactly one message: starting without any stored settings is no trouble and logs nothing.
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_TRUE(messages[0].starts_with("Failed to write settings: " + (dir.path() / "config").string()))
        << messages[0];
}

TEST_F(ConfigHomeFixture, UnreadableSettingsAreKeptBesideTheNewFile) {
    std::filesystem::create_directories(settingsDir());
    std::ofstream(settingsFile()) << "{\"toggleHotkey\":";  // cut off mid-write by some other program
    XdgUserDefaults defaults = XdgUserDefaults::forCurrentUser();
    sim::SimMainQueue queue;
    sim::SimLogSink sink;
    const Log log(sink);
    // A fixed time makes the kept file's name predictable: 14 March 2025, 09:00 UTC, becomes
    // 20250314T090000Z.
    const auto now = std::chrono::sys_days{std::chrono::year{2025} / 3 / 14} + std::chrono::hours{9};
    SettingsStore store(defaults, queue, log, [now] { return now; });
    EXPECT_EQ(store.settings(), Settings::defaults());

    store.modify([](Settings& s) { s.hasCompletedOnboarding = true; });
    // Moves simulated time on by the save delay, so that the save scheduled by modify comes due
    // without real waiting.
    queue.advance(SettingsStore::saveDelay);
    const std::string kept = kKey + ".unreadable-20250314T090000Z.json";
    EXPECT_EQ(fileNames(settingsDir()), (std::vector<std::string>{kKey + ".json", kept}));
    EXPECT_EQ(readAll(settingsDir() / kept), "{\"toggleHotkey\":");
    const auto decoded = decodeSettings(readAll(settingsFile()));
    ASSERT_TRUE(decoded) << decoded.error().what();
    EXPECT_TRUE(decoded->hasCompletedOnboarding);
}

// Whatever is in the settings file, the store starts on the defaults and keeps the bytes, exactly
// as they were, under a dated name before anything replaces them; the log says where.
struct UnreadableFileCase {
    std::string name;
    // A function, so that the large contents are built only when their case runs.
    std::function<std::string()> bytes;
};

class UnreadableSettingsFileTest : public ConfigHomeFixture,
                                   public testing::WithParamInterface<UnreadableFileCase> {};

TEST_P(UnreadableSettingsFileTest, StartsOnTheDefaultsAndKeepsTheBytesAside) {
    const std::string original = GetParam().bytes();
    std::filesystem::create_directories(settingsDir());
    // Written in binary so that the bytes on disk are exactly those compared later.
    std::ofstream(settingsFile(), std::ios::binary) << original;
    XdgUserDefaults defaults = XdgUserDefaults::forCurrentUser();
    sim::SimMainQueue queue;
    sim::SimLogSink sink;
    const Log log(sink);
    const auto now = std::chrono::sys_days{std::chrono::year{2025} / 3 / 14} + std::chrono::hours{9};
    SettingsStore store(defaults, queue, log, [now] { return now; });
    EXPECT_EQ(store.settings(), Settings::defaults());
    const std::string kept = kKey + ".unreadable-20250314T090000Z";
    // Compared with == inside EXPECT_TRUE so that a mismatch prints a short message, not megabytes
    // of both strings. The copy must exist before any setting is changed.
    EXPECT_TRUE(readAll(settingsDir() / (kept + ".json")) == original) << "not kept byte for byte";
    ASSERT_EQ(sink.messages("main").size(), 1U);
    EXPECT_NE(sink.messages("main")[0].find((settingsDir() / (kept + ".json")).string()), std::string::npos)
        << sink.messages("main")[0];

    store.modify([](Settings& s) { s.edgeInset = 7; });
    queue.advance(SettingsStore::saveDelay);
    // The save must neither make a second copy nor overwrite the first: two files remain, and the
    // kept one is checked again byte for byte.
    EXPECT_EQ(fileNames(settingsDir()), (std::vector<std::string>{kKey + ".json", kept + ".json"}));
    EXPECT_TRUE(readAll(settingsDir() / (kept + ".json")) == original) << "not kept byte for byte";
    const auto decoded = decodeSettings(readAll(settingsFile()));
    ASSERT_TRUE(decoded) << decoded.error().what();
    EXPECT_EQ(decoded->edgeInset, 7);
}

// Something other than a file in the settings file's place: reading it must not block the start.
struct SpecialFileCase {
    std::string name;
    // Puts the special file at the path it is given, whose directory already exists.
    std::function<void(const std::filesystem::path&)> make;
};

class SpecialSettingsFileTest : public ConfigHomeFixture,
                                public testing::WithParamInterface<SpecialFileCase> {};

TEST_P(SpecialSettingsFileTest, IsMovedAsideWithoutBlockingTheStart) {
    std::filesystem::create_directories(settingsDir());
    GetParam().make(settingsFile());
    XdgUserDefaults defaults = XdgUserDefaults::forCurrentUser();
    sim::SimMainQueue queue;
    sim::SimLogSink sink;
    const Log log(sink);
    const auto now = std::chrono::sys_days{std::chrono::year{2025} / 3 / 14} + std::chrono::hours{9};
    SettingsStore store(defaults, queue, log, [now] { return now; });
    std::vector<SettingsTrouble> told;
    // The handler is set only after the store is built, yet it must still be told, once, of the
    // trouble found at the start.
    store.setTroubleHandler([&](const SettingsTrouble& trouble) { told.push_back(trouble); });
    EXPECT_EQ(store.settings(), Settings::defaults());
    const auto kept = settingsDir() / (kKey + ".unreadable-20250314T090000Z.json");
    EXPECT_EQ(told, (std::vector<SettingsTrouble>{{SettingsTrouble::Kind::unreadable, kept.string()}}));
    // symlink_status looks at the entry itself. Following the link would find the device and tell
    // nothing about whether the link was moved away.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(settingsFile())));

    store.modify([](Settings& s) { s.edgeInset = 7; });
    queue.advance(SettingsStore::saveDelay);
    // The save must create a plain file of its own. A link to a regular file is written through,
    // as tested above, but one to a device must not be.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(settingsFile())));
    EXPECT_EQ(decodeSettings(readAll(settingsFile()))->edgeInset, 7);
}

// Each case would hang a plain open and read in its own way: a fifo waits for a writer, /dev/zero
// never ends, and a terminal waits for someone to type.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpecialSettingsFileTest,
    testing::Values(
        SpecialFileCase{"fifo", [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        SpecialFileCase{"linkToADevice",
                        [](const auto& path) { std::filesystem::create_symlink("/dev/zero", path); }},
        SpecialFileCase{"linkToATerminal",
                        [](const auto& path) { std::filesystem::create_symlink("/dev/tty", path); }}),
    CaseName{});

// A good record, from which the cases below make bad ones by cutting or padding it.
const std::string kDefaultsRecord = *encodeSettings(Settings::defaults());

// The size case pads the record with spaces, which JSON allows after a value, to (16 << 20) + 1 =
// 16,777,217 bytes, so only the length can make it unreadable. The oneByteShort case loses just
// the record's last byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableSettingsFileTest,
    testing::Values(
        UnreadableFileCase{"notJson", [] { return std::string("[general]\nedgeInset = 3\n"); }},
        UnreadableFileCase{"oneByteShort",
                           [] { return kDefaultsRecord.substr(0, kDefaultsRecord.size() - 1); }},
        UnreadableFileCase{"binaryGarbage",
                           [] {
                               std::string bytes;
                               // 167 is odd, so each run of 256 steps gives every byte value once:
                               // 13, 180, 91 and so on, sixteen rounds in all. The contents thus
                               // include zeros and invalid UTF-8, and are the same in each run.
                               for (int i = 0; i < 4096; ++i)
                                   bytes += static_cast<char>((i * 167 + 13) % 256);
                               return bytes;
                           }},
        // A crash can leave a file's tail as zeros; here ten megabytes of them after a good record.
        UnreadableFileCase{"tenMegabytesOfZerosAfterARecord",
                           [] { return kDefaultsRecord + std::string(10 << 20, '\0'); }},
        UnreadableFileCase{
            "overTheSizeLimit",
            [] { return kDefaultsRecord + std::string((16 << 20) + 1 - kDefaultsRecord.size(), ' '); }}),
    CaseName{});

// ---- profiles from desktop entries

struct EntryFileCase {
    std::string name;
    std::string fileName;
    std::optional<std::string> contents;  // absent: no such file; "/" : a directory
    // The file's path below the applications directory, with '/' turned into '-' and ".desktop"
    // dropped, unless the entry starts a Steam game. Empty when the file is no readable entry.
    std::string expectedId;
    std::string expectedName;
};

class ProfileForApplicationTest : public testing::TestWithParam<EntryFileCase> {};

TEST_P(ProfileForApplicationTest, TakesIdAndNameFromTheEntry) {
    const auto& c = GetParam();
    TempDir dir;
    const auto applications = dir.path() / "applications";
    const auto file = applications / c.fileName;
    // The parent may lie deeper than the applications directory, as for
    // "wine/Programs/Game.desktop".
    std::filesystem::create_directories(file.parent_path());
    // An absent value never equals "/", so the missing case falls through both branches and
    // creates nothing.
    if (c.contents == "/") {
        std::filesystem::create_directories(file);
    } else if (c.contents) {
        std::ofstream(file) << *c.contents;
    }
    // The id is worked out relative to these directories, so the file has to lie below one of
    // them.
    const std::vector<std::filesystem::path> dirs{applications};
    const Profile profile = Profile::forApplication(file, dirs);
    EXPECT_EQ(profile.bundleIdentifier, c.expectedId);
    EXPECT_EQ(profile.name, c.expectedName);
    EXPECT_EQ(profile.appName, c.expectedName);
    // These values do not depend on the entry: even a missing file gives a usable profile with the
    // same settings.
    EXPECT_EQ(profile.mode, ConfinementMode::focusedWindow);
    EXPECT_TRUE(profile.autoActivate);
    EXPECT_FALSE(profile.enableOverlay);
    EXPECT_EQ(profile.rectangle, std::nullopt);
}

// The cases fix which source wins. The plain Name is taken, not Name[de]; a missing or empty Name
// gives way to the file's name without its suffix. A rungameid of 12345 in Exec makes the id
// steam_app_12345, whatever the file is called.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileForApplicationTest,
    testing::Values(
        EntryFileCase{"named", "org.gnome.TextEditor.desktop",
                      "[Desktop Entry]\nType=Application\nName=Text Editor\nName[de]=Texteditor\n",
                      "org.gnome.TextEditor", "Text Editor"},
        EntryFileCase{"inSubdirectory", "wine/Programs/Game.desktop", "[Desktop Entry]\nName=Game\n",
                      "wine-Programs-Game", "Game"},
        EntryFileCase{"withoutName", "steam_app_42.desktop", "[Desktop Entry]\nType=Application\n",
                      "steam_app_42", "steam_app_42"},
        EntryFileCase{
            "steamGame", "Some Game.desktop",
            "[Desktop Entry]\nName=Some Game\nExec=steam steam://rungameid/12345\nType=Application\n",
            "steam_app_12345", "Some Game"},
        EntryFileCase{"emptyName", "tool.desktop", "[Desktop Entry]\nName=\n", "tool", "tool"},
        EntryFileCase{"notAnEntry", "notes.desktop", "just some text\n", "", "notes"},
        EntryFileCase{"missing", "gone.desktop", std::nullopt, "", "gone"},
        EntryFileCase{"directory", "odd.desktop", "/", "", "odd"}),
    CaseName{});

}  // namespace
