// Halterby's windows as a screen reader reads them over AT-SPI (python3-pyatspi), with the
// desktop's accessibility switched on before the program starts, as Qt needs: the main window
// on Home, and every other screen reached as a user reaches it (the sidebar, a button, a
// hotkey), each with the roles and names that say what its controls are and do.

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/EndToEnd.h"

namespace halterby::e2e {
namespace {

class AccessibilityTree : public testing::Test {
protected:
    // Destroyed with the fixture, after TearDown, so the program gets its SIGTERM before the
    // session goes.
    std::unique_ptr<XSession> session;
    // Stays -1 until the program is spawned. TearDown tests for a positive value because kill with
    // -1 would signal every process the user may signal.
    pid_t halterby = -1;

    // The inherited bus address is dropped first, so that nothing started from here on finds the
    // outer desktop's bus; startHalterby sets a private one. A missing Xvfb skips the test, while
    // another failure to start the session fails it.
    void SetUp() override {
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        XSession::StartError error;
        session = XSession::start({"1280x800x24"}, error);
        if (!session) {
            if (error.isXvfbUnavailable) GTEST_SKIP() << "no Xvfb: " << error.message;
            FAIL() << error.message;
        }
        session->exportEnvironment();
    }

    void TearDown() override {
        if (halterby > 0) ::kill(halterby, SIGTERM);
    }

    /// Switches the desktop's accessibility on, on a session bus of its own from which the
    /// accessibility bus starts, and starts the program with `settings`.
    void startHalterby(const Settings& settings) {
        // The order counts: bus, address, accessibility switch, settings file, program. A failed
        // ASSERT returns only from this method, so callers must check HasFatalFailure() before
        // they go on.
        const auto bus = session->tempDir() / "session-bus";
        session->spawn({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + bus.string()});
        // The daemon creates the socket once it listens; a client started sooner would find
        // nothing to connect to.
        ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(bus); }, 10s));
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus.string()).c_str(), 1);
        ASSERT_TRUE(session->run(
            {"gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
             "--method", "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled", "<true>"},
            20s))
            << "the accessibility bus did not start (scripts/install-deps installs at-spi2-core)";
        const auto file = session->tempDir() / "config" / "halterby" / "Halterby.Settings.v1.json";
        std::filesystem::create_directories(file.parent_path());
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the program starts and reads it.
        std::ofstream(file) << *encodeSettings(settings);
        halterby = session->spawn({HALTERBY_BINARY});
    }

    /// The tree as the helper prints it: one "depth<TAB>role<TAB>name" line a node that shows.
    std::string tree() {
        // Stderr is joined to the output so that a Python error becomes part of the returned text,
        // which is where the tests look for "No module named". The deleter closes the pipe on
        // return and is not called if popen gave null.
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(
            ::popen("/usr/bin/python3 " HALTERBY_ACCESSIBILITY_TREE " 2>&1", "r"), ::pclose);
        std::string out;
        char buffer[4096];
        while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) out += buffer;
        return out;
    }

    /// Clicks the node with this role and name once it shows; false when it never does.
    bool click(const std::string& role, const std::string& name) {
        // The helper is run again until it succeeds, for up to 20 seconds, so a caller can ask for
        // a control that is still on its way to the screen. The first success ends the loop, so
        // one call makes one successful click.
        return waitFor(
            [&] {
                return session->run({"/usr/bin/python3", HALTERBY_ACCESSIBILITY_TREE, "--click", role, name});
            },
            20s);
    }
};

TEST_F(AccessibilityTree, TheMainWindowReadsAsAFrameWithNamedControls) {
    Settings settings = Settings::defaults();
    settings.hasCompletedOnboarding = true;
    startHalterby(settings);
    if (HasFatalFailure()) return;

    // Kept outside the lambda so that a failure message can print the last tree that was read.
    std::string read;
    const bool shown = waitFor(
        [&] {
            read = tree();
            return read.find("\tradio button\tWhole Display") != std::string::npos;
        },
        30s);
    ASSERT_TRUE(shown) << "the main window never showed in the tree:\n" << read;
    ASSERT_EQ(read.find("No module named"), std::string::npos) << "python3-pyatspi is missing:\n" << read;

    // The lines searched for end in a newline, so a name must match to its end: "Lock cursor"
    // would not be found in a longer name that starts with it.
    const auto has = [&](const std::string& line) { return read.find(line) != std::string::npos; };
    EXPECT_TRUE(has("1\tframe\tHalterby\n")) << read;
    EXPECT_FALSE(has("\tfiller\tHalterby\n")) << read;
    EXPECT_TRUE(has("\tlist\tSections\n")) << read;
    EXPECT_FALSE(has("\tlist\tHalterby\n")) << read;
    for (const char* mode : {"Specific Window", "Active Window", "Custom Region", "Whole Display"}) {
        EXPECT_TRUE(has(std::string("\tradio button\t") + mode + "\n")) << mode << "\n" << read;
        // The modes exclude one another, which a radio button tells the listener and a check box
        // does not.
        EXPECT_FALSE(has(std::string("\tcheck box\t") + mode + "\n")) << mode;
    }
    EXPECT_TRUE(has("\tpush button\tLock cursor\n")) << read;
}

/// One screen: how the user gets there from the start, and lines ("role<TAB>name") its tree
/// must and must not have.
struct ScreenCase {
    const char* name;
    bool onboarded;
    std::vector<std::pair<std::string, std::string>> clicks;  // role and name, in order
    const char* key;                                          // pressed after the clicks; may be null
    std::vector<std::string> present;
    std::vector<std::string> absent;

    // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its
    // raw bytes.
    friend void PrintTo(const ScreenCase& c, std::ostream* out) { *out << c.name; }
};

// The base already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ScreenOverAtSpi : public AccessibilityTree, public testing::WithParamInterface<ScreenCase> {};

TEST_P(ScreenOverAtSpi, ReadsWithRolesAndNamesThatSayWhatEachControlIs) {
    const ScreenCase& c = GetParam();
    Settings settings = Settings::defaults();
    settings.hasCompletedOnboarding = c.onboarded;
    // Gives the Profiles screen an entry with a known name, which the "profiles" row clicks as the
    // list item "Terminal".
    Profile profile = Profile::makeNew();
    profile.name = "Terminal";
    profile.appName = "XTerm";
    profile.bundleIdentifier = "xterm";
    settings.profiles.push_back(profile);
    startHalterby(settings);
    if (HasFatalFailure()) return;

    // Each click waits for its own control, so a later entry may name something that only an
    // earlier click brings up.
    for (const auto& [role, name] : c.clicks) {
        ASSERT_TRUE(click(role, name)) << "no " << role << " \"" << name << "\" to click:\n" << tree();
    }
    if (c.key != nullptr) {
        ASSERT_TRUE(session->run({"xdotool", "key", c.key}));
    }

    std::string read;
    // The tab and newline make the role and the whole name match. "push button\tPanic release" is
    // therefore not found in a line that goes on with ": Ctrl+Alt+Shift+Esc", and "text\t" matches
    // only a text field without a name.
    const auto has = [&](const std::string& line) {
        return read.find("\t" + line + "\n") != std::string::npos;
    };
    // The result is not checked here, because the loops below report each missing line by itself.
    // They judge the last tree read, so the lines that must be absent are looked for in the same
    // snapshot as those that must be present.
    waitFor(
        [&] {
            read = tree();
            return std::all_of(c.present.begin(), c.present.end(), has);
        },
        30s);
    ASSERT_EQ(read.find("No module named"), std::string::npos) << "python3-pyatspi is missing:\n" << read;
    for (const std::string& line : c.present) EXPECT_TRUE(has(line)) << line << "\n" << read;
    for (const std::string& line : c.absent) EXPECT_FALSE(has(line)) << line << "\n" << read;
    EXPECT_FALSE(has("filler\tHalterby")) << "a window reads as a filler:\n" << read;

    // Buttons that do different things read differently.
    std::map<std::string, int> buttons;
    std::istringstream lines(read);
    for (std::string line; std::getline(lines, line);) {
        // The searched text is 13 characters long: two tabs and the 11 of "push button". In
        // "2\tpush button\tContinue" it is found at 1, so the name starts at 14. Buttons without a
        // name are counted together under the empty string.
        if (const auto at = line.find("\tpush button\t"); at != std::string::npos)
            ++buttons[line.substr(at + 13)];
    }
    // Two buttons without a name fail here too, since their shared entry counts 2.
    for (const auto& [name, count] : buttons)
        EXPECT_EQ(count, 1) << "\"" << name << "\" reads " << count << " times";
}

std::pair<std::string, std::string> sidebar(const char* section) {
    return {"list item", section};
}

// Several absent lines are the near misses of present ones: a combo box named after its current
// value instead of its purpose, a hotkey button without its keys, or a field with no name. The
// lambda turns each row's name into part of the test's name, so it must be unique and use only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Screens, ScreenOverAtSpi,
    testing::Values(
        ScreenCase{"onboarding",
                   false,
                   {},
                   nullptr,
                   {"push button\tContinue", "label\tWelcome to Halterby"},
                   {"filler\tWelcome to Halterby"}},
        ScreenCase{"profiles",
                   true,
                   {sidebar("Profiles"), {"list item", "Terminal"}},
                   nullptr,
                   {"list\tSections", "list\tProfiles", "combo box\tMode", "push button\tPick app…"},
                   {"combo box\tActive Window", "combo box\tSpecific Window"}},
        ScreenCase{"pickApp",
                   true,
                   {sidebar("Profiles"), {"push button", "Pick app…"}},
                   nullptr,
                   {"dialog\tPick app", "text\tSearch applications", "list\tApplications"},
                   {"text\t", "list\t"}},
        ScreenCase{"hotkeys",
                   true,
                   {sidebar("Hotkeys")},
                   nullptr,
                   {"push button\tToggle confinement: Ctrl+Alt+L", "push button\tPick window…: Ctrl+Alt+P",
                    "push button\tPanic release: Ctrl+Alt+Shift+Esc",
                    "combo box\tModifier to hold to temporarily free the cursor"},
                   {"combo box\tSuper", "push button\tToggle confinement", "push button\tPanic release"}},
        ScreenCase{"appearance",
                   true,
                   {sidebar("Appearance")},
                   nullptr,
                   {"check box\tDarken the screen outside the confinement area", "slider\tOpacity",
                    "spin button\tWidth"},
                   {}},
        ScreenCase{"general", true, {sidebar("General")}, nullptr, {"check box\tLaunch at login"}, {}},
        ScreenCase{
            "permissions",
            true,
            {sidebar("Permissions")},
            nullptr,
            {"push button\tHow to enable Accessibility", "push button\tHow to enable Screen Recording"},
            {"push button\tHow to enable…"}},
        ScreenCase{"about", true, {sidebar("About")}, nullptr, {"label\tHalterby"}, {}},
        ScreenCase{"windowPicker",
                   true,
                   {{"radio button", "Specific Window"}, {"push button", "Pick window…"}},
                   nullptr,
                   {"frame\tPick a window", "text\tSearch apps or window titles", "list\tWindows"},
                   {"filler\tPick a window"}}),
    [](const testing::TestParamInfo<ScreenCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace halterby::e2e
