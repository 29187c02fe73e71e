// The ports over a fake sway: confinement by input mapping with the user's mapping put back on
// every way out (and by the next run after a crash), and focus changes told as they happen.

#include <fstream>

#include <gtest/gtest.h>

#include "FakeSway.h"
#include "platform/NotificationDispatcher.h"
#include "platform/sim/SimLogSink.h"
#include "platform/sim/SimMainQueue.h"
#include "platform/sway/SwayEventTap.h"
#include "platform/sway/SwayWindowList.h"

namespace halterby::sway {
namespace {

using test::FakeSway;
using test::kDone;

// HEADLESS-1 has its corner at (0, 0), which makes it the primary, so global and layout
// coordinates agree in these tests. HEADLESS-2 lies to its left, from x -640 to 0, so that a
// rectangle with a negative x still falls on a real output.
const nlohmann::json kOutputs = nlohmann::json::parse(
    R"([{"id": 3, "name": "HEADLESS-1", "active": true, "rect": {"x": 0, "y": 0, "width": 1280, "height": 800}},
        {"id": 4, "name": "HEADLESS-2", "active": true, "rect": {"x": -640, "y": 0, "width": 640, "height": 480}}])");
// One mapping covers a whole device type and one names a single device. There is deliberately no
// line for touchpads, so putting the mapping back has to supply something for them.
const nlohmann::json kUserConfig = {{"config",
                                     "input type:pointer map_to_output HEADLESS-1\n"
                                     "input 2:10:TPPS/2_Stick map_to_region 0 0 640 480\n"}};
// The first device has its own line in the config; the second has none, and no command for it is
// expected on release.
const nlohmann::json kInputs = nlohmann::json::parse(
    R"([{"identifier": "2:10:TPPS/2_Stick", "type": "pointer"}, {"identifier": "0:0:virtual_pointer", "type": "pointer"}])");
// The type-wide mappings come first, then the device's own. Touchpads had no mapping in the
// config, so they go back to `*`, meaning all outputs.
const std::string kRestored =
    "input type:pointer map_to_output HEADLESS-1; input type:touchpad map_to_output *; "
    "input 2:10:TPPS/2_Stick map_to_region 0 0 640 480";

// A missing file gives nullopt and an empty one gives an empty string, so a false result means the
// marker is gone, not merely blank.
std::optional<std::string> readMarker(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Member order matters: the log needs the sink, the connection needs the log and the fake sway,
// and the displays need the connection. A tap made in a test body is destroyed before all of them.
class SwayTapTest : public testing::Test {
protected:
    sim::SimLogSink sink;
    Log log{sink};
    FakeSway sway;
    std::unique_ptr<SwayConnection> connection = sway.connect(log.main);
    SwayDisplays displays{*connection};
    // The process id keeps test processes running side by side from sharing a marker. SetUp
    // removes the directory without making it again, so a marker that appears during a test shows
    // that the tap creates the directory too.
    std::filesystem::path marker = std::filesystem::path(testing::TempDir()) /
                                   ("halterby-sway-" + std::to_string(::getpid())) / "sway-confined";
    void SetUp() override {
        std::filesystem::remove_all(marker.parent_path());
        // With events coming, the outputs are kept between readings.
        sway.eventBytes(encodeIpcMessage(MessageType::subscribe, R"({"success": true})"));
        // A failed assertion in SetUp skips the test body, so no test runs without the
        // subscription.
        ASSERT_TRUE(connection->subscribe({"workspace"}));
        (void)sway.sentOnEvents();
    }
    void TearDown() override { std::filesystem::remove_all(marker.parent_path()); }
};

TEST_F(SwayTapTest, ConfinesInLayoutPixelsAndPutsTheUserMappingBackOnRelease) {
    SwayEventTap tap(*connection, displays, log, marker);
    // Replies share one stream, so they are queued in the order confining asks: outputs, the
    // user's config, then the result of the command.
    sway.reply(MessageType::getOutputs, kOutputs);
    sway.reply(MessageType::getConfig, kUserConfig);
    sway.reply(MessageType::runCommand, kDone);
    // Global space starts at the primary's corner; this layout has it at (0, 0).
    tap.confine({100, 50, 400, 300});
    EXPECT_EQ(sway.commands(),
              (std::vector<std::string>{"input type:pointer map_to_region 100 50 400 300; "
                                        "input type:touchpad map_to_region 100 50 400 300"}));
    // The marker holds the socket path so that a later run can tell whether the mapping left
    // behind belongs to the sway it talks to.
    EXPECT_EQ(readMarker(marker), connection->socketPath());

    // The same rectangle again costs nothing; a moved window sends the new one and the user's
    // mapping, read before the first change, is not read again.
    tap.confine({100, 50, 400, 300});
    sway.reply(MessageType::runCommand, kDone);
    tap.confine({-600, 10, 200, 100});
    // All requests are checked here, not just commands, so a second reading of the config or a
    // resend of the unchanged rectangle would also show up in the count.
    const auto sent = sway.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].payload,
              "input type:pointer map_to_region -600 10 200 100; input type:touchpad map_to_region -600 10 "
              "200 100");

    sway.reply(MessageType::getInputs, kInputs);
    sway.reply(MessageType::runCommand, kDone);
    tap.stopConfining();
    EXPECT_EQ(sway.commands(), std::vector<std::string>{kRestored});
    EXPECT_FALSE(tap.isConfining());
    EXPECT_FALSE(readMarker(marker));
    // Nothing is owed any more: quitting sends nothing.
    tap.invalidate();
    EXPECT_TRUE(sway.sent().empty());
}

TEST_F(SwayTapTest, EveryWayOutPutsTheMappingBack) {
    // Queued once for both passes because the displays keep the outputs, while each new tap reads
    // the config for itself.
    sway.reply(MessageType::getOutputs, kOutputs);
    for (const char* way : {"invalidate", "destructor"}) {
        auto tap = std::make_unique<SwayEventTap>(*connection, displays, log, marker);
        sway.reply(MessageType::getConfig, kUserConfig);
        sway.reply(MessageType::runCommand, kDone);
        tap->confine({0, 0, 10, 10});
        (void)sway.sent();
        sway.reply(MessageType::getInputs, kInputs);
        sway.reply(MessageType::runCommand, kDone);
        if (std::string_view(way) == "invalidate") tap->invalidate();
        // On the invalidate pass the destructor still runs afterwards, so expecting exactly one
        // command also checks that the mapping is not put back twice.
        tap.reset();
        EXPECT_EQ(sway.commands(), std::vector<std::string>{kRestored}) << way;
        EXPECT_FALSE(readMarker(marker)) << way;
    }
}

TEST_F(SwayTapTest, ARunStartingAfterACrashPutsBackWhatTheCrashedRunLeft) {
    std::filesystem::create_directories(marker.parent_path());
    // The temporary stream closes at the end of this statement, so the path is on disk before the
    // tap looks for it.
    std::ofstream(marker) << connection->socketPath();
    SwayEventTap tap(*connection, displays, log, marker);
    // No outputs are queued: putting the mapping back involves no rectangle to convert.
    sway.reply(MessageType::getConfig, kUserConfig);
    sway.reply(MessageType::getInputs, kInputs);
    sway.reply(MessageType::runCommand, kDone);
    EXPECT_TRUE(tap.create(0, {}));
    EXPECT_EQ(sway.commands(), std::vector<std::string>{kRestored});
    EXPECT_FALSE(readMarker(marker));

    // A marker from another sway (a session since ended) is only cleared.
    std::ofstream(marker) << "/run/user/1000/sway-ipc.1000.99.sock";
    SwayEventTap second(*connection, displays, log, marker);
    EXPECT_TRUE(second.create(0, {}));
    EXPECT_TRUE(sway.sent().empty());
    EXPECT_FALSE(readMarker(marker));
}

TEST_F(SwayTapTest, WithoutTheUserMappingInHandItDoesNotConfine) {
    SwayEventTap tap(*connection, displays, log, marker);
    sway.reply(MessageType::getOutputs, kOutputs);
    // A reply without a `config` text leaves nothing to restore later, so the tap must refuse to
    // confine.
    sway.reply(MessageType::getConfig, {{"error", "no config"}});
    tap.confine({0, 0, 10, 10});
    EXPECT_TRUE(sway.commands().empty());
    EXPECT_FALSE(tap.isConfining());
    // A rectangle sway cannot take is not sent either.
    tap.confine({0, 0, 0, 10});
    // Not even the config is asked for again: a width of 0 is turned down before any request.
    EXPECT_TRUE(sway.sent().empty());
}

TEST_F(SwayTapTest, SwayGoneWhileConfinedIsNoCrashAndNoCommand) {
    SwayEventTap tap(*connection, displays, log, marker);
    sway.reply(MessageType::getOutputs, kOutputs);
    sway.reply(MessageType::getConfig, kUserConfig);
    sway.reply(MessageType::runCommand, kDone);
    tap.confine({0, 0, 10, 10});
    // Both sockets close while a mapping is still owed, so the release below has nobody to send it
    // to.
    sway.closeEnds();
    tap.stopConfining();
    EXPECT_TRUE(connection->isLost());
    EXPECT_FALSE(tap.create(0, {}));
    tap.setHoldToReleaseMask(0x80000);
    // Set twice on purpose: the warning counted below must appear once, not once per call.
    tap.setHoldToReleaseMask(0x80000);
    EXPECT_EQ(tap.heldModifierFlags(), 0u);
    int warnings = 0;
    for (const auto& line : sink.messages("engine"))
        warnings += line.find("hold-to-release") != std::string::npos;
    EXPECT_EQ(warnings, 1);
}

TEST_F(SwayTapTest, BringsThePointerInAfterEachNewMappingSwayTookOnly) {
    int broughtIn = 0;
    SwayEventTap tap(*connection, displays, log, marker, [&] { ++broughtIn; });
    sway.reply(MessageType::getOutputs, kOutputs);
    sway.reply(MessageType::getConfig, kUserConfig);
    sway.reply(MessageType::runCommand, kDone);
    tap.confine({100, 50, 400, 300});
    EXPECT_EQ(broughtIn, 1);
    // The same rectangle sends nothing and moves nothing; a refused one moves nothing either.
    tap.confine({100, 50, 400, 300});
    // The refusal is the only reply queued, as the config is already in hand. The count stays at 1
    // through both the repeat and the refusal.
    sway.reply(MessageType::runCommand, nlohmann::json::parse(R"([{"success": false, "error": "no"}])"));
    tap.confine({0, 0, 300, 200});
    EXPECT_EQ(broughtIn, 1);
    sway.reply(MessageType::runCommand, kDone);
    tap.confine({-600, 10, 200, 100});
    EXPECT_EQ(broughtIn, 2);
}

TEST(SwayFocus, AnnouncesEachFocusChangeSwayTellsOf) {
    sim::SimLogSink sink;
    Log log(sink);
    FakeSway sway;
    auto connection = sway.connect(log.main);
    sim::SimMainQueue queue;
    SwayDisplays displays(*connection);
    SwayWindowList windows(*connection, displays, queue);
    NotificationDispatcher workspace;
    std::vector<SystemEvent> posted;
    auto activated = workspace.addObserver(SystemEvent::applicationActivated,
                                           [&] { posted.push_back(SystemEvent::applicationActivated); });
    auto deactivated = workspace.addObserver(SystemEvent::applicationDeactivated,
                                             [&] { posted.push_back(SystemEvent::applicationDeactivated); });
    int placeChanges = 0;
    auto places = windows.watchPlaces([&] { ++placeChanges; });

    // Builds root, output 3, workspace 4 and two views whose pid is ten times their id. With
    // `focused` 12, view 11 (foot, pid 110) is unfocused and view 12 (mpv, pid 120) is focused.
    const auto tree = [](int focused) {
        std::string views;
        for (const int id : {11, 12}) {
            if (!views.empty()) views += ",";
            views += R"({"id": )" + std::to_string(id) + R"(, "shell": "xdg_shell", "app_id": ")" +
                     (id == 11 ? "foot" : "mpv") + R"(", "pid": )" + std::to_string(id * 10) +
                     R"(, "focused": )" + (id == focused ? "true" : "false") +
                     R"(, "rect": {"x": 0, "y": 0, "width": 100, "height": 100}})";
        }
        return nlohmann::json::parse(R"({"nodes": [{"id": 3, "focus": [4], "nodes": [{"id": 4, "nodes": [)" +
                                     views + "]}]}]}");
    };
    sway.eventBytes(encodeIpcMessage(MessageType::subscribe, R"({"success": true})"));
    ASSERT_TRUE(connection->subscribe({"window"}));
    sway.reply(MessageType::getTree, tree(11));
    sway.reply(MessageType::getOutputs, kOutputs);
    SwayFrontmostApplication front(*connection, windows, workspace);
    EXPECT_EQ(front.frontmostApplication(), (RunningApplication{110, "foot"}));
    // The new tree must be waiting before the event is read, because handling the focus change
    // asks for it.
    sway.reply(MessageType::getTree, tree(12));
    sway.event(eventtype::window, {{"change", "focus"}});
    connection->readEvents();
    // The old application's deactivation must come before the new one's activation.
    EXPECT_EQ(posted, (std::vector<SystemEvent>{SystemEvent::applicationDeactivated,
                                                SystemEvent::applicationActivated}));
    EXPECT_EQ(front.frontmostApplication(), (RunningApplication{120, "mpv"}));
    // Answered from what the event brought: no request goes out.
    (void)sway.sent();
    EXPECT_EQ(front.frontmostApplication(), (RunningApplication{120, "mpv"}));
    EXPECT_TRUE(sway.sent().empty());
    // The event also tells the place watchers, once for a burst, on the next turn.
    sway.event(eventtype::window, {{"change", "move"}});
    sway.event(eventtype::window, {{"change", "move"}});
    connection->readEvents();
    // The queue has not run until now, so the single call covers the earlier focus event as well
    // as both moves.
    queue.runPending();
    EXPECT_EQ(placeChanges, 1);
}

}  // namespace
}  // namespace halterby::sway
