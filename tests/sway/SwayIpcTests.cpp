// The i3-ipc framing, and the connection over a fake sway: replies, refusals, broken replies,
// sway gone, and events.

#include <cstring>

#include <gtest/gtest.h>

#include "FakeSway.h"
#include "platform/sim/SimLogSink.h"

using halterby::sim::SimLogSink;

namespace halterby::sway {
namespace {

using test::FakeSway;
using test::kDone;

TEST(IpcFraming, EncodesMagicLengthAndTypeInHostOrder) {
    const std::string bytes = encodeIpcMessage(MessageType::getTree, "{}");
    // The header is 14 bytes: 6 of magic, 4 of length and 4 of type. With "{}" that makes 16, and
    // the payload starts at offset 14. ASSERT stops a short string before the fixed offsets are
    // read.
    ASSERT_EQ(bytes.size(), kIpcHeaderSize + 2);
    EXPECT_EQ(bytes.substr(0, 6), "i3-ipc");
    std::uint32_t length = 0;
    std::uint32_t type = 0;
    // Copied in native byte order with no swapping; memcpy also avoids reading an integer at an
    // unaligned address such as offset 6.
    std::memcpy(&length, bytes.data() + 6, 4);
    std::memcpy(&type, bytes.data() + 10, 4);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(type, 4u);
    EXPECT_EQ(bytes.substr(14), "{}");
}

TEST(IpcFraming, DecodesFramesHoweverTheReadsSplitThem) {
    // The middle frame is a header alone, and the last payload is large enough to need many feeds
    // at the smaller chunk sizes.
    const std::string stream = encodeIpcMessage(eventtype::window, R"({"change":"focus"})") +
                               encodeIpcMessage(MessageType::runCommand, "") +
                               encodeIpcMessage(eventtype::workspace, std::string(70000, 'x'));
    const std::vector<IpcFrame> expected{{eventtype::window, R"({"change":"focus"})"},
                                         {0, ""},
                                         {eventtype::workspace, std::string(70000, 'x')}};
    // Single bytes split every field, 5 cuts the magic, 14 hands over the first header without its
    // payload, 4096 puts both small frames and part of the large one in one feed, and the full
    // size delivers everything at once.
    for (const std::size_t chunk :
         {std::size_t{1}, std::size_t{5}, std::size_t{14}, std::size_t{4096}, stream.size()}) {
        IpcFrameDecoder decoder;
        std::vector<IpcFrame> frames;
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            decoder.feed({stream.data() + at, std::min(chunk, stream.size() - at)});
            while (auto frame = decoder.next()) frames.push_back(std::move(*frame));
        }
        EXPECT_EQ(frames, expected) << "chunk " << chunk;
        EXPECT_EQ(decoder.pending(), 0u);
        EXPECT_FALSE(decoder.isBroken());
    }
}

TEST(IpcFraming, StopsForGoodOnABrokenStream) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* errorHas;
    };
    std::string huge = encodeIpcMessage(0, "");
    // One byte over the limit, written over the length field at offset 6. No payload follows, so
    // the header alone has to be enough for the refusal.
    const std::uint32_t tooLong = IpcFrameDecoder::defaultMaxPayload + 1;
    std::memcpy(huge.data() + 6, &tooLong, 4);
    for (const Case& c :
         {Case{"badMagic", "i4-ipc" + std::string(8, '\0'), "magic"}, Case{"tooLong", huge, "allowed"}}) {
        IpcFrameDecoder decoder;
        decoder.feed({c.bytes.data(), c.bytes.size()});
        EXPECT_FALSE(decoder.next()) << c.name;
        ASSERT_TRUE(decoder.isBroken()) << c.name;
        EXPECT_NE(decoder.error()->find(c.errorHas), std::string::npos) << c.name;
        // A good frame after the break is not taken as one.
        const std::string good = encodeIpcMessage(0, "[]");
        decoder.feed({good.data(), good.size()});
        EXPECT_FALSE(decoder.next()) << c.name;
    }
}

class SwayConnectionTest : public testing::Test {
protected:
    SimLogSink sink;
    Log log{sink};
    FakeSway sway;
    // Declaration order matters: this initializer uses `log` and `sway`, and members are destroyed
    // in reverse, so the connection goes before the sink, log and peer it was built on.
    std::unique_ptr<SwayConnection> connection = sway.connect(log.main);
    int lost = 0;
    void SetUp() override {
        connection->onConnectionLost = [this] { ++lost; };
    }
    bool logged(std::string_view text) const {
        for (const auto& entry : sink.entries) {
            if (entry.message.find(text) != std::string::npos) return true;
        }
        return false;
    }
};

TEST_F(SwayConnectionTest, AnswersARequestWithItsReply) {
    sway.reply(MessageType::getVersion, {{"major", 1}, {"minor", 7}});
    const auto reply = connection->request(MessageType::getVersion);
    ASSERT_TRUE(reply);
    EXPECT_EQ(intField(*reply, "minor"), 7);
    const auto sent = sway.sent();
    ASSERT_EQ(sent.size(), 1u);
    // Type 7 is getVersion, and a request made without a payload goes out with an empty one.
    EXPECT_EQ(sent[0], (IpcFrame{7, ""}));
}

TEST_F(SwayConnectionTest, TellsARefusedCommandWithSwaysWords) {
    // The command string holds two commands split by a semicolon, and the reply has one result for
    // each. A single failure among them makes the whole call false.
    sway.reply(
        MessageType::runCommand,
        nlohmann::json::parse(R"([{"success": true}, {"success": false, "error": "Unknown output"}])"));
    EXPECT_FALSE(
        connection->runCommand("input type:pointer map_to_region 0 0 10 10; input x map_to_output Y"));
    EXPECT_TRUE(logged("Unknown output"));
    sway.reply(MessageType::runCommand, kDone);
    EXPECT_TRUE(connection->runCommand("input type:pointer map_to_output *"));
    EXPECT_EQ(lost, 0);
}

TEST_F(SwayConnectionTest, ABrokenReplyIsNothingButTheConnectionStays) {
    // The frame is complete and only its JSON is cut off, so the stream stays in step and later
    // replies can still be read.
    sway.replyRaw(static_cast<std::uint32_t>(MessageType::getTree), "{\"nodes\": [");
    EXPECT_FALSE(connection->request(MessageType::getTree));
    EXPECT_TRUE(logged("not JSON"));
    // Valid JSON this time, since the text is dumped as a JSON string, but not the list of results
    // that runCommand needs.
    sway.reply(MessageType::runCommand, "not an array");
    EXPECT_FALSE(connection->runCommand("nop"));
    EXPECT_FALSE(connection->isLost());
    sway.reply(MessageType::getTree, nlohmann::json::object());
    EXPECT_TRUE(connection->request(MessageType::getTree));
}

TEST_F(SwayConnectionTest, LosesTheConnectionOnceWhenSwayBreaksTheProtocolOrGoes) {
    struct Case {
        const char* name;
        std::function<void(FakeSway&)> act;
        const char* why;
    };
    for (const Case& c :
         {Case{"wrongReplyType", [](FakeSway& s) { s.reply(MessageType::getOutputs, {}); }, "another type"},
          Case{"silent", [](FakeSway&) {}, "no reply in time"},
          Case{"closed", [](FakeSway& s) { s.closeEnds(); }, "closed"}}) {
        SimLogSink caseSink;
        Log caseLog(caseSink);
        FakeSway fake;
        // The silent case has to wait out this deadline, so it is shorter than the 500 ms default.
        auto c2 = fake.connect(caseLog.main, std::chrono::milliseconds(50));
        int caseLost = 0;
        c2->onConnectionLost = [&] { ++caseLost; };
        c.act(fake);
        EXPECT_FALSE(c2->request(MessageType::getTree)) << c.name;
        EXPECT_TRUE(c2->isLost()) << c.name;
        // The failed request has already lost the connection; this second call must fail too,
        // without raising the count above 1.
        EXPECT_FALSE(c2->runCommand("nop")) << c.name;
        EXPECT_EQ(caseLost, 1) << c.name;
        bool saidWhy = false;
        for (const auto& entry : caseSink.entries) saidWhy |= entry.message.find(c.why) != std::string::npos;
        EXPECT_TRUE(saidWhy) << c.name;
    }
}

TEST_F(SwayConnectionTest, HandsOutEventsInOrderAndSkipsBrokenOnes) {
    std::vector<std::pair<std::uint32_t, std::string>> seen;
    connection->addEventHandler([&](std::uint32_t type, const nlohmann::json& payload) {
        seen.emplace_back(type, stringField(payload, "change").value_or("?"));
    });
    // An event already on its way when the subscription is answered is not lost.
    sway.eventBytes(encodeIpcMessage(MessageType::subscribe, R"({"success": true})"));
    // Queued behind the subscribe reply on the same socket, before subscribe() reads either, so
    // `seen` has to start with this event.
    sway.event(eventtype::window, {{"change", "new"}});
    ASSERT_TRUE(connection->subscribe({"window", "workspace"}));
    EXPECT_EQ(nlohmann::json::parse(sway.sentOnEvents().at(0).payload),
              nlohmann::json({"window", "workspace"}));
    const std::string focus = encodeIpcMessage(eventtype::window, R"({"change": "focus"})");
    // Nine bytes end inside the length field, after the magic and three of its four bytes, so the
    // first readEvents has to keep them until the rest arrives.
    sway.eventBytes(focus.substr(0, 9));
    connection->readEvents();
    sway.eventBytes(focus.substr(9));
    // The framing is intact and only the JSON is broken, so this event alone is dropped and the
    // "init" one behind it still arrives.
    sway.eventBytes(encodeIpcMessage(eventtype::workspace, "{broken"));
    sway.event(eventtype::workspace, {{"change", "init"}});
    connection->readEvents();
    EXPECT_EQ(seen,
              (std::vector<std::pair<std::uint32_t, std::string>>{
                  {eventtype::window, "new"}, {eventtype::window, "focus"}, {eventtype::workspace, "init"}}));
    EXPECT_TRUE(logged("not JSON"));
    // sway going away ends the events and is told once.
    sway.closeEnds();
    connection->readEvents();
    EXPECT_EQ(lost, 1);
}

}  // namespace
}  // namespace halterby::sway
