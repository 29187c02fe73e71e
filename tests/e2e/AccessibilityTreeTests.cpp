// Halterby's main window as a screen reader reads it over AT-SPI (python3-pyatspi), with the
// desktop's accessibility switched on before the program starts, as Qt needs.

#include <cstdio>
#include <memory>
#include <vector>

#include "tests/e2e/EndToEnd.h"

namespace halterby::e2e {
namespace {

class AccessibilityTree : public testing::Test {
protected:
    std::unique_ptr<XSession> session;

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

    /// The tree as the helper prints it: one "depth<TAB>role<TAB>name" line a node.
    std::string tree() {
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(
            ::popen("/usr/bin/python3 " HALTERBY_ACCESSIBILITY_TREE " 2>&1", "r"), ::pclose);
        std::string out;
        char buffer[4096];
        while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) out += buffer;
        return out;
    }
};

TEST_F(AccessibilityTree, TheMainWindowReadsAsAFrameWithNamedControls) {
    // A session bus of its own, from which the accessibility bus starts, switched on first.
    const auto bus = session->tempDir() / "session-bus";
    session->spawn({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + bus.string()});
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(bus); }, 10s));
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus.string()).c_str(), 1);
    ASSERT_TRUE(session->run(
        {"gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method",
         "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled", "<true>"},
        20s))
        << "the accessibility bus did not start (scripts/install-deps installs at-spi2-core)";

    Settings settings = Settings::defaults();
    settings.hasCompletedOnboarding = true;
    const auto file = session->tempDir() / "config" / "halterby" / "Halterby.Settings.v1.json";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << *encodeSettings(settings);
    const pid_t halterby = session->spawn({HALTERBY_BINARY});

    std::string read;
    const bool shown = waitFor(
        [&] {
            read = tree();
            return read.find("\tradio button\tWhole Display") != std::string::npos;
        },
        30s);
    ::kill(halterby, SIGTERM);
    ASSERT_TRUE(shown) << "the main window never showed in the tree:\n" << read;
    ASSERT_EQ(read.find("No module named"), std::string::npos) << "python3-pyatspi is missing:\n" << read;

    const auto has = [&](const std::string& line) { return read.find(line) != std::string::npos; };
    EXPECT_TRUE(has("1\tframe\tHalterby\n")) << read;
    EXPECT_FALSE(has("\tfiller\tHalterby\n")) << read;
    EXPECT_TRUE(has("\tlist\tSections\n")) << read;
    EXPECT_FALSE(has("\tlist\tHalterby\n")) << read;
    for (const char* mode : {"Specific Window", "Active Window", "Custom Region", "Whole Display"}) {
        EXPECT_TRUE(has(std::string("\tradio button\t") + mode + "\n")) << mode << "\n" << read;
        EXPECT_FALSE(has(std::string("\tcheck box\t") + mode + "\n")) << mode;
    }
    EXPECT_TRUE(has("\tpush button\tLock cursor\n")) << read;
}

}  // namespace
}  // namespace halterby::e2e
