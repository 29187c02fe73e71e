/*
 * Checks how .desktop files become applications that can be found by ID or by a window's class,
 * and which directories are searched for them. The fixture writes a small tree of entries under a
 * temporary directory and hands its two roots, user before system, to a lookup object that scans
 * them when first asked. Later tests add files to that tree and call for a refresh before they
 * look again. The last test needs no files: it changes the process's environment, compares the
 * resulting directory list and puts the variables back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "TempDir.h"
#include "platform/linux/DesktopApplications.h"
#include "tests/support/CaseName.h"

namespace {

namespace fs = std::filesystem;
using halterby::desktop::applicationDirectories;
using halterby::desktop::DesktopApplication;
using halterby::desktop::DesktopApplications;

// Creates the missing parent directories first, so a path in a new subdirectory works too. The
// stream is a temporary that closes at the end of its statement, so the entry is complete on disk
// before a scan can read it.
void writeEntry(const fs::path& path, const std::string& body) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << body;
}

/// A user directory in front of a system one, with entries that exercise precedence, hiding,
/// subdirectory IDs and both kinds of WM_CLASS match.
class DesktopApplicationsTest : public testing::Test {
protected:
    // The lookup object already exists when these files are written, so the tests rely on it
    // reading the directories at the first lookup and not in its constructor.
    void SetUp() override {
        writeEntry(home() / "org.example.Editor.desktop",
                   "[Desktop Entry]\nName=Editor\nStartupWMClass=editor-main\n");
        // Shares its ID with the user's entry above. "Old Editor" must not turn up in a result,
        // because the directory named first wins.
        writeEntry(system() / "org.example.Editor.desktop", "[Desktop Entry]\nName=Old Editor\n");
        // Hidden=true in the user's directory removes the ID altogether: the visible system entry
        // of the same name must not take its place.
        writeEntry(home() / "gone.desktop", "[Desktop Entry]\nName=Gone\nHidden=true\n");
        writeEntry(system() / "gone.desktop", "[Desktop Entry]\nName=Gone\n");
        // A subdirectory becomes part of the ID, joined with a dash: kde/konsole.desktop is
        // "kde-konsole".
        writeEntry(system() / "kde" / "konsole.desktop", "[Desktop Entry]\nName=Konsole\n");
        writeEntry(system() / "debian-xterm.desktop", "[Desktop Entry]\nName=XTerm\nStartupWMClass=XTerm\n");
        writeEntry(system() / "firefox-esr.desktop", "[Desktop Entry]\nName=Firefox ESR\n");
        // Without the [Desktop Entry] group line the Name key counts for nothing, so this file
        // yields no application.
        writeEntry(system() / "broken.desktop", "Name=No group\n");
        // Has valid contents but the wrong extension, to show that the file name decides first.
        writeEntry(system() / "readme.txt", "[Desktop Entry]\nName=Not an entry\n");
        // As Steam writes them: named after the game, launching it through Steam.
        writeEntry(
            home() / "Some Game.desktop",
            "[Desktop Entry]\nName=Some Game\nExec=steam steam://rungameid/12345\nIcon=steam_icon_12345\n");
    }

    fs::path home() const { return dir.path() / "home" / "applications"; }
    fs::path system() const { return dir.path() / "system" / "applications"; }

    // Must stay declared before the lookup object: members are initialised in this order, and the
    // initialiser below calls home() and system(), which read this directory's path.
    TempDir dir;
    DesktopApplications applications{{home(), system()}};
};

// One window class and the entry it should lead to. A window carries two strings, instance and
// class, and either may be the one that matches; nullopt means that no entry fits.
struct ClassCase {
    std::string name;
    std::string instance;
    std::string className;
    std::optional<DesktopApplication> expected;
};

class DesktopApplicationsByClass : public DesktopApplicationsTest,
                                   public testing::WithParamInterface<ClassCase> {};

TEST_P(DesktopApplicationsByClass, FindsTheEntry) {
    const ClassCase& row = GetParam();
    EXPECT_EQ(applications.findByWindowClass(row.instance, row.className), row.expected);
}

// The first two rows match StartupWMClass, once by class and once by instance; their IDs,
// "debian-xterm" and "org.example.Editor", equal neither string. The next two match the ID itself,
// "Firefox-esr" finding "firefox-esr" despite its case. For Steam the number links the two: Exec
// holds rungameid/12345, so a window of class steam_app_12345 gets that game, while 620 has no
// entry. Empty strings must match nothing.
INSTANTIATE_TEST_SUITE_P(
    Rows, DesktopApplicationsByClass,
    testing::Values(ClassCase{"StartupClassMatchesClass", "xterm", "XTerm",
                              DesktopApplication{"debian-xterm", "XTerm"}},
                    ClassCase{"StartupClassMatchesInstance", "editor-main", "Editor",
                              DesktopApplication{"org.example.Editor", "Editor"}},
                    ClassCase{"IdMatchesClassIgnoringCase", "Navigator", "Firefox-esr",
                              DesktopApplication{"firefox-esr", "Firefox ESR"}},
                    ClassCase{"IdMatchesInstance", "kde-konsole", "SomethingElse",
                              DesktopApplication{"kde-konsole", "Konsole"}},
                    ClassCase{"HiddenEntryHidesTheSystemOne", "gone", "Gone", std::nullopt},
                    ClassCase{"NoEntry", "steam_app_620", "steam_app_620", std::nullopt},
                    ClassCase{"SteamGameByItsAppId", "steam_app_12345", "steam_app_12345",
                              DesktopApplication{"steam_app_12345", "Some Game"}},
                    ClassCase{"EmptyClass", "", "", std::nullopt}),
    CaseName{});

TEST_F(DesktopApplicationsTest, FindsByIdWithTheUserEntryFirst) {
    EXPECT_EQ(applications.findById("org.example.Editor"),
              (DesktopApplication{"org.example.Editor", "Editor"}));
    EXPECT_EQ(applications.findById("kde-konsole"), (DesktopApplication{"kde-konsole", "Konsole"}));
    EXPECT_EQ(applications.findById("gone"), std::nullopt);
    EXPECT_EQ(applications.findById("broken"), std::nullopt);
    EXPECT_EQ(applications.findById("readme"), std::nullopt);
    EXPECT_EQ(applications.findById("steam_app_12345"), (DesktopApplication{"steam_app_12345", "Some Game"}));
    // The game's entry is filed under the ID made from its Steam number, which replaces the one
    // its file name would give.
    EXPECT_EQ(applications.findById("Some Game"), std::nullopt) << "the entry stands for the game";
}

TEST_F(DesktopApplicationsTest, ScansOnceAndAgainOnlyWhenADirectoryChanged) {
    (void)applications.findById("kde-konsole");
    // The lookup above did the first scan. With nothing changed since, a refresh reports false and
    // leaves the count at 1, however often it is called.
    EXPECT_FALSE(applications.refreshIfChanged());
    EXPECT_FALSE(applications.refreshIfChanged());
    EXPECT_EQ(applications.scanCount(), 1);

    // A new entry changes its directory; the time is moved on by hand because directory
    // times are coarser than the time this test takes.
    writeEntry(system() / "kde" / "dolphin.desktop", "[Desktop Entry]\nName=Dolphin\n");
    // The new file alters the time of "kde", not of its parent, so the change is noticed only if
    // subdirectories are watched as well as the roots.
    fs::last_write_time(system() / "kde", fs::last_write_time(system() / "kde") + std::chrono::seconds(2));
    EXPECT_TRUE(applications.refreshIfChanged());
    EXPECT_EQ(applications.scanCount(), 2);
    EXPECT_EQ(applications.findById("kde-dolphin"), (DesktopApplication{"kde-dolphin", "Dolphin"}));
}

TEST_F(DesktopApplicationsTest, ADirectoryThatAppearsIsScanned) {
    const fs::path later = dir.path() / "later" / "applications";
    DesktopApplications withLater({home(), later});
    // This lookup makes the first scan while the directory does not exist yet. The refresh below
    // must then treat its appearance as a change, though there was no earlier time to compare
    // with.
    EXPECT_EQ(withLater.findById("late"), std::nullopt);
    writeEntry(later / "late.desktop", "[Desktop Entry]\nName=Late\n");
    withLater.refreshIfChanged();
    EXPECT_EQ(withLater.findById("late"), (DesktopApplication{"late", "Late"}));
}

TEST_F(DesktopApplicationsTest, ListsWhatAMenuWouldOfferByName) {
    // NoDisplay keeps an entry out of the menu list but, unlike Hidden, not out of lookups by ID,
    // as the last check here shows.
    writeEntry(system() / "mime-handler.desktop", "[Desktop Entry]\nName=Handler\nNoDisplay=true\n");
    writeEntry(system() / "website.desktop",
               "[Desktop Entry]\nType=Link\nName=Website\nURL=https://a.example\n");
    writeEntry(system() / "nameless.desktop", "[Desktop Entry]\nType=Application\nIcon=/opt/nameless.png\n");
    const auto listed = applications.installedApplications();
    std::vector<std::string> ids;
    for (const auto& application : listed) ids.push_back(application.id);
    // Sorted by name, not by ID: Editor, Firefox ESR, Konsole, Some Game, XTerm, which puts
    // "debian-xterm" last. The entry without a name is still listed and comes first. The link, the
    // NoDisplay entry, the hidden one and the broken file are left out.
    EXPECT_EQ(ids, (std::vector<std::string>{"nameless", "org.example.Editor", "firefox-esr", "kde-konsole",
                                             "steam_app_12345", "debian-xterm"}));
    EXPECT_EQ(listed[0].icon, "/opt/nameless.png");
    EXPECT_EQ(listed[1].name, "Editor");
    EXPECT_EQ(listed[1].file, home() / "org.example.Editor.desktop") << "the entry that wins by ID";
    EXPECT_EQ(applications.findById("mime-handler")->name, "Handler") << "kept for matching windows";
}

TEST(ApplicationDirectories, FollowTheXdgVariablesAndDefaults) {
    struct Row {
        const char* dataHome;
        const char* dataDirs;
        std::vector<fs::path> expected;
    };
    // The order of each expected list matters, since earlier directories win. In the first row
    // "relative/dir" is dropped for not being absolute, "/b/" loses its slash and the second "/a"
    // is a duplicate; the Flatpak and Snap directories follow. Null stands for an unset variable
    // and "" for an empty one, and both give the defaults.
    const Row rows[] = {
        {"/h/share",
         "/a:relative/dir:/b/:/a",
         {"/h/share/applications", "/a/applications", "/b/applications",
          "/h/share/flatpak/exports/share/applications", "/var/lib/flatpak/exports/share/applications",
          "/var/lib/snapd/desktop/applications"}},
        {nullptr,
         nullptr,
         {"/home/u/.local/share/applications", "/usr/local/share/applications", "/usr/share/applications",
          "/home/u/.local/share/flatpak/exports/share/applications",
          "/var/lib/flatpak/exports/share/applications", "/var/lib/snapd/desktop/applications"}},
        {"",
         "",
         {"/home/u/.local/share/applications", "/usr/local/share/applications", "/usr/share/applications",
          "/home/u/.local/share/flatpak/exports/share/applications",
          "/var/lib/flatpak/exports/share/applications", "/var/lib/snapd/desktop/applications"}},
        // A session that names them keeps its order.
        {"/h/share",
         "/var/lib/flatpak/exports/share:/usr/share",
         {"/h/share/applications", "/var/lib/flatpak/exports/share/applications", "/usr/share/applications",
          "/h/share/flatpak/exports/share/applications", "/var/lib/snapd/desktop/applications"}},
    };
    // Copies the value, because the pointer from getenv may not outlive a later setenv. An unset
    // variable gives nullopt, so that it can be unset again afterwards and not left empty.
    const auto keep = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    };
    const auto set = [](const char* name, const char* value) {
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    };
    // The environment belongs to the whole process, so the old values are saved before the first
    // change and restored after the loop.
    const auto home = keep("HOME"), dataHome = keep("XDG_DATA_HOME"), dataDirs = keep("XDG_DATA_DIRS");
    ::setenv("HOME", "/home/u", 1);
    for (const Row& row : rows) {
        set("XDG_DATA_HOME", row.dataHome);
        set("XDG_DATA_DIRS", row.dataDirs);
        // EXPECT and not ASSERT: a failed row must not leave the test before the variables are
        // restored.
        EXPECT_EQ(applicationDirectories(), row.expected) << (row.dataDirs ? row.dataDirs : "(unset)");
    }
    set("HOME", home ? home->c_str() : nullptr);
    set("XDG_DATA_HOME", dataHome ? dataHome->c_str() : nullptr);
    set("XDG_DATA_DIRS", dataDirs ? dataDirs->c_str() : nullptr);
}

}  // namespace
