/*
 * Checks the image library's sample helpers: widening narrow values to 8 bits, allocating zeroed
 * pictures within size limits, and converting between sample types and channel counts, against
 * expected bytes worked out by hand.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "lib/image/picture.h"

namespace {

TEST(Widen, ReplicatesBitsSoFullIntensityIsFull)
{
    struct Case {
        uint32_t value, bits;
        uint8_t wide;
    };
    // Each expected value is the input's bits repeated to fill eight: 16 in 5 bits is 10000,
    // giving 10000100 = 132, and 3 in 3 bits gives 01101101 = 109. A 10-bit value keeps its top
    // eight bits, and an 8-bit value comes back unchanged.
    for (const Case& c : {Case{31, 5, 255}, Case{0, 5, 0}, Case{16, 5, 132}, Case{15, 4, 255}, Case{8, 4, 136},
                          Case{1, 1, 255}, Case{2, 2, 170}, Case{63, 6, 255}, Case{32, 6, 130}, Case{3, 3, 109},
                          Case{0x3FF, 10, 255}, Case{200, 8, 200}})
        EXPECT_EQ(image::widen_to_8(c.value, c.bits), c.wide) << c.value << " of " << c.bits << " bits";
}

TEST(MakePicture, ZeroFilledWithinLimitsOnly)
{
    auto picture = image::make_picture(3, 2, 4, image::SampleType::U16);
    ASSERT_TRUE(picture);
    // 3 × 2 pixels × 4 channels × 2 bytes per 16-bit sample = 48 bytes.
    EXPECT_EQ(picture->samples.size(), 3u * 2 * 4 * 2);
    for (uint8_t byte : picture->samples)
        EXPECT_EQ(byte, 0);
    // A zero side, a fifth channel, one side over kMaxSide, and kMaxSide on both sides are each
    // refused.
    EXPECT_FALSE(image::make_picture(0, 2, 4));
    EXPECT_FALSE(image::make_picture(2, 2, 5));
    EXPECT_FALSE(image::make_picture(image::kMaxSide + 1, 1, 1));
    EXPECT_FALSE(image::make_picture(image::kMaxSide, image::kMaxSide, 1));
}

TEST(Conversions, SixteenBitsRoundToEightAndGreySpreadsToRgba)
{
    auto grey = image::make_picture(2, 1, 2, image::SampleType::U16);
    ASSERT_TRUE(grey);
    const uint16_t values[] = {65535, 32896, 257, 0}; // grey, alpha, grey, alpha
    std::memcpy(grey->samples.data(), values, sizeof values);
    const image::Picture rgba = image::to_rgba8(*grey);
    ASSERT_EQ(rgba.channels, 4u);
    ASSERT_EQ(rgba.type, image::SampleType::U8);
    // Each 16-bit value maps to value / 257: 65535 → 255, 32896 → 128, 257 → 1. The grey sample
    // fills red, green and blue, and alpha stays last.
    const std::vector<uint8_t> expected = {255, 255, 255, 128, 1, 1, 1, 0};
    EXPECT_EQ(rgba.samples, expected);
    EXPECT_TRUE(image::alpha_used(rgba));
}

TEST(Conversions, FloatClampsAndColourAveragesToGreyByLuma)
{
    auto colour = image::make_picture(2, 1, 3, image::SampleType::F32);
    ASSERT_TRUE(colour);
    const float values[] = {2.0f, -1.0f, 0.5f, 1.0f, 1.0f, 1.0f};
    std::memcpy(colour->samples.data(), values, sizeof values);
    const image::Picture eight = image::to_8bit(*colour);
    // 2.0 clamps to 255 and −1.0 to 0, while 0.5 × 255 = 127.5 is expected as 128.
    const std::vector<uint8_t> expected = {255, 0, 128, 255, 255, 255};
    EXPECT_EQ(eight.samples, expected);
    const image::Picture grey = image::with_channels(eight, 1);
    const std::vector<uint8_t> luma = {91, 255}; // 0.299 * 255 + 0.114 * 128
    EXPECT_EQ(grey.samples, luma);
    // A fourth channel added by with_channels must not count as used alpha.
    EXPECT_FALSE(image::alpha_used(image::with_channels(eight, 4)));
}

} // namespace
