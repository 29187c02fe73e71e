/*
 * Checks the size chosen for a window's thumbnail, and how thumbnails are captured, cached and
 * handed back. Sizes are a plain calculation tested by rows. For captures, a fixture joins the
 * service to a simulated capturer that finishes its work on a simulated main queue: a request
 * starts a capture, running the queue completes it, and the answers collect in a vector. Between
 * those two steps the tests look at the in-flight state, ask again, empty the cache or destroy the
 * service.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "tests/support/CaseName.h"

#include "platform/sim/SimMainQueue.h"
#include "platform/sim/SimWindowCapture.h"
#include "services/WindowThumbnailService.h"

using halterby::Image;
using halterby::Size;
using halterby::WindowThumbnailService;
using halterby::sim::SimMainQueue;
using halterby::sim::SimWindowCapture;
using PixelSize = WindowThumbnailService::PixelSize;

namespace {

struct SizeCase {
    const char* name;
    Size frame;
    double maxDimension;
    PixelSize expected;
};

class ThumbnailSizeTest : public testing::TestWithParam<SizeCase> {};

TEST_P(ThumbnailSizeTest, ReducesToFitNeverEnlargesNeverBelow64) {
    EXPECT_EQ(WindowThumbnailService::thumbnailSize(GetParam().frame, GetParam().maxDimension),
              GetParam().expected);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Both sides shrink by the same factor and are cut to whole pixels: 1000 by 333 at a limit of 320
// scales by 0.32, and 106.56 becomes 106. Each side is then raised to at least 64, so 3000 by 120
// gives 320 by 64 instead of 12.8, and the shape may change. A width that is not a number falls to
// 64 while the height is kept, and without a limit a side still stops at 32767.
INSTANTIATE_TEST_SUITE_P(Cases, ThumbnailSizeTest,
                         testing::Values(SizeCase{"wide", {1600, 1000}, 320, {320, 200}},
                                         SizeCase{"tall", {1000, 1600}, 320, {200, 320}},
                                         SizeCase{"small", {100, 50}, 320, {100, 64}},
                                         SizeCase{"thinStrip", {3000, 120}, 320, {320, 64}},
                                         SizeCase{"exactlyTheLimit", {320, 320}, 320, {320, 320}},
                                         SizeCase{"fractionTruncated", {1000, 333}, 320, {320, 106}},
                                         SizeCase{"tiny", {10, 10}, 320, {64, 64}},
                                         SizeCase{"empty", {0, 0}, 320, {64, 64}},
                                         SizeCase{"negative", {-500, -300}, 320, {64, 64}},
                                         SizeCase{"notANumber", {kNaN, 300}, 320, {64, 300}},
                                         SizeCase{"noRoom", {1600, 1000}, 0, {64, 64}},
                                         SizeCase{"unboundedLimit", {1e9, 500}, kInfinity, {32767, 500}}),
                         CaseName{});

class ThumbnailTest : public testing::Test {
protected:
    // At a limit of 320 these give 320 by 200 and 100 by 64. Number 3 is left out on purpose, for
    // the test of a window that is not on screen.
    ThumbnailTest() { capture.onScreen = {{1, {0, 0, 1600, 1000}}, {2, {0, 0, 100, 50}}}; }

    // Asks for a thumbnail and keeps what the completion hands over.
    void request(std::uint32_t id) {
        service->requestRefresh(id, 320,
                                [this](std::optional<Image> image) { answers.push_back(std::move(image)); });
    }

    // The order matters: the capturer is built on the queue and the service on the capturer, and
    // they are destroyed in reverse.
    SimMainQueue queue;
    SimWindowCapture capture{queue};
    // Held by pointer so that a test can destroy the service while a capture is still waiting.
    std::unique_ptr<WindowThumbnailService> service = std::make_unique<WindowThumbnailService>(capture);
    // In the order the completions ran, not the order of asking. An empty entry means that the
    // completion ran without a picture, which differs from not having run.
    std::vector<std::optional<Image>> answers;
};

TEST_F(ThumbnailTest, CapturesAtThumbnailSizeAndCaches) {
    request(1);
    request(2);
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(service->isInFlight(1));
    queue.runPending();
    EXPECT_EQ(capture.shots, (std::vector<SimWindowCapture::Shot>{{1, 320, 200}, {2, 100, 64}}));
    ASSERT_EQ(answers.size(), 2U);
    EXPECT_EQ(answers[0], Image::filled(320, 200, capture.pixelFor(1)));
    EXPECT_EQ(service->cache().at(1), *answers[0]);
    EXPECT_EQ(service->cache().at(2), *answers[1]);
    EXPECT_FALSE(service->isInFlight(1));
}

TEST_F(ThumbnailTest, ARequestDuringACaptureIsAnsweredAtOnceFromTheCache) {
    request(1);
    request(1);
    ASSERT_EQ(answers.size(), 1U);
    EXPECT_FALSE(answers[0].has_value()) << "nothing cached yet";
    queue.runPending();
    EXPECT_EQ(capture.listings, 1);
    EXPECT_EQ(capture.shots.size(), 1U);
    // The first request is answered last: its picture follows the empty answer that the second one
    // got at once.
    ASSERT_EQ(answers.size(), 2U);
    const Image first = *answers[1];

    capture.generation = 1;
    request(1);  // not in flight: captures anew although cached
    request(1);
    ASSERT_EQ(answers.size(), 3U);
    // Given while the second capture is still waiting, so it has to be the picture from the first
    // round.
    EXPECT_EQ(answers[2], first);
    queue.runPending();
    EXPECT_EQ(capture.shots.size(), 2U);
    EXPECT_EQ(service->cache().at(1), Image::filled(320, 200, capture.pixelFor(1)));
}

TEST_F(ThumbnailTest, AFailedCaptureKeepsTheOlderPicture) {
    request(1);
    queue.runPending();
    // A copy, not a reference into the cache, so that it would not change along with the entry.
    const Image older = service->cache().at(1);
    capture.failing = {1};
    request(1);
    queue.runPending();
    ASSERT_EQ(answers.size(), 2U);
    EXPECT_FALSE(answers[1].has_value());
    EXPECT_EQ(service->cache().at(1), older);
    EXPECT_FALSE(service->isInFlight(1));
}

TEST_F(ThumbnailTest, WithoutPermissionOrOffScreenNothingIsShot) {
    capture.permitted = false;
    request(1);
    queue.runPending();
    capture.permitted = true;
    request(3);  // not on screen
    queue.runPending();
    ASSERT_EQ(answers.size(), 2U);
    EXPECT_FALSE(answers[0].has_value());
    EXPECT_FALSE(answers[1].has_value());
    EXPECT_TRUE(capture.shots.empty());
    EXPECT_TRUE(service->cache().empty());
    // A failed request must clear its in-flight mark too, or later requests for that window would
    // be answered from the cache and never capture again.
    EXPECT_FALSE(service->isInFlight(1));
    EXPECT_FALSE(service->isInFlight(3));
}

TEST_F(ThumbnailTest, ACaptureLandingAfterTheCacheWasEmptiedIsKept) {
    request(1);
    // Emptying the cache does not cancel a capture under way; its picture is stored when it
    // arrives.
    service->clearCache();
    queue.runPending();
    EXPECT_EQ(service->cache().size(), 1U);
}

TEST_F(ThumbnailTest, ACaptureLandingAfterTheServiceIsGoneCallsNothing) {
    request(1);
    service.reset();
    // The waiting capture still finishes here, but it must neither reach the destroyed service nor
    // run the completion.
    queue.runPending();
    EXPECT_TRUE(answers.empty());
}

}  // namespace
