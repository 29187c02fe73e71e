/*
 * Runs scaleToFit over a table of tiny pictures and compares each result exactly, size first and
 * then pixel by pixel. The cases pin down averaging when shrinking, interpolation when enlarging,
 * the centring of a source with other proportions between clear bands, and empty input. A change
 * in rounding or weighting by even one step in a channel fails here.
 */
#include <gtest/gtest.h>

#include "tests/support/CaseName.h"

#include <ios>

#include "platform/x11/ImageScaling.h"

namespace {

using halterby::Image;
using halterby::x11::scaleToFit;

constexpr std::uint32_t kBlack = 0xFF000000;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr std::uint32_t kClear = 0;

// The width and height are those of the whole result, so the expected picture includes any clear
// bands.
struct ScaleCase {
    const char* name;
    Image source;
    int width;
    int height;
    Image expected;
};

class ImageScalingTest : public testing::TestWithParam<ScaleCase> {};

TEST_P(ImageScalingTest, FitsTheSourceIntoTheSize) {
    const Image result = scaleToFit(GetParam().source, GetParam().width, GetParam().height);
    // These must stop the test on a mismatch, because the loop uses the result's indices to read
    // the expected pixels.
    ASSERT_EQ(result.width, GetParam().expected.width);
    ASSERT_EQ(result.height, GetParam().expected.height);
    for (std::size_t i = 0; i < result.pixels.size(); ++i) {
        EXPECT_EQ(result.pixels[i], GetParam().expected.pixels[i]) << std::hex << "pixel " << i;
    }
}

// Halves round up: two black and two white pixels average 127.5, giving 0x80. In the reduction by
// a third, the left blue is (0 + 0x90 / 2) / 1.5 = 0x30. When enlarging, the inner pixels lie a
// quarter and three quarters of the way along: 63.75 gives 0x40 and 191.25 gives 0xBF.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageScalingTest,
    testing::Values(
        ScaleCase{"sameSizeIsUnchanged",
                  {2, 2, {kBlack, kWhite, 0xFF123456, 0x80402010}},
                  2,
                  2,
                  {2, 2, {kBlack, kWhite, 0xFF123456, 0x80402010}}},
        ScaleCase{
            "halvingAveragesEachBlock", {2, 2, {kBlack, kWhite, kWhite, kBlack}}, 1, 1, {1, 1, {0xFF808080}}},
        // Each of the two results covers one and a half sources: the middle one counts half.
        ScaleCase{"reducingByAThirdWeighsByCoverage",
                  {3, 1, {0xFF000000, 0xFF000090, 0xFF0000F0}},
                  2,
                  1,
                  {2, 1, {0xFF000030, 0xFF0000D0}}},
        ScaleCase{"enlargingInterpolatesBetweenNeighbours",
                  {2, 1, {0xFF000000, 0xFF0000FF}},
                  4,
                  2,
                  {4,
                   2,
                   {0xFF000000, 0xFF000040, 0xFF0000BF, 0xFF0000FF, 0xFF000000, 0xFF000040, 0xFF0000BF,
                    0xFF0000FF}}},
        ScaleCase{"transparencyIsAveragedLikeColour", {2, 1, {kClear, kWhite}}, 1, 1, {1, 1, {0x80808080}}},
        ScaleCase{"widerSourceGetsClearBandsAboveAndBelow",
                  {2, 1, {kWhite, kWhite}},
                  2,
                  3,
                  {2, 3, {kClear, kClear, kWhite, kWhite, kClear, kClear}}},
        ScaleCase{"tallerSourceGetsClearBandsLeftAndRight",
                  {1, 2, {kWhite, kWhite}},
                  3,
                  2,
                  {3, 2, {kClear, kWhite, kClear, kClear, kWhite, kClear}}},
        ScaleCase{"emptySourceGivesAClearPicture", {}, 2, 1, {2, 1, {kClear, kClear}}},
        ScaleCase{"sizeWithoutAreaGivesNothing", {1, 1, {kWhite}}, 0, 5, {}}),
    CaseName{});

}  // namespace
