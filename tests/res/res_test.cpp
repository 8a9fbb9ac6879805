/*
 * Checks the embedded resources through res::find_string, res::find_resource and res::table.
 * Covered are the two file-dialog filter strings, two 256 by 256 BMP pictures, one icon, and
 * lookups by identifier and type. Binary headers are read with small little-endian helpers.
 * bmp_pixel walks the bottom-up pixel rows so that every pixel can be sorted by colour. The table
 * test shows there are exactly three entries and that no identifier and type pair repeats,
 * ignoring case.
 */
#include "res/resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

const char* const kFilterText =
    "Windows or OS/2 Bitmap (*.bmp)|*.bmp|DirectDraw Surface (*.dds)|*.dds|JPEG - JFIF Compliant "
    "(*.jpg;*.jif;*.jpeg)|*.jpg;*.jif;*.jpeg|Portable Network Graphics (*.png)|*.png|Photoshop (*.psd)|*.psd|"
    "Truevision Targa (*.tga)|*.tga|";

uint32_t u32(const uint8_t* p)
{
    // Little-endian; the top byte is widened to unsigned before the shift by 24, because an int
    // shifted there would overflow for bytes of 128 and above.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t u16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

struct Rgb {
    int r, g, b;
};

// Reads a bottom-up 24-bit BMP pixel at (x, y) counted from the top.
Rgb bmp_pixel(const res::Resource& bmp, int x, int y)
{
    // Offset 10 of the file header holds the start of the pixel data; 18 and 22 hold the width and
    // height.
    const uint32_t offset = u32(bmp.data + 10);
    const int width = static_cast<int>(u32(bmp.data + 18));
    const int height = static_cast<int>(u32(bmp.data + 22));
    // Each row is padded to a multiple of 4 bytes: width 5 gives 15 bytes, rounded up to 16; width
    // 256 gives 768, already aligned.
    const int row = (width * 3 + 3) & ~3;
    // Rows are stored bottom first, so row y from the top is row height - 1 - y in the data.
    const uint8_t* p = bmp.data + offset + static_cast<size_t>(height - 1 - y) * row + x * 3;
    // Pixels are stored blue, green, red.
    return {p[2], p[1], p[0]};
}

TEST(StringResources, BothFilterStringsHoldTheSixFormatPairs)
{
    for (int id : {res::IDS_OPEN_FILTER, res::IDS_SAVE_FILTER}) {
        SCOPED_TRACE(id);
        std::string_view text;
        ASSERT_TRUE(res::find_string(id, text));
        // Six pairs of description and pattern, each part closed by '|', so the text holds 12
        // separators and ends with one.
        EXPECT_EQ(text, kFilterText);
        EXPECT_EQ(text.size(), 227u);
        EXPECT_EQ(text.back(), '|');
        size_t separators = 0;
        for (char c : text) {
            separators += c == '|';
        }
        EXPECT_EQ(separators, 12u);
    }
}

TEST(StringResources, UnknownIdentifierIsNotFound)
{
    std::string_view text = "unchanged";
    // Lookups that miss leave the output untouched.
    EXPECT_FALSE(res::find_string(102, text));
    EXPECT_FALSE(res::find_string(0, text));
    EXPECT_EQ(text, "unchanged");
}

class PictureResource : public testing::TestWithParam<int> {};

TEST_P(PictureResource, IsACompleteBottomUp24BitBmpOf256Square)
{
    const res::Resource* bmp = res::find_resource(GetParam(), "BMP");
    ASSERT_NE(bmp, nullptr);
    // 54 header bytes plus 256 rows of 768 bytes: 54 + 196608 = 196662.
    ASSERT_EQ(bmp->size, 196662u);
    EXPECT_EQ(std::memcmp(bmp->data, "BM", 2), 0);
    EXPECT_EQ(u32(bmp->data + 2), 196662u);
    // 54 is the 14-byte file header plus the 40-byte info header checked next.
    EXPECT_EQ(u32(bmp->data + 10), 54u);
    EXPECT_EQ(u32(bmp->data + 14), 40u);
    EXPECT_EQ(static_cast<int32_t>(u32(bmp->data + 18)), 256);
    EXPECT_EQ(static_cast<int32_t>(u32(bmp->data + 22)), 256); // positive: bottom-up
    EXPECT_EQ(u16(bmp->data + 26), 1);
    EXPECT_EQ(u16(bmp->data + 28), 24);
    EXPECT_EQ(u32(bmp->data + 30), 0u); // uncompressed
}

TEST_P(PictureResource, IsDarkWithGreenDigitRowsAndGreenLettering)
{
    const res::Resource* bmp = res::find_resource(GetParam(), "BMP");
    ASSERT_NE(bmp, nullptr);
    int dark = 0, green = 0, bright_green = 0, other = 0;
    std::set<int> rows_with_green;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const Rgb p = bmp_pixel(*bmp, x, y);
            // A channel sum under 60 counts as dark; green means the green channel exceeds twice
            // each of the others; anything else counts as other, and the test requires no such
            // pixel.
            if (p.r + p.g + p.b < 60) {
                ++dark;
            } else if (p.g > 2 * p.r && p.g > 2 * p.b) {
                ++green;
                rows_with_green.insert(y);
                bright_green += p.g >= 200;
            } else {
                ++other;
            }
        }
    }
    EXPECT_GT(dark, 256 * 256 / 2) << "the background is dark";
    EXPECT_EQ(other, 0) << "nothing but dark and green";
    EXPECT_GT(green, 4000);
    EXPECT_GT(bright_green, 800) << "the lettering stands out";
    // Digit rows run from top to bottom: green in every band of 16 rows.
    for (int band = 0; band < 256; band += 16) {
        bool any = false;
        for (int y = band; y < band + 16; ++y) {
            any = any || rows_with_green.count(y) > 0;
        }
        EXPECT_TRUE(any) << "no green in rows " << band << "..";
    }
}

INSTANTIATE_TEST_SUITE_P(Previews, PictureResource, testing::Values(res::IDB_NO_PREVIEW, res::IDB_TITLE));

TEST(PictureResources, TitleAndNoPreviewPicturesDiffer)
{
    const res::Resource* title = res::find_resource(res::IDB_TITLE, "BMP");
    const res::Resource* none = res::find_resource(res::IDB_NO_PREVIEW, "BMP");
    ASSERT_NE(title, nullptr);
    ASSERT_NE(none, nullptr);
    ASSERT_EQ(title->size, none->size);
    // The 54 header bytes are skipped because both pictures share size and format; only the pixels
    // are compared.
    EXPECT_NE(std::memcmp(title->data + 54, none->data + 54, title->size - 54), 0);
}

TEST(IconResource, HoldsOne32By32Image24Bit)
{
    const res::Resource* icon = res::find_resource(res::IDI_SKARVEL, "ICON");
    ASSERT_NE(icon, nullptr);
    // 22 bytes is the 6-byte directory plus one 16-byte image entry.
    ASSERT_GE(icon->size, 22u);
    EXPECT_EQ(u16(icon->data), 0);
    EXPECT_EQ(u16(icon->data + 2), 1); // icon, not cursor
    EXPECT_EQ(u16(icon->data + 4), 1); // one image
    const uint8_t* entry = icon->data + 6;
    // The entry's first two bytes are width and height; its bit count sits at offset 6.
    EXPECT_EQ(entry[0], 32);
    EXPECT_EQ(entry[1], 32);
    EXPECT_EQ(u16(entry + 6), 24);
    const uint32_t bytes = u32(entry + 8);
    const uint32_t offset = u32(entry + 12);
    // The image data must end exactly at the end of the resource.
    ASSERT_EQ(offset + bytes, icon->size);
    const uint8_t* dib = icon->data + offset;
    EXPECT_EQ(u32(dib), 40u);
    EXPECT_EQ(u32(dib + 4), 32u);
    EXPECT_EQ(u32(dib + 8), 64u); // image and mask
    EXPECT_EQ(u16(dib + 14), 24);
    // 24-bit image rows of 96 bytes plus a 1-bit mask of 4 bytes per row.
    EXPECT_EQ(bytes, 40u + 32 * 96 + 32 * 4);
}

struct Lookup {
    int id;
    const char* type;
    bool found;
};

void PrintTo(const Lookup& c, std::ostream* os)
{
    *os << c.id << " \"" << c.type << "\"";
}

std::string lookup_name(const testing::TestParamInfo<Lookup>& info)
{
    // An empty type is named "empty" so the generated test name still has a visible part for it.
    std::string name = std::to_string(info.param.id) + "_" + (*info.param.type ? info.param.type : "empty");
    return name + (info.param.found ? "_found" : "_missing");
}

class ResourceLookup : public testing::TestWithParam<Lookup> {};

TEST_P(ResourceLookup, MatchesIdentifierAndTypeIgnoringCase)
{
    const Lookup c = GetParam();
    const res::Resource* found = res::find_resource(c.id, c.type);
    EXPECT_EQ(found != nullptr, c.found);
    if (found != nullptr) {
        EXPECT_EQ(found->id, c.id);
        EXPECT_GT(found->size, 0u);
    }
}

// Type matching ignores case but not length: "BM" and the empty type miss, and a known identifier
// with the wrong type misses too.
INSTANTIATE_TEST_SUITE_P(Cases, ResourceLookup,
                         testing::Values(Lookup{110, "BMP", true}, Lookup{112, "bmp", true}, Lookup{102, "Icon", true},
                                         Lookup{111, "BMP", false}, Lookup{110, "ICON", false},
                                         Lookup{102, "BMP", false}, Lookup{101, "BMP", false}, Lookup{110, "BM", false},
                                         Lookup{110, "", false}),
                         lookup_name);

TEST(ResourceTable, IdentifiersAndTypesAreUnique)
{
    std::set<std::pair<int, std::string>> seen;
    for (const res::Resource& r : res::table()) {
        std::string type = r.type;
        for (char& c : type) {
            // Types are uppercased so that two entries differing only in case count as duplicates,
            // as the case-insensitive lookup would treat them.
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        EXPECT_TRUE(seen.insert({r.id, type}).second) << r.id << " " << r.type;
    }
    // Exactly three entries in the whole table.
    EXPECT_EQ(seen.size(), 3u);
}

} // namespace
