// What the GTK backend computes without a display.
#include "platform/gtk/dialog_logic.h"

#include <gtest/gtest.h>

#include <fnmatch.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace gtk_backend;

// Pairs of description and pattern are separated by NULs, and the literal's own closing NUL after
// the final "\0" puts two in a row, which ends the list; one pattern field may hold several globs
// split by ';'.
const char kFilterList[] = "Windows or OS/2 Bitmap (*.bmp)\0*.bmp\0DirectDraw Surface (*.dds)\0*.dds\0"
                           "JPEG - JFIF Compliant (*.jpg;*.jif;*.jpeg)\0*.jpg;*.jif;*.jpeg\0"
                           "Portable Network Graphics (*.png)\0*.png\0Photoshop (*.psd)\0*.psd\0"
                           "Truevision Targa (*.tga)\0*.tga\0";

// Index 2 checks that one field splits at ';' into three globs in their order, while indexes 0, 3
// and 5 check that each pair keeps its place among all six.
TEST(FilterList, SixPairsInOrderWithTheirPatterns)
{
    const std::vector<FilterEntry> entries = parse_filter_list(kFilterList);
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[0].description, "Windows or OS/2 Bitmap (*.bmp)");
    EXPECT_EQ(entries[0].patterns, std::vector<std::string>{"*.bmp"});
    EXPECT_EQ(entries[2].patterns, (std::vector<std::string>{"*.jpg", "*.jif", "*.jpeg"}));
    EXPECT_EQ(entries[3].description, "Portable Network Graphics (*.png)");
    EXPECT_EQ(entries[5].patterns, std::vector<std::string>{"*.tga"});
}

TEST(FilterList, NullAndEmptyListsGiveNothing)
{
    EXPECT_TRUE(parse_filter_list(nullptr).empty());
    // The literal "\0" holds two NULs, so the list opens with an empty description, and that
    // counts as the end of the list rather than as an entry.
    EXPECT_TRUE(parse_filter_list("\0").empty());
}

struct PatternCase {
    const char* pattern;
    const char* name;
    bool matches;
};

// Each case turns a pattern into a glob and runs it through fnmatch with no flags, so any folding
// of letter case has to come from the glob itself.
class CaselessPattern : public testing::TestWithParam<PatternCase> {};

TEST_P(CaselessPattern, MatchesExtensionsInAnyLetterCase)
{
    const PatternCase c = GetParam();
    const std::string glob = caseless_pattern(c.pattern);
    EXPECT_EQ(::fnmatch(glob.c_str(), c.name, 0) == 0, c.matches) << glob << " vs " << c.name;
}

// The false cases show the glob still anchors at both ends and keeps the dot: "*.jpg" does not
// take "x.jpeg", "*.bmp" does not take "a.bmp.png", and "*.tga" needs a dot before "tga".
INSTANTIATE_TEST_SUITE_P(Cases, CaselessPattern,
                         testing::Values(PatternCase{"*.bmp", "a.bmp", true}, PatternCase{"*.bmp", "A.BMP", true},
                                         PatternCase{"*.bmp", "a.BmP", true}, PatternCase{"*.jpeg", "x.JPEG", true},
                                         PatternCase{"*.jpg", "x.jpeg", false},
                                         PatternCase{"*.bmp", "a.bmp.png", false}, PatternCase{"*.tga", "tga", false},
                                         PatternCase{"*.dds", "1.dds", true}));

// Only letters become bracket pairs such as "[bB]"; '*', '.' and digits pass through unchanged,
// and an empty pattern stays empty.
TEST(CaselessPattern, KeepsWhatIsNotALetter)
{
    EXPECT_EQ(caseless_pattern("*.b2"), "*.[bB]2");
    EXPECT_EQ(caseless_pattern(""), "");
}

TEST(DialogAnswer, OnePathIsTheFullPathWithOffsets)
{
    // Offsets count characters from the start of the buffer: "/home/u/pics/" is 13 characters, so
    // the name starts at 13, and the extension starts after the dot, at 15.
    const DialogAnswer answer = compose_dialog_answer({"/home/u/pics/a.png"});
    EXPECT_EQ(answer.buffer, "/home/u/pics/a.png");
    EXPECT_EQ(answer.file_offset, 13);
    EXPECT_EQ(answer.file_extension, 15);
    EXPECT_EQ(answer.file_title, "a.png");
}

TEST(DialogAnswer, NameWithoutExtensionHasNoExtensionOffset)
{
    // The dot in the folder "data.d" is not taken as an extension; only the name after offset 8
    // counts, "README" has no dot, and so the extension offset is 0.
    const DialogAnswer answer = compose_dialog_answer({"/data.d/README"});
    EXPECT_EQ(answer.file_offset, 8);
    EXPECT_EQ(answer.file_extension, 0);
}

TEST(DialogAnswer, SeveralPathsAreTheFolderThenEachName)
{
    // With several paths the buffer holds the shared folder and then each name, each followed by a
    // NUL: 5+1, 5+1, 5+1 and 7+1 make 26 characters, and the file offset 6 points at the first
    // name.
    const DialogAnswer answer = compose_dialog_answer({"/pics/a.png", "/pics/b.png", "/pics/c d.png"});
    const std::string expected("/pics\0a.png\0b.png\0c d.png\0", 26);
    EXPECT_EQ(answer.buffer, expected);
    EXPECT_EQ(answer.file_offset, 6);
    EXPECT_EQ(answer.file_extension, 0);
}

TEST(DialogAnswer, FilesInTheRootFolderKeepTheRoot)
{
    // The root folder stays "/" rather than becoming empty, giving "/", a NUL, then the names: 2 +
    // 6 + 6 = 14 characters.
    const DialogAnswer answer = compose_dialog_answer({"/a.png", "/b.png"});
    EXPECT_EQ(answer.buffer, std::string("/\0a.png\0b.png\0", 14));
}

TEST(StoreAnswer, CopiesWithTheClosingEmptyText)
{
    char buffer[64];
    char title[16];
    // Filling with 'x' makes any character the store leaves unwritten stand out in the range
    // compared below.
    std::memset(buffer, 'x', sizeof buffer);
    platform::OpenFileName record;
    record.lpstrFile = buffer;
    record.nMaxFile = sizeof buffer;
    record.lpstrFileTitle = title;
    record.nMaxFileTitle = sizeof title;
    // error starts at 99, so the later check for 0 shows that a successful store writes it.
    uint32_t error = 99;
    ASSERT_TRUE(store_dialog_answer(compose_dialog_answer({"/p/a.png", "/p/b.png"}), record, error));
    EXPECT_EQ(error, 0u);
    // The 16 characters are the 15 of the composed answer plus one more NUL that closes the list;
    // nFileOffset 3 lies past "/p" and its NUL, and the title is the first name.
    EXPECT_EQ(std::string(buffer, 16), std::string("/p\0a.png\0b.png\0\0", 16));
    EXPECT_EQ(record.nFileOffset, 3);
    EXPECT_STREQ(title, "a.png");
}

struct CapacityCase {
    uint32_t capacity;
    bool fits;
};

class StoreCapacity : public testing::TestWithParam<CapacityCase> {};

TEST_P(StoreCapacity, TooSmallABufferIsRefusedWholeWithTheSizeNeeded)
{
    // "/p\0a.png\0b.png\0" and the closing zero: 16 characters.
    const CapacityCase c = GetParam();
    // Eight spare 'x' characters past nMaxFile let the loop below catch any write beyond the
    // stated capacity.
    std::vector<char> buffer(c.capacity + 8, 'x');
    platform::OpenFileName record;
    record.lpstrFile = buffer.data();
    record.nMaxFile = c.capacity;
    uint32_t error = 0;
    EXPECT_EQ(store_dialog_answer(compose_dialog_answer({"/p/a.png", "/p/b.png"}), record, error), c.fits);
    if (c.fits) {
        EXPECT_EQ(error, 0u);
        EXPECT_EQ(buffer[15], '\0');
    } else {
        EXPECT_EQ(error, platform::FNERR_BUFFERTOOSMALL);
        // A refused store puts the size it needs, 16, into the first two characters as a
        // little-endian number, low byte first; with a capacity of 1 there is no room for both, so
        // only the untouched tail is checked.
        if (c.capacity >= 2) {
            EXPECT_EQ(static_cast<unsigned char>(buffer[0]) | (static_cast<unsigned char>(buffer[1]) << 8), 16);
        }
        // Nothing past the first two characters was written.
        for (size_t i = 2; i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], 'x') << i;
        }
    }
}

// 16 is the exact need and fits, 17 has one character to spare, and 15, 2 and 1 are all refused.
INSTANTIATE_TEST_SUITE_P(Capacities, StoreCapacity,
                         testing::Values(CapacityCase{16, true}, CapacityCase{17, true}, CapacityCase{15, false},
                                         CapacityCase{2, false}, CapacityCase{1, false}));

TEST(StoreAnswer, ALongFileTitleIsLeftEmptyNotCut)
{
    char buffer[64];
    // The title buffer holds 3 characters and a NUL, too few for "long.png", so a successful store
    // leaves it as an empty string rather than a cut "lon".
    char title[4] = "abc";
    platform::OpenFileName record;
    record.lpstrFile = buffer;
    record.nMaxFile = sizeof buffer;
    record.lpstrFileTitle = title;
    record.nMaxFileTitle = sizeof title;
    uint32_t error = 0;
    ASSERT_TRUE(store_dialog_answer(compose_dialog_answer({"/p/long.png"}), record, error));
    EXPECT_STREQ(title, "");
}

TEST(RecordCheck, RefusesWhatCannotBeShown)
{
    char buffer[8];
    platform::OpenFileName good;
    // good passes with both hook and template enabled; each block below copies it and breaks one
    // field, so the error returned belongs to that field alone.
    good.lStructSize = 76;
    good.lpstrFile = buffer;
    good.nMaxFile = sizeof buffer;
    good.Flags = platform::OFN_ENABLEHOOK | platform::OFN_ENABLETEMPLATE;
    good.lpfnHook = [](platform::Window*, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; };
    good.hInstance = buffer;
    good.lpTemplateName = 103;
    EXPECT_EQ(check_dialog_record(good, true), 0u);

    platform::OpenFileName record = good;
    record.lStructSize = 88;
    EXPECT_EQ(check_dialog_record(record, true), platform::CDERR_STRUCTSIZE);
    record = good;
    record.lpfnHook = nullptr;
    EXPECT_EQ(check_dialog_record(record, true), platform::CDERR_NOHOOK);
    record = good;
    record.hInstance = nullptr;
    EXPECT_EQ(check_dialog_record(record, true), platform::CDERR_NOHINSTANCE);
    // With false as the second argument the template check is off, so a missing hInstance is then
    // accepted.
    EXPECT_EQ(check_dialog_record(record, false), 0u) << "Save As has no template";
    record = good;
    record.lpTemplateName = 104;
    EXPECT_EQ(check_dialog_record(record, true), platform::CDERR_FINDRESFAILURE);
    record = good;
    // A zero nMaxFile leaves no room for any answer, and the record is refused as an
    // initialisation error.
    record.nMaxFile = 0;
    EXPECT_EQ(check_dialog_record(record, true), platform::CDERR_INITIALIZATION);
}

TEST(MnemonicLabel, AmpersandMarksTheMnemonic)
{
    // '&' before a letter becomes GTK's '_' mnemonic marker, "&&" stands for a literal '&', and a
    // literal '_' is doubled so that GTK does not take it as a marker.
    EXPECT_EQ(mnemonic_label("Disable &Preview"), "Disable _Preview");
    EXPECT_EQ(mnemonic_label("&Browse PK3"), "_Browse PK3");
    EXPECT_EQ(mnemonic_label("R&&D"), "R&D");
    EXPECT_EQ(mnemonic_label("snake_case"), "snake__case");
}

TEST(FontFamilies, AFixedFaceFallsBackToMonospace)
{
    // Each word gets a capital letter; the fixed-width faces here get ", monospace" appended,
    // others get ", sans", and an empty face gives "sans" alone.
    EXPECT_EQ(font_family_list("lucida console"), "Lucida Console, monospace");
    EXPECT_EQ(font_family_list("Courier New"), "Courier New, monospace");
    EXPECT_EQ(font_family_list("tahoma"), "Tahoma, sans");
    EXPECT_EQ(font_family_list(""), "sans");
}

TEST(SoundEvents, SystemAliasesMapOntoTheSoundTheme)
{
    EXPECT_EQ(sound_event_for_alias("SystemExclamation"), "dialog-warning");
    EXPECT_EQ(sound_event_for_alias("SystemHand"), "dialog-error");
    // Alias lookup ignores letter case, and an unknown alias gives an empty name.
    EXPECT_EQ(sound_event_for_alias("systemhand"), "dialog-error");
    EXPECT_EQ(sound_event_for_alias("NoSuchSound"), "");
}

TEST(MulDiv, RoundsToNearestWithWideIntermediate)
{
    // 256 * 2540 = 650240, and 650240 / 96 = 6773.33, which rounds down to 6773; the reverse,
    // 255.99, rounds up to 256.
    EXPECT_EQ(mul_div(256, 2540, 96), 6773); // 6773.33
    EXPECT_EQ(mul_div(6773, 96, 2540), 256); // 255.99
    EXPECT_EQ(mul_div(3, 1, 2), 2);          // halves away from zero
    EXPECT_EQ(mul_div(-3, 1, 2), -2);
    // 100000 * 100000 is 10^10, more than 32 bits can hold, yet the quotient fits, so the product
    // has to be kept wider; dividing by zero gives -1.
    EXPECT_EQ(mul_div(100000, 100000, 1000), 10000000); // product beyond 32 bits
    EXPECT_EQ(mul_div(1, 1, 0), -1);
}

TEST(Himetric, PixelsAt96PerInchSurviveTheRoundTrip)
{
    for (int pixels : {1, 2, 85, 100, 255, 256, 300, 640, 1024, 4096}) {
        EXPECT_EQ(himetric_to_pixels(pixels_to_himetric(pixels)), pixels) << pixels;
    }
    // One inch at 96 pixels per inch is 2540 hundredths of a millimetre; the loop above checks
    // that rounding in both directions returns each listed size unchanged.
    EXPECT_EQ(pixels_to_himetric(96), 2540);
}

TEST(CommandLine, WordsWithBlanksAreQuoted)
{
    EXPECT_EQ(join_command_line({"/usr/bin/skarvel", "80"}), "/usr/bin/skarvel 80");
    // Only words that contain a blank get quotes, and an empty word becomes "" so that it still
    // counts as a word.
    EXPECT_EQ(join_command_line({"/opt/my tools/skarvel", "80"}), "\"/opt/my tools/skarvel\" 80");
    EXPECT_EQ(join_command_line({"skarvel"}), "skarvel");
    EXPECT_EQ(join_command_line({"skarvel", ""}), "skarvel \"\"");
}

TEST(MessageBoxWidth, WideEnoughForTheTitleAndTheText)
{
    // The width is at least the first argument plus 100 and at least the second argument, and it
    // stays above zero when both are zero.
    EXPECT_GE(message_box_width(200, 50), 200 + 100);
    EXPECT_GE(message_box_width(50, 400), 400);
    EXPECT_GT(message_box_width(0, 0), 0);
}

} // namespace
