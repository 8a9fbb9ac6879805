// The dialogs' rules that need no desktop.

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "filter_reader.h"
#include "ui/preview_logic.h"

namespace {

using ui_test::filter_to_list;
using ui_test::FilterEntry;

// Picture size, side of the square, and where the picture is expected to land inside the square.
struct FitCase {
    int32_t width;
    int32_t height;
    int side;
    FitRect expected;
};

class FitIntoSquare : public testing::TestWithParam<FitCase> {};

TEST_P(FitIntoSquare, KeepsProportionsAndCentresTheShortSide)
{
    const FitCase& c = GetParam();
    const FitRect fit = fit_into_square(c.width, c.height, c.side);
    EXPECT_EQ(fit.x, c.expected.x);
    EXPECT_EQ(fit.y, c.expected.y);
    EXPECT_EQ(fit.width, c.expected.width);
    EXPECT_EQ(fit.height, c.expected.height);
}

// 640x480 scales to 256x192 with (256 - 192) / 2 = 32 above it; 100x300 gives width 85 and x
// offset (256 - 85) / 2 = 85; 16x16 is enlarged to fill the square; 1000x1 collapses to height 0
// centred at 128; the HIMETRIC case has the same ratio as 640x480 and lands the same.
INSTANTIATE_TEST_SUITE_P(
    Examples, FitIntoSquare,
    testing::Values(FitCase{640, 480, 256, {0, 32, 256, 192}}, FitCase{100, 300, 256, {85, 0, 85, 256}},
                    FitCase{256, 256, 256, {0, 0, 256, 256}}, FitCase{16, 16, 256, {0, 0, 256, 256}},
                    // 256 * 0.3333 truncates to 85 and the offsets halve with truncation.
                    FitCase{300, 100, 256, {0, 85, 256, 85}}, FitCase{1000, 1, 256, {0, 128, 256, 0}},
                    FitCase{1, 1000, 256, {128, 0, 0, 256}},
                    // The ratio in HIMETRIC units, as the pane asks the picture for them.
                    FitCase{16933, 12700, 256, {0, 32, 256, 192}}));

// mul_div multiplies two ints and divides by a third, rounding to nearest with halves away from
// zero and keeping the product in 64 bits; a zero divisor returns -1.
TEST(MulDiv, RoundsToNearestWithA64BitIntermediate)
{
    // 6773 * 96 / 2540 = 255.98, which rounds to 256.
    EXPECT_EQ(mul_div(6773, 96, 2540), 256);     // 256 pixels in HIMETRIC and back
    EXPECT_EQ(mul_div(2540, 96, 2540), 96);      // one inch
    EXPECT_EQ(mul_div(1, 3, 2), 2);              // 1.5 rounds up
    EXPECT_EQ(mul_div(-1, 3, 2), -2);            // and away from zero below it
    EXPECT_EQ(mul_div(1, 1, 3), 0);              // 0.33 rounds down
    EXPECT_EQ(mul_div(1 << 30, 8, 16), 1 << 29); // the product overflows 32 bits
    EXPECT_EQ(mul_div(5, 5, 0), -1);
    // 16933 * 96 / 2540 = 639.99, which rounds to 640 pixels.
    EXPECT_EQ(himetric_to_pixels(16933), 640);
}

struct PathCase {
    const char* path;
    bool previewable;
};

class PreviewablePath : public testing::TestWithParam<PathCase> {};

TEST_P(PreviewablePath, OnlyADotAndThreeCharactersAtTheEnd)
{
    EXPECT_EQ(is_previewable_path(GetParam().path), GetParam().previewable) << GetParam().path;
}

// A path passes only when it has at least four characters and its fourth-to-last is a dot: "a.b"
// is too short, "/pics/x.tga/" ends in a slash, "/pics/photo.jpeg" has a dot one place too early,
// "maps.old" passes even though it names a folder, and null is refused.
INSTANTIATE_TEST_SUITE_P(Paths, PreviewablePath,
                         testing::Values(PathCase{"/pics/photo.jpg", true}, PathCase{"/pics/photo.jif", true},
                                         PathCase{"/pics/photo.jpeg", false}, PathCase{"/pics/maps.old", true},
                                         PathCase{"/pics/photo", false}, PathCase{".png", true}, PathCase{"png", false},
                                         PathCase{"", false}, PathCase{"a.b", false}, PathCase{"/pics/x.tga/", false},
                                         PathCase{nullptr, false}));

// One notification sequence and what each notification asks for.
struct SwallowCase {
    const char* name;
    // Notification codes in the order they are sent.
    std::vector<int> codes;
    // What each call must return, true meaning the selection is previewed.
    std::vector<bool> previews;
};

// Short aliases keep the sequence tables readable.
constexpr int SEL = platform::CDN_SELCHANGE;
constexpr int FOLDER = platform::CDN_FOLDERCHANGE;
constexpr int TYPE = platform::CDN_TYPECHANGE;

class Swallowing : public testing::TestWithParam<SwallowCase> {};

// Folder and type changes never preview themselves; they only set flags, and each set flag
// swallows one later selection change.
TEST_P(Swallowing, EachFolderAndTypeChangeSwallowsOneSelectionChange)
{
    SelectionFlags flags;
    // The area is marked ready, so only the swallow rule decides the result.
    flags.bPreviewReady = true;
    const SwallowCase& c = GetParam();
    ASSERT_EQ(c.codes.size(), c.previews.size());
    for (size_t i = 0; i < c.codes.size(); ++i) {
        // The last argument is false at every step, so preview stays on throughout.
        EXPECT_EQ(selection_change_wanted(flags, c.codes[i], false), c.previews[i]) << c.name << " step " << i;
    }
}

// In "other codes", unknown codes neither preview nor set a flag, so the following selection is
// shown.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Swallowing,
    testing::Values(SwallowCase{"plain", {SEL, SEL}, {true, true}},
                    SwallowCase{"folder", {FOLDER, SEL, SEL}, {false, false, true}},
                    SwallowCase{"type", {TYPE, SEL, SEL}, {false, false, true}},
                    SwallowCase{"both", {FOLDER, TYPE, SEL, SEL, SEL}, {false, false, false, false, true}},
                    SwallowCase{"type then folder", {TYPE, FOLDER, SEL, SEL, SEL}, {false, false, false, false, true}},
                    // A second folder change before any selection still swallows only one.
                    SwallowCase{"two folders", {FOLDER, FOLDER, SEL, SEL}, {false, false, false, true}},
                    SwallowCase{"other codes", {-601, 0, SEL}, {false, false, true}}),
    [](const testing::TestParamInfo<SwallowCase>& param_info) {
        std::string name = param_info.param.name;
        for (char& ch : name) {
            if (ch == ' ') {
                ch = '_';
            }
        }
        return name;
    });

// With both flags set, one selection clears the folder flag and leaves the type flag to swallow
// the next one.
TEST(Swallowing, FolderChangeIsSwallowedBeforeTypeChange)
{
    SelectionFlags flags{true, true, true};
    EXPECT_FALSE(selection_change_wanted(flags, SEL, false));
    EXPECT_FALSE(flags.bFolderChanged);
    EXPECT_TRUE(flags.bTypeChanged);
}

// With preview off every code returns false and neither flag is set, so the first selection after
// switching back on is previewed.
TEST(Swallowing, NothingIsNotedWhileThePreviewIsOff)
{
    SelectionFlags flags;
    flags.bPreviewReady = true;
    EXPECT_FALSE(selection_change_wanted(flags, FOLDER, true));
    EXPECT_FALSE(selection_change_wanted(flags, TYPE, true));
    EXPECT_FALSE(selection_change_wanted(flags, SEL, true));
    EXPECT_FALSE(flags.bFolderChanged);
    EXPECT_FALSE(flags.bTypeChanged);
    EXPECT_TRUE(selection_change_wanted(flags, SEL, false));
}

// A default SelectionFlags is not ready, and selections are refused until bPreviewReady is set.
TEST(Swallowing, NoPreviewBeforeTheAreaIsReady)
{
    SelectionFlags flags;
    EXPECT_FALSE(selection_change_wanted(flags, SEL, false));
    flags.bPreviewReady = true;
    EXPECT_TRUE(selection_change_wanted(flags, SEL, false));
}

// Reads the line's character array up to its terminator.
std::string text_of(const InfoLine& line)
{
    return line.szText.data();
}

TEST(InfoLines, FactsOfA24BitBmp)
{
    InfoLines lines;
    ImageFacts facts;
    facts.nWidth = 256;
    facts.nHeight = 256;
    facts.nBitsPerPixel = 24;
    facts.nColoursUsed = 3;
    // 196662 / 1024 = 192.05, shown as 192kb.
    facts.fWeight = 196662.0f / 1024.0f;
    compose_image_info(lines, facts);
    const char* expected[] = {"Size:        256x256", "Color Depth: 24bpp", "Colors Used: 3",
                              "Alpha Layer: absent",  "Weight:      192kb", ""};
    for (int i = 0; i < kInfoLineCount; ++i) {
        EXPECT_EQ(text_of(lines[i]), expected[i]) << "line " << i;
        EXPECT_EQ(lines[i].x, 6);
        EXPECT_EQ(lines[i].y, 5 + 20 * i);
    }
    // Every value starts in the same column.
    for (int i = 0; i < 5; ++i) {
        // Labels are padded so that each value starts at index 13; index 12 is a space for each of
        // the first five lines.
        EXPECT_EQ(text_of(lines[i]).find_first_not_of(' ', 12), 13u) << "line " << i;
    }
}

TEST(InfoLines, AlphaMipmapsAndWeightRounding)
{
    InfoLines lines;
    ImageFacts facts;
    facts.bAlpha = true;
    facts.nMipmaps = 9;
    // 500 bytes is 0.49kb and prints as 0kb, while exactly 1024 bytes prints as 1kb.
    facts.fWeight = 500.0f / 1024.0f;
    compose_image_info(lines, facts);
    EXPECT_EQ(text_of(lines[3]), "Alpha Layer: present");
    EXPECT_EQ(text_of(lines[4]), "Weight:      0kb");
    // The mipmaps line fills the last slot only for a non-zero count; with zero the slot is empty
    // but still sits at x=6.
    EXPECT_EQ(text_of(lines[5]), "Mipmaps:     9");
    facts.fWeight = 1024.0f / 1024.0f;
    facts.nMipmaps = 0;
    compose_image_info(lines, facts);
    EXPECT_EQ(text_of(lines[4]), "Weight:      1kb");
    EXPECT_EQ(text_of(lines[5]), "");
    EXPECT_EQ(lines[5].x, 6);
}

// Default facts print zero for every number, while the weight is still shown.
TEST(InfoLines, UnreadableFileShowsZerosAndItsWeight)
{
    InfoLines lines;
    ImageFacts facts;
    facts.fWeight = 3.0f;
    compose_image_info(lines, facts);
    EXPECT_EQ(text_of(lines[0]), "Size:        0x0");
    EXPECT_EQ(text_of(lines[1]), "Color Depth: 0bpp");
    EXPECT_EQ(text_of(lines[2]), "Colors Used: 0");
    EXPECT_EQ(text_of(lines[4]), "Weight:      3kb");
}

// Both composers overwrite the earlier facts and put every line at x=5, one pixel left of the
// facts' x=6, on the same 20-pixel rows.
TEST(InfoLines, EmptyAndDisabledStandOnePixelLeftOfTheFacts)
{
    InfoLines lines;
    compose_image_info(lines, ImageFacts{});
    compose_preview_disabled(lines);
    EXPECT_EQ(text_of(lines[0]), "Preview disabled");
    for (int i = 0; i < kInfoLineCount; ++i) {
        if (i > 0) {
            EXPECT_EQ(text_of(lines[i]), "") << "line " << i;
        }
        EXPECT_EQ(lines[i].x, 5);
        EXPECT_EQ(lines[i].y, 5 + 20 * i);
    }
    compose_image_info(lines, ImageFacts{});
    compose_empty_lines(lines);
    for (int i = 0; i < kInfoLineCount; ++i) {
        EXPECT_EQ(text_of(lines[i]), "") << "line " << i;
        EXPECT_EQ(lines[i].x, 5);
        EXPECT_EQ(lines[i].y, 5 + 20 * i);
    }
}

// set_line refuses indexes outside 0 to 5 and text that would fill the whole capacity, leaving no
// room for the terminator; a refused call changes no line.
TEST(InfoLines, OutOfRangeIndexOrTooLongTextChangesNothing)
{
    InfoLines lines;
    compose_preview_disabled(lines);
    const InfoLines before = lines;
    EXPECT_EQ(set_line(lines, -1, 1, 1, "%s", "x"), SetLineResult::BadIndex);
    EXPECT_EQ(set_line(lines, 6, 1, 1, "%s", "x"), SetLineResult::BadIndex);
    const std::string long_text(kInfoLineCapacity, 'w');
    EXPECT_EQ(set_line(lines, 0, 1, 1, "%s", long_text.c_str()), SetLineResult::TooLong);
    for (int i = 0; i < kInfoLineCount; ++i) {
        EXPECT_EQ(text_of(lines[i]), text_of(before[i]));
        EXPECT_EQ(lines[i].x, before[i].x);
    }
    // kInfoLineCapacity - 1 characters is the longest text that fits, and x and y are stored as
    // given.
    const std::string longest(kInfoLineCapacity - 1, 'w');
    EXPECT_EQ(set_line(lines, 5, 7, 8, "%s", longest.c_str()), SetLineResult::Set);
    EXPECT_EQ(text_of(lines[5]), longest);
    EXPECT_EQ(lines[5].x, 7);
    EXPECT_EQ(lines[5].y, 8);
}

// Six filters, each a description and its patterns separated by '|', with a '|' also at the very
// end.
const std::string kFilterText = "Windows or OS/2 Bitmap (*.bmp)|*.bmp|DirectDraw Surface (*.dds)|*.dds|JPEG - JFIF "
                                "Compliant (*.jpg;*.jif;*.jpeg)|*.jpg;*.jif;*.jpeg|Portable Network Graphics "
                                "(*.png)|*.png|Photoshop (*.psd)|*.psd|Truevision Targa (*.tga)|*.tga|";

TEST(FilterList, SeparatorsBecomeZerosAndTheListEndsWithTwo)
{
    // 227 characters, the last of which is the separator '|'.
    ASSERT_EQ(kFilterText.size(), 227u);
    char buffer[kFilterCapacity];
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_TRUE(build_filter_list(kFilterText, buffer));
    // The trailing separator becomes the zero at index 226, and one more zero at 227 closes the
    // list.
    EXPECT_EQ(buffer[226], '\0');
    EXPECT_EQ(buffer[227], '\0');
    EXPECT_STREQ(buffer, "Windows or OS/2 Bitmap (*.bmp)");
    size_t zeros = 0;
    for (size_t i = 0; i < 227; ++i) {
        zeros += buffer[i] == '\0' ? 1 : 0;
    }
    // The text's 12 separators become 12 zeros, marking the ends of six description and pattern
    // pairs.
    EXPECT_EQ(zeros, 12u);

    const std::vector<FilterEntry> list = filter_to_list(buffer);
    ASSERT_EQ(list.size(), 6u);
    const char* descriptions[] = {
        "Windows or OS/2 Bitmap (*.bmp)",    "DirectDraw Surface (*.dds)", "JPEG - JFIF Compliant (*.jpg;*.jif;*.jpeg)",
        "Portable Network Graphics (*.png)", "Photoshop (*.psd)",          "Truevision Targa (*.tga)"};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(list[i].description, descriptions[i]);
    }
    EXPECT_EQ(list[2].patterns, (std::vector<std::string>{"*.jpg", "*.jif", "*.jpeg"}));
    EXPECT_EQ(list[5].patterns, (std::vector<std::string>{"*.tga"}));
}

// Whatever the text's last character is becomes the separator, here '#', so '|' has no special
// meaning in this text.
TEST(FilterList, TheLastCharacterIsTheSeparator)
{
    char buffer[kFilterCapacity];
    ASSERT_TRUE(build_filter_list("Pictures#*.png;*.bmp#All#*#", buffer));
    const std::vector<FilterEntry> list = filter_to_list(buffer);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].description, "Pictures");
    EXPECT_EQ(list[0].patterns, (std::vector<std::string>{"*.png", "*.bmp"}));
    EXPECT_EQ(list[1].patterns, (std::vector<std::string>{"*"}));
}

// Empty text gives a buffer that starts with a zero and so reads as an empty list.
TEST(FilterList, EmptyTextStaysEmptyAndTooLongTextIsRefused)
{
    char buffer[kFilterCapacity];
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_TRUE(build_filter_list("", buffer));
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_TRUE(filter_to_list(buffer).empty());

    // kFilterCapacity - 1 characters fit, leaving room for the extra closing zero; one character
    // more is refused, and the buffer is left starting with a zero.
    const std::string fits(kFilterCapacity - 1, '|');
    EXPECT_TRUE(build_filter_list(fits, buffer));
    const std::string too_long = std::string(kFilterCapacity - 1, 'a') + "|";
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_FALSE(build_filter_list(too_long, buffer));
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_TRUE(filter_to_list(buffer).empty());
}

} // namespace
