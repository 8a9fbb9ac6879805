// The options record's fields and the caller's options, each seen in the
// file it writes, decoded by the reference decoder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "codec_test_support.h"
#include "reference_decoder.h"

using codec_test::export_profile;
using codec_test::RecordingSink;

namespace {

struct Written {
    int result = 0;
    std::vector<uint8_t> file;
    reference::FileInfo info;

    reference::Image level(int k, int face = 0) const { return reference::decode(file, info, face, k); }
};

Written write(const std::vector<uint8_t>& bgra, int32_t w, int32_t h, const DdsProfile& profile,
              const DdsOptions& options = {})
{
    RecordingSink rec;
    Written out;
    out.result = compress_dds(bgra.data(), w, h, w * 4, profile, 4, nullptr, rec.sink(), options);
    out.file = rec.file();
    out.info = reference::read_info(out.file);
    return out;
}

DdsProfile argb_chain()
{
    DdsProfile p = export_profile(kSurfaceA8R8G8B8, true);
    p.bDither = 0;
    return p;
}

std::vector<uint8_t> flat(int32_t w, int32_t h, uint8_t b, uint8_t g, uint8_t r, uint8_t a)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = b;
        pixels[i + 1] = g;
        pixels[i + 2] = r;
        pixels[i + 3] = a;
    }
    return pixels;
}

// Foliage-like alpha: most texels either well in or well out, in clumps
// smaller than the lower levels' texels, so a plain box chain thins it out.
std::vector<uint8_t> foliage(int32_t side)
{
    std::vector<uint8_t> pixels = codec_test::textured_image(side, side, 4, 3);
    for (int32_t y = 0; y < side; ++y) {
        for (int32_t x = 0; x < side; ++x) {
            const double v = std::sin(x * 0.9) * std::cos(y * 1.3) + 0.3 * std::sin((x + y) * 0.37);
            pixels[(static_cast<size_t>(y) * side + x) * 4 + 3] = v > 0.35 ? 255 : v > 0.2 ? 140 : 0;
        }
    }
    return pixels;
}

double coverage(const reference::Image& image, int reference)
{
    size_t above = 0;
    for (size_t t = 3; t < image.rgba.size(); t += 4) {
        above += image.rgba[t] > reference ? 1 : 0;
    }
    return static_cast<double>(above) / static_cast<double>(image.rgba.size() / 4);
}

TEST(Coverage, KeptAcrossTheChainAndLostWithout)
{
    const auto pixels = foliage(64);
    DdsOptions keep;
    keep.keep_coverage = 128;
    const Written kept = write(pixels, 64, 64, argb_chain(), keep);
    const Written plain = write(pixels, 64, 64, argb_chain());
    ASSERT_EQ(0, kept.result);
    const double top = coverage(kept.level(0), 128);
    double worst_plain = 0;
    // Levels 1 to 3 (32 down to 8 texels across); in a 4x4 level equal
    // alphas leave too few shares to choose from.
    for (int k = 1; k < 4; ++k) {
        EXPECT_NEAR(top, coverage(kept.level(k), 128), 0.04) << "level " << k;
        worst_plain = std::max(worst_plain, std::abs(top - coverage(plain.level(k), 128)));
    }
    EXPECT_GT(worst_plain, 0.08) << "the fixture must thin out without the option";
}

// Bumps whose normals point many ways: averaged, they shorten.
std::vector<uint8_t> normal_map(int32_t side)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(side) * side * 4);
    for (int32_t y = 0; y < side; ++y) {
        for (int32_t x = 0; x < side; ++x) {
            const double nx = 0.8 * std::sin(x * 1.7);
            const double ny = 0.8 * std::cos(y * 2.3);
            const double nz = std::sqrt(std::max(0.0, 1.0 - nx * nx - ny * ny));
            uint8_t* p = &pixels[(static_cast<size_t>(y) * side + x) * 4];
            // Blue, green, red bytes hold z, y, x.
            p[0] = static_cast<uint8_t>(std::lround((nz + 1) * 127.5));
            p[1] = static_cast<uint8_t>(std::lround((ny + 1) * 127.5));
            p[2] = static_cast<uint8_t>(std::lround((nx + 1) * 127.5));
            p[3] = 255;
        }
    }
    return pixels;
}

double shortest_normal(const reference::Image& image)
{
    double shortest = 9;
    for (size_t t = 0; t < image.rgba.size(); t += 4) {
        double length = 0;
        for (int c = 0; c < 3; ++c) {
            const double v = image.rgba[t + c] / 127.5 - 1.0;
            length += v * v;
        }
        shortest = std::min(shortest, std::sqrt(length));
    }
    return shortest;
}

TEST(NormalMap, LevelsAreRenormalisedByTheOptionAndTheRecord)
{
    const auto pixels = normal_map(32);
    DdsOptions normals;
    normals.normal_map = true;
    DdsProfile record = argb_chain();
    record.bRenormalise = 1;
    for (const Written& w : {write(pixels, 32, 32, argb_chain(), normals), write(pixels, 32, 32, record)}) {
        ASSERT_EQ(0, w.result);
        for (int k = 1; k < w.info.levels; ++k) {
            EXPECT_GT(shortest_normal(w.level(k)), 0.98) << "level " << k;
        }
    }
    EXPECT_LT(shortest_normal(write(pixels, 32, 32, argb_chain()).level(1)), 0.9) << "the fixture must shorten";
}

TEST(CubeMap, SixFacesEachWithItsChainAndTheCubeCaps)
{
    constexpr int32_t kFace = 16;
    const uint8_t colours[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
    std::vector<uint8_t> strip(static_cast<size_t>(6 * kFace) * kFace * 4);
    for (int32_t y = 0; y < kFace; ++y) {
        for (int32_t x = 0; x < 6 * kFace; ++x) {
            uint8_t* p = &strip[(static_cast<size_t>(y) * 6 * kFace + x) * 4];
            std::memcpy(p, colours[x / kFace], 3);
            p[3] = 255;
        }
    }
    for (const bool dx10 : {false, true}) {
        DdsOptions cube;
        cube.cube = true;
        cube.format = DdsFormat::kDxt1;
        cube.dx10 = dx10;
        const Written w = write(strip, 6 * kFace, kFace, argb_chain(), cube);
        ASSERT_EQ(0, w.result);
        EXPECT_EQ(static_cast<uint32_t>(kFace), w.info.width);
        EXPECT_EQ(0xFE00u, w.info.caps2);
        EXPECT_EQ(0x8u, w.info.caps & 0x8u) << "complex";
        EXPECT_EQ(5, w.info.levels);
        EXPECT_EQ(reference::expected_file_size(w.info), w.file.size());
        if (dx10) {
            EXPECT_EQ(0x4u, w.info.misc) << "the DX10 cube flag";
        }
        for (int face = 0; face < 6; ++face) {
            for (const int k : {0, 4}) {
                const reference::Image image = w.level(k, face);
                ASSERT_FALSE(image.rgba.empty());
                // Blue, green, red source bytes decode as red, green, blue.
                for (int c = 0; c < 3; ++c) {
                    EXPECT_NEAR(colours[face][2 - c], image.rgba[static_cast<size_t>(c)], 4)
                        << "face " << face << ", level " << k;
                }
            }
        }
    }
    DdsOptions cube;
    cube.cube = true;
    EXPECT_EQ(kDdsNotACubeStrip, write(strip, 5 * kFace, kFace, argb_chain(), cube).result);
}

TEST(ChainFromSource, LevelsAreTakenFromTheRightOfTheTopLevel)
{
    // An 8x8 top level and levels of 4, 2 and 1 texels laid out after it, each
    // its own colour; the source is twice the top level wide.
    constexpr int32_t kW = 16;
    constexpr int32_t kH = 8;
    std::vector<uint8_t> pixels = flat(kW, kH, 9, 9, 9, 255);
    const int32_t starts[4] = {0, 8, 12, 14};
    const int32_t sides[4] = {8, 4, 2, 1};
    for (int k = 0; k < 4; ++k) {
        for (int32_t y = 0; y < sides[k]; ++y) {
            for (int32_t x = 0; x < sides[k]; ++x) {
                uint8_t* p = &pixels[(static_cast<size_t>(y) * kW + starts[k] + x) * 4];
                p[0] = static_cast<uint8_t>(40 * k);
                p[1] = static_cast<uint8_t>(200 - 40 * k);
                p[2] = static_cast<uint8_t>(17 * k);
            }
        }
    }
    DdsProfile profile = argb_chain();
    profile.nMipMode = kMipFromSource;
    const Written w = write(pixels, kW, kH, profile);
    ASSERT_EQ(0, w.result);
    EXPECT_EQ(8u, w.info.width);
    ASSERT_EQ(4, w.info.levels);
    for (int k = 0; k < 4; ++k) {
        const reference::Image image = w.level(k);
        for (size_t t = 0; t < image.rgba.size(); t += 4) {
            ASSERT_EQ((std::vector<int>{17 * k, 200 - 40 * k, 40 * k}),
                      (std::vector<int>{image.rgba[t], image.rgba[t + 1], image.rgba[t + 2]}))
                << "level " << k;
        }
    }
}

TEST(MipFilters, FlatStaysFlatAndTheRecordNumbersMatchTheOptions)
{
    const auto still = flat(40, 24, 10, 120, 250, 77);
    const auto photo = codec_test::textured_image(64, 64, 4, 9);
    const std::pair<int16_t, DdsMipFilter> filters[] = {{kFilterTriangle, DdsMipFilter::kTriangle},
                                                        {kFilterKaiser, DdsMipFilter::kKaiser},
                                                        {kFilterLanczos, DdsMipFilter::kLanczos},
                                                        {kFilterMitchell, DdsMipFilter::kMitchell}};
    const Written box = write(photo, 64, 64, argb_chain());
    for (const auto& [number, filter] : filters) {
        DdsOptions chosen;
        chosen.filter = filter;
        chosen.format = DdsFormat::kA8R8G8B8;
        const Written flat_chain = write(still, 40, 24, argb_chain(), chosen);
        for (int k = 0; k < flat_chain.info.levels; ++k) {
            const reference::Image image = flat_chain.level(k);
            for (size_t t = 0; t < image.rgba.size(); t += 4) {
                ASSERT_EQ((std::vector<int>{250, 120, 10, 77}),
                          (std::vector<int>{image.rgba[t], image.rgba[t + 1], image.rgba[t + 2], image.rgba[t + 3]}))
                    << "filter " << number << ", level " << k;
            }
        }
        DdsProfile numbered = argb_chain();
        numbered.nMipFilter = number;
        DdsOptions by_option;
        by_option.filter = filter;
        const Written from_record = write(photo, 64, 64, numbered);
        EXPECT_EQ(from_record.file, write(photo, 64, 64, argb_chain(), by_option).file) << "filter " << number;
        // A different filter, close to the box on a photograph's level 1.
        const auto a = from_record.level(1).rgba;
        const auto b = box.level(1).rgba;
        double differing = 0, sum = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            differing += a[i] != b[i] ? 1 : 0;
            sum += std::abs(a[i] - b[i]);
        }
        EXPECT_GT(differing, 0) << "filter " << number;
        EXPECT_LT(sum / static_cast<double>(a.size()), 12) << "filter " << number;
    }
}

TEST(LevelEffects, ThresholdBorderAndFadeOnEveryLevel)
{
    const auto photo = codec_test::textured_image(32, 32, 4, 5);
    DdsProfile p = argb_chain();
    p.bAlphaThreshold = 1;
    p.bPaintBorder = 1;
    p.rgbBorder[0] = 1;
    p.rgbBorder[1] = 2;
    p.rgbBorder[2] = 3;
    p.bFadeLevels = 1;
    p.bFadeAlphaToo = 1;
    p.nFadePercent = 50;
    p.rgbaFade[0] = 0;
    p.rgbaFade[1] = 0;
    p.rgbaFade[2] = 255;
    p.rgbaFade[3] = 255;
    const Written w = write(photo, 32, 32, p);
    ASSERT_EQ(0, w.result);
    for (int k = 0; k < w.info.levels; ++k) {
        const reference::Image image = w.level(k);
        for (int32_t y = 0; y < image.height; ++y) {
            for (int32_t x = 0; x < image.width; ++x) {
                const uint8_t* t = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
                ASSERT_TRUE(t[3] == 0 || t[3] == 255) << "level " << k;
                const bool ring = x == 0 || y == 0 || x == image.width - 1 || y == image.height - 1;
                if (ring) {
                    ASSERT_EQ((std::vector<int>{3, 2, 1}), (std::vector<int>{t[0], t[1], t[2]})) << "level " << k;
                } else if (k >= 1) {
                    // Faded toward red by 1 - 0.5^k: red at least that share.
                    EXPECT_GE(t[0], std::lround(255 * (1 - std::pow(0.5, k))) - 1) << "level " << k;
                }
            }
        }
    }
    DdsProfile clear = argb_chain();
    clear.bClearBorderAlpha = 1;
    const reference::Image top = write(flat(8, 8, 5, 6, 7, 255), 8, 8, clear).level(0);
    EXPECT_EQ(0, top.rgba[3]);
    EXPECT_EQ(255, top.rgba[(9 * 4) + 3]) << "inside the ring";
}

TEST(FadeTwoChannels, ScalesTheSecondAndThirdBytes)
{
    DdsProfile p = argb_chain();
    p.bFadeLevels = 1;
    p.bFadeTwoChannels = 1;
    p.nFadePercent = 50;
    const reference::Image level1 = write(flat(8, 8, 100, 200, 240, 255), 8, 8, p).level(1);
    // Red (third byte) and green (second) halved, blue (first) kept.
    EXPECT_EQ((std::vector<int>{120, 100, 100}), (std::vector<int>{level1.rgba[0], level1.rgba[1], level1.rgba[2]}));
}

TEST(MipCount, ChosenCountAndRefusalBeyondTheChain)
{
    const auto photo = codec_test::textured_image(48, 20, 4, 2);
    DdsOptions three;
    three.mip_levels = 3;
    const Written w = write(photo, 48, 20, argb_chain(), three);
    ASSERT_EQ(0, w.result);
    EXPECT_EQ(3u, w.info.mip_count);
    EXPECT_EQ(reference::expected_file_size(w.info), w.file.size());
    DdsOptions seven;
    seven.mip_levels = 7; // 48 has a bit length of 6
    EXPECT_EQ(kDdsTooManyLevels, write(photo, 48, 20, argb_chain(), seven).result);
    DdsOptions one;
    one.mip_levels = 1;
    const Written top_only = write(photo, 48, 20, argb_chain(), one);
    EXPECT_EQ(0u, top_only.info.mip_count);
    EXPECT_EQ(0u, top_only.info.caps & 0x400000u);
}

TEST(Dither, EachFormatToItsOwnPrecision)
{
    // A flat colour between two levels of 5, 4 and 6 bits: dithered, both
    // neighbouring levels appear; undithered, one; 255 and 0 stay exact.
    for (const DdsFormat format : {DdsFormat::kR5G6B5, DdsFormat::kA4R4G4B4, DdsFormat::kX1R5G5B5}) {
        for (const bool dither : {false, true}) {
            DdsOptions options;
            options.format = format;
            options.dither = dither;
            DdsProfile p = argb_chain();
            const reference::Image top = write(flat(16, 16, 255, 0, 110, 255), 16, 16, p, options).level(0);
            std::vector<int> reds;
            for (size_t t = 0; t < top.rgba.size(); t += 4) {
                ASSERT_EQ(0, top.rgba[t + 1]);
                ASSERT_EQ(255, top.rgba[t + 2]);
                if (std::find(reds.begin(), reds.end(), top.rgba[t]) == reds.end()) {
                    reds.push_back(top.rgba[t]);
                }
            }
            EXPECT_EQ(dither ? 2u : 1u, reds.size()) << static_cast<int>(format);
        }
    }
}

} // namespace
