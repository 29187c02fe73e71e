/*
 * Tests the Linux pieces that touch the system outside the program: atomic file writes, the
 * autostart entry, the configuration directory and the log sinks. Most work on real files in a
 * temporary directory, and the results are read back with plain library calls instead of the code
 * under test. The autostart tests also overwrite the entry behind the registry's back, since its
 * status has to follow what is on disk. The configuration test changes the environment of the
 * whole process and puts it back at the end.
 */
#include <gtest/gtest.h>

#include "tests/support/CaseName.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "TempDir.h"
#include "platform/linux/AtomicFile.h"
#include "platform/linux/JournalLogSink.h"
#include "platform/linux/XdgAutostartRegistry.h"

using halterby::LoginItemError;
using halterby::LoginItemStatus;
using namespace halterby::desktop;

namespace {

// A file that can't be opened reads as an empty string, the same as an empty file.
std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The mask drops the file type bits: a regular file's 0100600 becomes 0600. The struct starts
// zeroed, so a failed stat gives 0, which matches no mode expected here.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(AtomicFile, ReplacesContentWithModeAndLeavesNoTemporaries) {
    TempDir dir;
    const auto file = dir.path() / "settings.json";
    // The returned optional holds an error message, so no value means success.
    ASSERT_FALSE(writeFileAtomically(file, "first", 0600).has_value());
    ASSERT_FALSE(writeFileAtomically(file, "second", 0600).has_value());
    EXPECT_EQ(readAll(file), "second");
    EXPECT_EQ(modeOf(file), 0600U);
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
    // One entry after two writes: the second replaced the file, and neither left a temporary
    // beside it.
    EXPECT_EQ(entries, 1);
}

TEST(AtomicFile, ReportsTheSystemMessageAndKeepsTheOldFile) {
    TempDir dir;
    // A regular file used as a parent directory makes the write fail even for root, which a
    // directory without write permission would not.
    const auto blocker = dir.path() / "not-a-dir";
    ASSERT_FALSE(writeFileAtomically(blocker, "x", 0600).has_value());
    const auto error = writeFileAtomically(blocker / "file", "y", 0600);
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("Not a directory"), std::string::npos) << *error;
    EXPECT_EQ(readAll(blocker), "x");
}

TEST(XdgAutostartRegistry, RegisterUnregisterAndHiddenEntries) {
    TempDir dir;
    // The autostart directory is not created here, so registerItem has to make it.
    const auto entry = dir.path() / "autostart" / "halterby.desktop";
    // The space in the path forces quotes in the Exec line; the --autostart argument stays outside
    // them.
    XdgAutostartRegistry registry(entry, "/opt/Halterby Beta/bin/halterby");
    EXPECT_EQ(registry.status(), LoginItemStatus::notRegistered);

    registry.registerItem();
    EXPECT_EQ(registry.status(), LoginItemStatus::enabled);
    const std::string text = readAll(entry);
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text.find("Exec=\"/opt/Halterby Beta/bin/halterby\" --autostart\n"), std::string::npos) << text;

    // A user (or a desktop's settings panel) can switch the entry off without deleting it.
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nExec=halterby\nHidden = true\n";
    // Spaces around the equals sign must not hide the key.
    EXPECT_EQ(registry.status(), LoginItemStatus::notRegistered);
    std::ofstream(entry) << "[Other Group]\nHidden=true\n[Desktop Entry]\nHidden=false\n";
    // Hidden counts only inside the Desktop Entry group, so the true in the other group has no
    // effect.
    EXPECT_EQ(registry.status(), LoginItemStatus::enabled);

    registry.unregisterItem();
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_EQ(registry.status(), LoginItemStatus::notRegistered);
    EXPECT_NO_THROW(registry.unregisterItem());

    // Nothing a session could start from is no registration.
    std::filesystem::create_directories(entry);
    EXPECT_EQ(registry.status(), LoginItemStatus::notRegistered);
}

TEST(XdgAutostartRegistry, RefusalCarriesTheSystemMessage) {
    TempDir dir;
    std::ofstream(dir.path() / "config") << "a file where a directory should be";
    // Building the registry on an unusable path must not throw; the refusal is due from
    // registerItem.
    XdgAutostartRegistry registry(dir.path() / "config" / "autostart" / "halterby.desktop",
                                  "/usr/bin/halterby");
    try {
        registry.registerItem();
        FAIL() << "expected a refusal";
    } catch (const LoginItemError& error) {
        EXPECT_NE(std::string(error.what()).find("Not a directory"), std::string::npos) << error.what();
    }
}

struct QuoteCase {
    const char* name;
    std::string_view argument;
    std::string_view expected;
};

class QuoteTest : public testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteTest, QuotesForTheExecKey) {
    EXPECT_EQ(quoteExecArgument(GetParam().argument), GetParam().expected);
}

// An Exec value is unescaped twice, first as a string and then as a quoted argument, so escapes
// double up. One backslash becomes two for the quoting and four for the string; a dollar sign or
// quote gets two backslashes in front. A percent sign is doubled because it starts a field code,
// but needs no quotes.
INSTANTIATE_TEST_SUITE_P(Cases, QuoteTest,
                         testing::Values(QuoteCase{"plain", "/usr/bin/halterby", "/usr/bin/halterby"},
                                         QuoteCase{"space", "/a b/h", "\"/a b/h\""},
                                         QuoteCase{"dollarAndQuote", "/a$\"b", "\"/a\\\\$\\\\\"b\""},
                                         QuoteCase{"backslash", "/a\\b", "\"/a\\\\\\\\b\""},
                                         QuoteCase{"percent", "/100%/h", "/100%%/h"},
                                         QuoteCase{"newline", "/a\nb", "\"/a\\nb\""}),
                         CaseName{});

TEST(XdgAutostartRegistry, StartsTheProgramThatRuns) {
    // The entry of this very process names this test program, wherever it was built.
    const std::string text = XdgAutostartRegistry::forCurrentUser().entryText();
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_NE(text.find("Exec=" + quoteExecArgument(self.string()) + " --autostart\n"), std::string::npos)
        << text;

    // Linux adds " (deleted)" to the /proc/self/exe link once the running file is removed or
    // replaced. Only that ending is cut off; the same words in the middle of a path belong to it,
    // as the last case shows.
    struct Case {
        std::string_view runningImage;
        std::filesystem::path started;
    };
    for (const Case& c :
         {Case{"/usr/bin/halterby", "/usr/bin/halterby"},
          Case{"/usr/bin/halterby (deleted)", "/usr/bin/halterby"},  // upgraded while running
          Case{"/home/me/halterby/build/app/halterby", "/home/me/halterby/build/app/halterby"},
          Case{"/opt/a (deleted) b/halterby", "/opt/a (deleted) b/halterby"}}) {
        EXPECT_EQ(launchablePath(c.runningImage), c.started) << c.runningImage;
    }
}

TEST(ConfigHome, FollowsXdgConfigHomeOnlyWhenAbsolute) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // Copied before the first setenv, which may invalidate what getenv returned. After that,
    // `saved` serves only to tell an unset variable from an empty one.
    const std::string keep = saved ? saved : "";
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/xdg-fixture", 1);
    // These checks are EXPECT and not ASSERT, so a failure still reaches the lines that restore
    // the environment.
    EXPECT_EQ(configHome(), "/tmp/xdg-fixture");
    ::setenv("XDG_CONFIG_HOME", "relative/dir", 1);
    ::setenv("HOME", "/home/fixture", 1);
    EXPECT_EQ(configHome(), "/home/fixture/.config");
    if (saved) {
        ::setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
    ::setenv("HOME", home.c_str(), 1);
}

TEST(StreamLogSink, WritesCategoryLevelAndMessage) {
    char buffer[256] = {};
    std::FILE* stream = ::fmemopen(buffer, sizeof buffer, "w");
    ASSERT_NE(stream, nullptr);
    StreamLogSink sink(stream);
    sink.write(halterby::LogLevel::error, "org.halterby.Halterby", "engine", "Event tap installed");
    // The stream buffers its output, so the text is sure to be in the array only after closing.
    std::fclose(stream);
    EXPECT_STREQ(buffer, "halterby[engine] error: Event tap installed\n");
}

// Without the journal every line reaches the fallback stream, whatever its level.
TEST(JournalLogSink, WithoutTheJournalEveryLineReachesTheFallbackStream) {
    // Nothing is created at the socket path, so the sink cannot reach a journal there, even on a
    // machine that runs one.
    TempDir dir;
    const std::string missing = (dir.path() / "journal.socket").string();
    char buffer[256] = {};
    std::FILE* stream = ::fmemopen(buffer, sizeof buffer, "w");
    ASSERT_NE(stream, nullptr);
    {
        // The inner scope ends the sink before its stream is closed.
        JournalLogSink sink(missing.c_str(), stream);
        sink.write(halterby::LogLevel::error, "org.halterby.Halterby", "engine", "first");
        sink.write(halterby::LogLevel::info, "org.halterby.Halterby", "main", "second");
        sink.write(halterby::LogLevel::debug, "org.halterby.Halterby", "hotkey", "third");
    }
    std::fclose(stream);
    EXPECT_STREQ(
        buffer,
        "halterby[engine] error: first\nhalterby[main] info: second\nhalterby[hotkey] debug: third\n");
}

}  // namespace
