// The Debian package, as a user's machine gets it: built from this build, unpacked into a
// temporary root, its programs run from there, its files in place and valid.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/linux/TempDir.h"

// POSIX leaves this declaration to the program. It is handed to the spawn call so that children
// get the test's own environment.
extern char** environ;

namespace {

struct Outcome {
    int exitCode = -1;   // -1: could not start, was killed, or did not end in time
    std::string output;  // standard output and error together
};

// Looks only in these four directories, not along PATH, though `run` does search PATH for a bare
// name.
bool isInstalled(const std::string& program) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/sbin", "/usr/local/bin"}) {
        if (::access((std::string(dir) + "/" + program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

/// Runs a program to its end, at most `timeout`.
Outcome run(const std::vector<std::string>& argv, std::chrono::seconds timeout = std::chrono::seconds(30)) {
    // Output goes to a file, not a pipe: a child that prints a lot would block on a full pipe,
    // since nothing is read until it has ended.
    TempDir dir;
    const auto log = dir.path() / "output";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // File actions run in the order added, so this must follow the open. Both streams then share
    // one file offset and neither overwrites the other.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // The spawn call wants pointers to non-const characters, so they point into a copy. The copy
    // must not change once they are taken, and the list must end in a null pointer.
    std::vector<std::string> copy = argv;
    std::vector<char*> pointers;
    for (auto& a : copy) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    Outcome outcome;
    pid_t pid = -1;
    // Returns 0 or an error number. On an error the exit code stays -1 and the caller sees it as a
    // failed run.
    if (posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) == 0) {
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // With WNOHANG the call returns 0 while the child runs and its pid once it has ended,
        // which also reaps it.
        while (::waitpid(pid, &status, WNOHANG) != pid) {
            // After the kill, the blocking wait collects the child so that no zombie is left. Its
            // status then says it was signalled, not that it exited, so the exit code remains -1.
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    // Read only once the child is gone, and before `dir` goes out of scope.
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    outcome.output = text.str();
    return outcome;
}

class DebianPackage : public testing::Test {
protected:
    // Built once for every test here: building takes the longest.
    static inline std::unique_ptr<TempDir> workDir;
    static inline std::filesystem::path deb;
    static inline std::filesystem::path kwinDeb;  // where the KWin plugin is built
    static inline std::filesystem::path root;
    // Empty means the package was built and unpacked, or that dpkg-deb is missing and nothing was
    // tried.
    static inline std::string buildFailure;

    // Runs once, before the first test. A failure is kept as text instead of being asserted here,
    // so that SetUp can fail every test with the reason.
    static void SetUpTestSuite() {
        if (!isInstalled("dpkg-deb")) return;
        workDir = std::make_unique<TempDir>();
        // Needs an already configured build directory. Packaging gets 240 seconds in place of the
        // usual 30.
        const Outcome built = run({HALTERBY_CPACK, "--config", HALTERBY_BUILD_DIR "/CPackConfig.cmake", "-B",
                                   (workDir->path() / "out").string()},
                                  std::chrono::seconds(240));
        if (built.exitCode != 0) {
            buildFailure = "cpack failed: " + built.output;
            return;
        }
        for (const auto& entry : std::filesystem::directory_iterator(workDir->path() / "out")) {
            const std::string name = entry.path().filename().string();
            // The underscore matters: Debian file names separate name and version with it, so
            // "halterby_" does not match the halterby-kwin package.
            if (name.starts_with("halterby_") && name.ends_with(".deb")) deb = entry.path();
            if (name.starts_with("halterby-kwin_") && name.ends_with(".deb")) kwinDeb = entry.path();
        }
        // Unpacking with -x only extracts the files: it needs no root rights, runs no maintainer
        // scripts and leaves the machine's package database alone.
        root = workDir->path() / "root";
        if (deb.empty() || run({"dpkg-deb", "-x", deb.string(), root.string()}).exitCode != 0)
            buildFailure = "no package was built, or it cannot be unpacked";
    }
    static void TearDownTestSuite() { workDir.reset(); }

    // A missing tool skips the test, while a failed build fails it with the output of cpack.
    void SetUp() override {
        if (!isInstalled("dpkg-deb")) GTEST_SKIP() << "dpkg-deb is missing: the package cannot be built here";
        ASSERT_EQ(buildFailure, "");
    }
};

TEST_F(DebianPackage, ItsProgramsRunFromWhereItPutsThem) {
    const Outcome halterby = run({(root / "usr/bin/halterby").string(), "--version"});
    EXPECT_EQ(halterby.exitCode, 0) << halterby.output;
    // Compared whole, with standard error mixed in, so even a stray warning makes this fail.
    EXPECT_EQ(halterby.output, "halterby " HALTERBY_VERSION "\n");
    const Outcome ctl = run({(root / "usr/bin/halterbyctl").string(), "--version"});
    EXPECT_EQ(ctl.exitCode, 0) << ctl.output;
    EXPECT_EQ(ctl.output, "halterbyctl " HALTERBY_VERSION "\n");
}

TEST_F(DebianPackage, DependsOnTheLibrariesItsProgramsLinkTo) {
    const Outcome depends = run({"dpkg-deb", "--field", deb.string(), "Depends"});
    ASSERT_EQ(depends.exitCode, 0) << depends.output;
    // Matched as parts of the text, so a longer package name that begins the same, such as
    // libqt6core6t64, also counts.
    for (const char* library : {"libqt6core6", "libsystemd0", "libxcb1", "libicu72", "libcanberra0"}) {
        EXPECT_NE(depends.output.find(library), std::string::npos)
            << library << " missing from " << depends.output;
    }
}

// The sound library is loaded when the first sound plays, not at every start: the program must
// not link to it, and the package must still bring it (above).
TEST_F(DebianPackage, TheProgramLoadsTheSoundLibraryOnlyWhenItPlays) {
    if (!isInstalled("readelf")) GTEST_SKIP() << "readelf is not installed";
    const Outcome dynamic = run({"readelf", "--dynamic", (root / "usr/bin/halterby").string()});
    ASSERT_EQ(dynamic.exitCode, 0) << dynamic.output;
    // Shows that the listing really holds the linked libraries. Without it, an empty output would
    // let the next check pass.
    EXPECT_NE(dynamic.output.find("libQt6Core.so.6"), std::string::npos) << dynamic.output;
    EXPECT_EQ(dynamic.output.find("libcanberra"), std::string::npos) << dynamic.output;
}

#ifdef HALTERBY_KWIN_PLUGIN_PATH
// KWin loads a plugin only into the release it was built against: the plugin ships apart, naming
// that exact kwin-wayland, and lies where KWin looks.
TEST_F(DebianPackage, TheKWinPluginShipsApartTiedToItsKWin) {
    // The package is looked for by file name while the suite is set up; without it the commands
    // below would have no file to read.
    ASSERT_FALSE(kwinDeb.empty()) << "no halterby-kwin package was built";
    const Outcome depends = run({"dpkg-deb", "--field", kwinDeb.string(), "Depends"});
    ASSERT_EQ(depends.exitCode, 0) << depends.output;
    // The "(= ...)" demands this exact version, not a minimum. The "-1" below is the Debian
    // revision, as in the package's own version.
    EXPECT_NE(depends.output.find("kwin-wayland (= " HALTERBY_KWIN_DEB_VERSION ")"), std::string::npos)
        << depends.output;
    EXPECT_NE(depends.output.find("halterby (= " HALTERBY_VERSION "-1)"), std::string::npos)
        << depends.output;
    const Outcome files = run({"dpkg-deb", "--contents", kwinDeb.string()});
    EXPECT_NE(files.output.find("./usr/" HALTERBY_KWIN_PLUGIN_PATH "/halterby.so"), std::string::npos)
        << files.output;
    // The main package has to install without KWin, so the plugin may not be in it as well.
    const Outcome own = run({"dpkg-deb", "--contents", deb.string()});
    EXPECT_EQ(own.output.find("halterby.so"), std::string::npos) << "the plugin is in Halterby's own package";
}
#endif

TEST_F(DebianPackage, InstallsWhatTheDesktopLooksFor) {
    // These paths must not start with '/': joining an absolute path to `root` would discard `root`
    // and look at the machine's own files.
    for (const char* path :
         {"usr/share/applications/org.halterby.Halterby.desktop",
          "usr/share/metainfo/org.halterby.Halterby.metainfo.xml",
          "usr/share/dbus-1/interfaces/org.halterby.Halterby1.xml",
          "usr/share/gnome-shell/extensions/halterby@halterby.org/metadata.json",
          "usr/share/gnome-shell/extensions/halterby@halterby.org/extension.js",
          "usr/share/gnome-shell/extensions/halterby@halterby.org/org.halterby.Shell1.xml",
          "usr/share/icons/hicolor/scalable/apps/org.halterby.Halterby.svg",
          "usr/share/icons/hicolor/16x16/apps/org.halterby.Halterby.png",
          "usr/share/icons/hicolor/48x48/apps/org.halterby.Halterby.png",
          "usr/share/icons/hicolor/256x256/apps/org.halterby.Halterby.png",
          "usr/share/icons/hicolor/symbolic/apps/halterby-rectangle-dashed-symbolic.svg",
          "usr/share/man/man1/halterby.1.gz", "usr/share/man/man1/halterbyctl.1.gz",
          "usr/share/doc/halterby/copyright", "usr/share/doc/halterby/changelog.Debian.gz"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(root / path)) << path;
    }
}

// Every file that names a version names the programs' own, taken from one place.
TEST_F(DebianPackage, EveryVersionItCarriesIsTheProgramsOwn) {
    struct Carrier {
        const char* what;
        std::vector<std::string> command;  // prints the text the version is in
        // Written without spaces, since they are removed from the output before the search:
        // `<release version=` becomes `<releaseversion=`.
        std::string expected;              // in that text, spaces aside
    };
    const auto file = [](const char* path) { return (root / path).string(); };
    // The change log's path is passed to sh as $0, not pasted into the command, so no character in
    // it needs escaping.
    for (const Carrier& carrier :
         {Carrier{"the package", {"dpkg-deb", "--field", deb.string(), "Version"}, HALTERBY_VERSION "-1"},
          Carrier{"the AppStream metadata",
                  {"cat", file("usr/share/metainfo/org.halterby.Halterby.metainfo.xml")},
                  "<releaseversion=\"" HALTERBY_VERSION "\""},
          Carrier{"halterby(1)",
                  {"gzip", "-dc", file("usr/share/man/man1/halterby.1.gz")},
                  "\"Halterby" HALTERBY_VERSION "\""},
          Carrier{"halterbyctl(1)",
                  {"gzip", "-dc", file("usr/share/man/man1/halterbyctl.1.gz")},
                  "\"Halterby" HALTERBY_VERSION "\""},
          Carrier{
              "the change log's newest entry",
              {"sh", "-c", "gzip -dc \"$0\" | head -1", file("usr/share/doc/halterby/changelog.Debian.gz")},
              "halterby(" HALTERBY_VERSION "-1)"},
          Carrier{"the GNOME Shell extension",
                  {"cat", file("usr/share/gnome-shell/extensions/halterby@halterby.org/metadata.json")},
                  "\"version-name\":\"" HALTERBY_VERSION "\""}}) {
        const Outcome outcome = run(carrier.command);
        // A command that fails ends the test here, while a wrong version only records a failure
        // and lets the other carriers be checked.
        ASSERT_EQ(outcome.exitCode, 0) << carrier.what << ": " << outcome.output;
        std::string text = outcome.output;
        // Makes the search independent of indentation and line breaks, which may differ between
        // formats.
        std::erase_if(text, [](char c) { return c == ' ' || c == '\t' || c == '\n'; });
        EXPECT_NE(text.find(carrier.expected), std::string::npos)
            << carrier.what << " does not name " << carrier.expected << ":\n"
            << outcome.output;
    }
}

TEST_F(DebianPackage, ItsDesktopFilesPassTheirValidators) {
    struct Check {
        std::vector<std::string> command;
    };
    for (const Check& check :
         {Check{{"appstreamcli", "validate", "--no-net",
                 (root / "usr/share/metainfo/org.halterby.Halterby.metainfo.xml").string()}},
          Check{{"desktop-file-validate",
                 (root / "usr/share/applications/org.halterby.Halterby.desktop").string()}}}) {
        // Unlike readelf above, a missing validator is a failure, not a skip. The loop still goes
        // on, so the other file is checked.
        if (!isInstalled(check.command.front())) {
            ADD_FAILURE() << check.command.front() << " is missing (scripts/install-deps installs it)";
            continue;
        }
        const Outcome outcome = run(check.command);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    }
}

}  // namespace
