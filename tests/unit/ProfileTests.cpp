/*
 * Checks how a saved profile becomes a confinement target, how it is written as JSON and compared,
 * and how the identifiers around it are read. A profile is matched to live windows by application
 * identifier and then by a hint in the title. The desktop entry tests cover where such identifiers
 * come from: the path of an entry, or the game its command launches, which gives the same
 * steam_app_ form that the window fixtures carry. Most checks are tables of cases passed to
 * functions that need no simulated platform.
 */
#include <gtest/gtest.h>

#include "tests/support/CaseName.h"
#include "tests/support/ModelPrinters.h"

#include <set>
#include <string>
#include <vector>

#include "model/Profile.h"
#include "platform/common/DesktopEntry.h"

using namespace halterby;

namespace {

// Sets the fields that matter for matching and leaves the others at their defaults. The strings
// are taken by value so they can be moved in.
WindowInfo window(std::uint32_t id, std::optional<std::string> bundle, std::string app, std::string title) {
    WindowInfo w;
    w.id = id;
    w.bundleIdentifier = std::move(bundle);
    w.appName = std::move(app);
    w.title = std::move(title);
    return w;
}

// Front to back, as the window service lists them.
const std::vector<WindowInfo> kWindows{
    window(1, std::nullopt, "Game", "Game — Launcher"),  // right name, but no identifier
    window(2, "org.gnome.TextEditor", "Text Editor", "notes.txt"),
    window(3, "steam_app_42", "Game", "Settings"),
    window(4, "steam_app_42", "Game", "Game — Main"),
};

// Starts from makeNew, so each profile has a new id; tests that compare the id or its JSON set it
// or copy the profile. An empty hint means no hint.
Profile profile(ConfinementMode mode, std::string bundle, std::string hint = {}) {
    Profile p = Profile::makeNew();
    p.mode = mode;
    p.bundleIdentifier = std::move(bundle);
    p.windowTitleHint = std::move(hint);
    return p;
}

// The target expected when this window is picked: window mode with its selection, and neither a
// rectangle nor a display.
ConfinementTarget chosenWindow(const WindowInfo& w) {
    return {ConfinementMode::window, WindowSelection::from(w), std::nullopt, std::nullopt};
}

struct ToTargetCase {
    std::string name;
    Profile profile;
    ConfinementTarget expected;
};

class ToTargetTest : public testing::TestWithParam<ToTargetCase> {};

TEST_P(ToTargetTest, ChoosesFromTheLiveWindows) {
    EXPECT_EQ(GetParam().profile.toTarget(kWindows), GetParam().expected);
}

// Identifier and hint are filled in for every mode. They would match kWindows[3], so a mode other
// than window that used them would show up as a wrong target.
Profile withRectangle(ConfinementMode mode, std::optional<SavedRect> rect) {
    Profile p = profile(mode, "steam_app_42", "Main");
    p.rectangle = std::move(rect);
    return p;
}

const SavedRect kRect{10, 20, 300, 200, "UUID"};

// The identifier filters first, then the first title containing the hint wins, and without a match
// the first window of the application is taken. "Main" skips "Settings" at index 2 and finds index
// 3; "Map" finds nothing and falls back to index 2. An empty identifier must not match the window
// that has none. A rectangle profile keeps its mode even without a rectangle, while the
// focused-window and display modes give no target.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToTargetTest,
    testing::Values(
        ToTargetCase{"firstWindowWithTheHint", profile(ConfinementMode::window, "steam_app_42", "Main"),
                     chosenWindow(kWindows[3])},
        ToTargetCase{"hintMatchingNoWindowGivesTheFirst",
                     profile(ConfinementMode::window, "steam_app_42", "Map"), chosenWindow(kWindows[2])},
        ToTargetCase{"noHintGivesTheFirst", profile(ConfinementMode::window, "steam_app_42"),
                     chosenWindow(kWindows[2])},
        ToTargetCase{"hintIsCaseSensitive", profile(ConfinementMode::window, "steam_app_42", "main"),
                     chosenWindow(kWindows[2])},
        ToTargetCase{"hintInAWindowOfAnotherApplicationIgnored",
                     profile(ConfinementMode::window, "steam_app_42", "Launcher"), chosenWindow(kWindows[2])},
        ToTargetCase{"noWindowOfTheApplication", profile(ConfinementMode::window, "org.example.Absent"),
                     ConfinementTarget::none()},
        ToTargetCase{"windowsWithoutIdentifierIgnored", profile(ConfinementMode::window, ""),
                     ConfinementTarget::none()},
        ToTargetCase{"rectangle",
                     withRectangle(ConfinementMode::rectangle, kRect),
                     {ConfinementMode::rectangle, std::nullopt, kRect, std::nullopt}},
        ToTargetCase{"rectangleNotChosen",
                     withRectangle(ConfinementMode::rectangle, std::nullopt),
                     {ConfinementMode::rectangle, std::nullopt, std::nullopt, std::nullopt}},
        ToTargetCase{"focusedWindow", withRectangle(ConfinementMode::focusedWindow, kRect),
                     ConfinementTarget::none()},
        ToTargetCase{"displayHasNoDisplay", withRectangle(ConfinementMode::display, kRect),
                     ConfinementTarget::none()}),
    CaseName{});

// Because the target keeps rectangle mode, the summary can tell a region not yet chosen from no
// target at all.
TEST(Profile, RectangleProfileWithoutRectangleSaysSo) {
    EXPECT_EQ(withRectangle(ConfinementMode::rectangle, std::nullopt).toTarget(kWindows).summary(),
              "No region chosen");
}

TEST(Profile, NewProfileHasAFreshIdAndTheFixedFields) {
    const Profile first = Profile::makeNew();
    EXPECT_EQ(first.name, "New profile");
    EXPECT_EQ(first.bundleIdentifier, "");
    EXPECT_EQ(first.appName, "Unknown");
    EXPECT_EQ(first.mode, ConfinementMode::focusedWindow);
    EXPECT_EQ(first.windowTitleHint, "");
    EXPECT_EQ(first.rectangle, std::nullopt);
    EXPECT_TRUE(first.autoActivate);
    EXPECT_FALSE(first.enableOverlay);
    EXPECT_NE(Profile::makeNew().id, first.id);
}

TEST(ProfileJson, WritesEveryKeyWithTheIdInUpperCase) {
    Profile p = profile(ConfinementMode::rectangle, "steam_app_42", "Main");
    p.id = *Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    p.name = "Game";
    p.appName = "Game";
    p.enableOverlay = true;
    // An exact comparison, so the key order is fixed as well. The profile has no rectangle at this
    // point, and its key is left out rather than written as null.
    EXPECT_EQ(
        *encodeJson(p),
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"Game","bundleIdentifier":"steam_app_42",)"
        R"("appName":"Game","mode":"rectangle","windowTitleHint":"Main","autoActivate":true,)"
        R"("enableOverlay":true})");
    // The absent rectangle was covered above; the round trip now runs with one present.
    p.rectangle = kRect;
    const auto decoded = decodeJson<Profile>(*encodeJson(p));
    // Decoding can fail, so the test must stop here before the result is dereferenced.
    ASSERT_TRUE(decoded) << decoded.error().what();
    EXPECT_EQ(*decoded, p);
}

TEST(Profile, EqualityAndHashCoverEveryField) {
    // The rectangle is present so that resetting it below is a real change.
    const Profile base = withRectangle(ConfinementMode::window, kRect);
    // Nine copies, each of which gets one field changed, so a comparison that ignores a field
    // fails on exactly one variant. A new field in Profile needs another variant here.
    std::vector<Profile> variants(9, base);
    variants[0].id = Uuid::random();
    variants[1].name = "x";
    variants[2].bundleIdentifier = "x";
    variants[3].appName = "x";
    variants[4].mode = ConfinementMode::display;
    variants[5].windowTitleHint = "x";
    variants[6].rectangle.reset();
    variants[7].autoActivate = !base.autoActivate;
    variants[8].enableOverlay = !base.enableOverlay;
    std::set<std::size_t> hashes{std::hash<Profile>{}(base)};
    for (const Profile& variant : variants) {
        EXPECT_NE(variant, base);
        hashes.insert(std::hash<Profile>{}(variant));
    }
    // Base and variants must give ten different hashes. A field left out of the hash would make
    // its variant collide with the base and leave nine.
    EXPECT_EQ(hashes.size(), variants.size() + 1);
}

// ---- identifiers

struct UuidCase {
    std::string name;
    std::string text;
    std::optional<std::string> expected;  // the canonical form, absent when not a UUID
};

class UuidParseTest : public testing::TestWithParam<UuidCase> {};

TEST_P(UuidParseTest, ReadsOnlyTheHyphenatedForm) {
    const auto parsed = Uuid::parse(GetParam().text);
    // Once both sides agree on presence, a parsed value guarantees that the expected text can be
    // dereferenced too.
    ASSERT_EQ(parsed.has_value(), GetParam().expected.has_value());
    if (parsed) {
        EXPECT_EQ(parsed->string(), *GetParam().expected);
    }
}

// Lower case is accepted but comes back in upper case, and the all-zero UUID is valid.
// "hyphenMisplaced" has the right length of 36 and the right number of hyphens, so checking those
// alone is not enough; the positions count.
INSTANTIATE_TEST_SUITE_P(
    Cases, UuidParseTest,
    testing::Values(
        UuidCase{"upperCase", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
        UuidCase{"lowerCase", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
        UuidCase{"nil", "00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000000"},
        UuidCase{"empty", "", std::nullopt},
        UuidCase{"withoutHyphens", "E621E1F8C36C495A93FC0C247A3E6E5F", std::nullopt},
        UuidCase{"braces", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}", std::nullopt},
        UuidCase{"hyphenMisplaced", "E621E1F-8C36C-495A-93FC-0C247A3E6E5F", std::nullopt},
        UuidCase{"notHex", "G621E1F8-C36C-495A-93FC-0C247A3E6E5F", std::nullopt},
        UuidCase{"tooLong", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0", std::nullopt}),
    CaseName{});

TEST(Uuid, RandomIsVersion4AndDiffers) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string text = Uuid::random().string();
        // Index 14 follows 8 digits, a hyphen, 4 digits and a hyphen: the first digit of the third
        // group, which holds the version.
        EXPECT_EQ(text[14], '4') << text;
        // Index 19 is the first digit of the fourth group. Its top two bits are 1 and 0, which
        // leaves 8, 9, A or B.
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
        seen.insert(text);
    }
    // The set drops repeats, so 100 entries mean that no two of the UUIDs were equal.
    EXPECT_EQ(seen.size(), 100U);
}

// ---- desktop entries

struct EntryCase {
    std::string name;
    std::string text;
    std::string key;
    std::optional<std::string> expected;  // absent: no value (or no entry)
};

class DesktopEntryTest : public testing::TestWithParam<EntryCase> {};

TEST_P(DesktopEntryTest, ReadsTheMainGroup) {
    const auto entry = DesktopEntry::parse(GetParam().text);
    // A text that is not an entry and an entry without the key both end up as an absent value, so
    // the table does not tell them apart.
    const std::optional<std::string> value = entry ? entry->value(GetParam().key) : std::nullopt;
    EXPECT_EQ(value, GetParam().expected);
}

// In "escapes" the file holds \s, \t, a doubled backslash before n, and \x. They become a space, a
// tab, one backslash followed by a plain n, and an unchanged \x; the leading space survives
// because trimming does not touch escaped blanks. An empty value is present, not absent. The
// binary text is given its length of 7 because it contains zero bytes, and its literal is split so
// that the E is not read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopEntryTest,
    testing::Values(
        EntryCase{"plain", "[Desktop Entry]\nType=Application\nName=Files\n", "Name", "Files"},
        EntryCase{"commentsAndBlankLinesFirst", "# made by hand\n\n[Desktop Entry]\nName=Files", "Name",
                  "Files"},
        EntryCase{"spacesAroundEquals", "[Desktop Entry]\nName = Text Editor \r\n", "Name", "Text Editor"},
        EntryCase{"translationIsItsOwnKey", "[Desktop Entry]\nName[de]=Dateien\nName=Files\n", "Name[de]",
                  "Dateien"},
        EntryCase{"escapes", "[Desktop Entry]\nName=\\sA\\tB\\\\n\\x\n", "Name", " A\tB\\n\\x"},
        EntryCase{"firstOfRepeatedKey", "[Desktop Entry]\nName=First\nName=Second\n", "Name", "First"},
        EntryCase{"otherGroupsIgnored",
                  "[Desktop Action new]\nName=New Window\n[Desktop Entry]\nName=Files\n[X]\nName=Other\n",
                  "Name", "Files"},
        EntryCase{"keyOnlyInOtherGroup", "[Desktop Entry]\nType=Application\n[X]\nName=Other\n", "Name",
                  std::nullopt},
        EntryCase{"emptyValue", "[Desktop Entry]\nName=\n", "Name", ""},
        EntryCase{"linesWithoutEqualsSkipped", "[Desktop Entry]\ngarbage\n=x\nName=Files\n", "Name", "Files"},
        EntryCase{"noMainGroupIsNoEntry", "Name=Files\n", "Name", std::nullopt},
        EntryCase{"binaryIsNoEntry",
                  std::string("\x7f"
                              "ELF\0\0[",
                              7),
                  "Name", std::nullopt}),
    CaseName{});

struct IdCase {
    std::string name;
    std::string path;
    std::vector<std::filesystem::path> dirs;
    std::string expected;
};

class ApplicationIdTest : public testing::TestWithParam<IdCase> {};

TEST_P(ApplicationIdTest, IsThePathBelowTheApplicationsDirectory) {
    EXPECT_EQ(DesktopEntry::applicationId(GetParam().path, GetParam().dirs), GetParam().expected);
}

// One directory ends in a slash and the other does not; both forms must work.
const std::vector<std::filesystem::path> kDirs{"/home/u/.local/share/applications",
                                               "/usr/share/applications/"};

// Below a listed directory, the remaining path loses .desktop and its slashes become hyphens:
// kde4/kate.desktop gives kde4-kate. Elsewhere only the file name counts. "applications-extra"
// begins with the same text as a listed directory but is not below it, so whole path components
// must be compared. A suffix other than .desktop stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplicationIdTest,
    testing::Values(
        IdCase{"topLevel", "/usr/share/applications/org.gnome.Nautilus.desktop", kDirs, "org.gnome.Nautilus"},
        IdCase{"subdirectoryJoinedWithHyphen", "/usr/share/applications/kde4/kate.desktop", kDirs,
               "kde4-kate"},
        IdCase{"userDirectory", "/home/u/.local/share/applications/steam_app_42.desktop", kDirs,
               "steam_app_42"},
        IdCase{"dotDotResolved", "/usr/share/applications/../applications/firefox.desktop", kDirs, "firefox"},
        IdCase{"elsewhereGivesTheFileName", "/home/u/Downloads/tool.desktop", kDirs, "tool"},
        IdCase{"siblingDirectoryIsElsewhere", "/usr/share/applications-extra/a/b.desktop", kDirs, "b"},
        IdCase{"otherSuffixKept", "/usr/share/applications/run.sh", kDirs, "run.sh"}),
    CaseName{});

struct LaunchCase {
    std::string name;
    std::string exec;
    std::optional<std::string> expected;
};

class LaunchedApplicationTest : public testing::TestWithParam<LaunchCase> {};

// A game's entry starts it through its launcher; the game's windows report the game's ID.
TEST_P(LaunchedApplicationTest, IsTheGameTheLauncherStarts) {
    // The command goes into a minimal entry, so it passes through the same parsing as a real file,
    // including the handling of escapes.
    const auto entry = DesktopEntry::parse("[Desktop Entry]\nName=Some Game\nExec=" + GetParam().exec + "\n");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->launchedApplicationId(), GetParam().expected);
}

// The number after rungameid/ or run/ is appended to steam_app_, wherever the address stands in
// the command. In the quoted case it ends at the next slash, so 620//-novid/ gives 620. Text
// without a number, zero, and 99999999999, which does not fit in 32 bits, give no identifier. The
// lutris case has rungameid/ too, so that word alone must not be enough: the scheme decides.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchedApplicationTest,
    testing::Values(LaunchCase{"steamEntry", "steam steam://rungameid/12345", "steam_app_12345"},
                    LaunchCase{"flatpakSteam",
                               "/usr/bin/flatpak run --branch=stable --command=/app/bin/steam-wrapper "
                               "com.valvesoftware.Steam steam://rungameid/570",
                               "steam_app_570"},
                    LaunchCase{"runScheme", "xdg-open \"steam://run/620//-novid/\"", "steam_app_620"},
                    LaunchCase{"notANumber", "steam steam://rungameid/abc", std::nullopt},
                    LaunchCase{"zero", "steam steam://rungameid/0", std::nullopt},
                    LaunchCase{"tooLarge", "steam steam://rungameid/99999999999", std::nullopt},
                    // Lutris and Heroic name their own game numbers, which no window carries.
                    LaunchCase{"lutris", "env LUTRIS_SKIP_INIT=1 lutris lutris:rungameid/7", std::nullopt},
                    LaunchCase{"plainProgram", "gedit %U", std::nullopt}),
    CaseName{});

}  // namespace
