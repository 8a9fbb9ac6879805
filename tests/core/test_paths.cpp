// Path helpers: the folder, name and extension rules in both separator
// styles, the folder test through the current directory, long paths, and
// the 32-bit file size rule.

#include "log/LogXML.h"
#include "lib/base/path_parts.h"
#include "core/paths.h"
#include "platform/dialog_result.h"
#include "core_fixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The test binary itself defines the global app_log, built with the Deferred tag.
LogXML app_log{LogXML::Deferred{}};

namespace {

using core_test::current_directory;
using core_test::ScratchDir;

struct PathCase {
    const char* input;
    PathStyle style;
    const char* expected;
};

// Lets gtest name a failing parameter by its text and style rather than by its bytes.
std::ostream& operator<<(std::ostream& out, const PathCase& c)
{
    return out << '"' << c.input << "\" (" << (c.style == PathStyle::Windows ? "Windows" : "Native") << ")";
}

// Every case runs inside an empty scratch folder so that no relative name
// happens to be an existing folder.
class PathsInScratch : public ::testing::Test {
protected:
    // Members are built in order and destroyed in reverse: the scratch folder exists before `keep`
    // saves the current directory, and the directory is restored before the folder is removed.
    ScratchDir scratch;
    core_test::KeepCurrentDirectory keep;
    void SetUp() override { ASSERT_EQ(::chdir(scratch.path().c_str()), 0); }
};

class GetFolderTextRule : public PathsInScratch, public ::testing::WithParamInterface<PathCase> {};

// Every case here either has no folder part or names one that does not exist in the empty scratch
// folder, so no call may change the current directory.
TEST_P(GetFolderTextRule, GivesFolderPartAndLeavesCurrentDirectory)
{
    const PathCase& c = GetParam();
    const std::string before = current_directory();
    EXPECT_STREQ(get_folder(c.input, c.style), c.expected);
    EXPECT_EQ(current_directory(), before);
}

// A trailing separator does not count: "C:\a\" gives "C:\" and "/no/such/dir/" gives "/no/such/".
// A leading quote is kept, as in "\"C:\Program Files\Skarv\" for a quoted command line.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetFolderTextRule,
    ::testing::Values(
        PathCase{"C:", PathStyle::Windows, "C:\\"}, PathCase{"D:\\work\\x.png", PathStyle::Windows, "D:\\work\\"},
        PathCase{"C:\\a\\b.txt", PathStyle::Windows, "C:\\a\\"}, PathCase{"C:\\a\\", PathStyle::Windows, "C:\\"},
        PathCase{"name", PathStyle::Windows, ""}, PathCase{"", PathStyle::Windows, ""},
        PathCase{"\"C:\\Program Files\\Skarv\\Skarv.exe\" 80", PathStyle::Windows, "\"C:\\Program Files\\Skarv\\"},
        // Forward slashes are not separators in the Windows style.
        PathCase{"C:/a/b.txt", PathStyle::Windows, ""},
        PathCase{"/no/such/dir/x.png", PathStyle::Native, "/no/such/dir/"},
        PathCase{"/no/such/dir/", PathStyle::Native, "/no/such/"}, PathCase{"x.png", PathStyle::Native, ""},
        PathCase{"", PathStyle::Native, ""},
        // No drives on Linux: C: is just a name, and backslashes are name bytes.
        PathCase{"C:", PathStyle::Native, ""}, PathCase{"C:\\a\\b.txt", PathStyle::Native, ""},
        PathCase{"\"/opt/skarv/skarv\" 80", PathStyle::Native, "\"/opt/skarv/"}));

// EXPECT_EQ on pointers: a drive root comes back as the very pointer passed in, not a copy in the
// shared buffer.
TEST_F(PathsInScratch, DriveRootIsReturnedItself)
{
    const char root[] = "C:\\";
    EXPECT_EQ(get_folder(root, PathStyle::Windows), root);
}

// "/" also comes back as the same pointer, and the current directory stays the scratch folder.
TEST_F(PathsInScratch, FileSystemRootIsReturnedItselfAndNotEntered)
{
    const char root[] = "/";
    EXPECT_EQ(get_folder(root), root);
    EXPECT_EQ(current_directory(), scratch.path());
}

// A path that is an existing folder gains "/" and becomes the current directory; `keep` puts the
// old one back afterwards.
TEST_F(PathsInScratch, ExistingFolderGainsSeparatorAndBecomesCurrent)
{
    const std::string folder = scratch.path() + "/work";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    EXPECT_EQ(std::string(get_folder(folder.c_str())), folder + "/");
    EXPECT_EQ(current_directory(), folder);
}

TEST_F(PathsInScratch, FileInExistingFolderLeavesCurrentDirectory)
{
    const std::string folder = scratch.path() + "/work";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string file = folder + "/x.png";
    scratch.write_file("work/x.png", "png");
    EXPECT_EQ(std::string(get_folder(file.c_str())), folder + "/");
    EXPECT_EQ(current_directory(), scratch.path());
}

// On Linux "D:\work" is one relative name, so the folder test enters it from the current
// directory.
TEST_F(PathsInScratch, WindowsStyleFolderTestUsesTheCurrentDirectoryToo)
{
    // A folder whose name is a Windows path stands in for D:\work.
    ASSERT_EQ(::mkdir("D:\\work", 0755), 0);
    EXPECT_STREQ(get_folder("D:\\work", PathStyle::Windows), "D:\\work\\");
    EXPECT_EQ(current_directory(), scratch.path() + "/D:\\work");
}

// The folder is grown from "/no-such-root" in 11-byte steps and cut to length - 6, and "/" plus
// "x.png" adds the 6 bytes back: for 4095 that is a 4089-byte folder. The missing root keeps the
// folder test from entering it.
TEST_F(PathsInScratch, LongestLinuxPathsComeBackWhole)
{
    // 4095 bytes, and far beyond: nothing is cut.
    for (const size_t length : {size_t{4095}, size_t{10000}}) {
        std::string path = "/no-such-root";
        while (path.size() < length - 6)
            path += "/abcdefghij";
        path.resize(length - 6);
        const std::string folder = path + "/";
        path = folder + "x.png";
        ASSERT_EQ(path.size(), length);
        EXPECT_EQ(std::string(get_folder(path.c_str())), folder) << length;
        EXPECT_EQ(std::string(get_file_name(path.c_str())), "x.png") << length;
        std::string long_name(length, 'n');
        // With the dot in the middle the extension is the rest: for 4095 the dot is at 2047 and
        // the extension is 2047 bytes.
        long_name[length / 2] = '.';
        EXPECT_EQ(std::string(get_extension(long_name.c_str())), long_name.substr(length / 2 + 1)) << length;
        EXPECT_EQ(std::string(get_file_name(long_name.c_str())), long_name) << length;
    }
}

class GetFileName : public ::testing::TestWithParam<PathCase> {};

// In the Windows style "/" is a name byte, so "/pics/a.jpg" comes back whole; a trailing separator
// gives "".
TEST_P(GetFileName, GivesPartAfterLastSeparator)
{
    const PathCase& c = GetParam();
    EXPECT_STREQ(get_file_name(c.input, c.style), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, GetFileName,
                         ::testing::Values(PathCase{"C:\\pics\\a.jpg", PathStyle::Windows, "a.jpg"},
                                           PathCase{"a.jpg", PathStyle::Windows, "a.jpg"},
                                           PathCase{"C:\\pics\\", PathStyle::Windows, ""},
                                           PathCase{"/pics/a.jpg", PathStyle::Windows, "/pics/a.jpg"},
                                           PathCase{"/pics/a.jpg", PathStyle::Native, "a.jpg"},
                                           PathCase{"a.jpg", PathStyle::Native, "a.jpg"},
                                           PathCase{"/pics/", PathStyle::Native, ""},
                                           PathCase{"C:\\pics\\a.jpg", PathStyle::Native, "C:\\pics\\a.jpg"},
                                           PathCase{"", PathStyle::Native, ""}));

struct ExtensionCase {
    const char* input;
    const char* expected; // nullptr: none
};

class GetExtension : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(GetExtension, GivesPartAfterLastDotOrNone)
{
    const ExtensionCase& c = GetParam();
    // Fills the shared buffer with old text first, so a case with no extension shows whether that
    // text was left behind.
    get_file_name("left-over");
    const char* result = get_extension(c.input);
    if (c.expected == nullptr) {
        EXPECT_EQ(result, nullptr);
        // The shared buffer is emptied even when there is no extension.
        EXPECT_STREQ(get_folder("x", PathStyle::Windows), "");
    } else {
        EXPECT_STREQ(result, c.expected);
    }
}

// The last dot of the whole text is used, even one in a folder: "C:\ver.2\file" gives "2\file". A
// trailing dot is passed over for an earlier one ("a.b." gives "b."), and with none left there is
// no extension ("abc.").
INSTANTIATE_TEST_SUITE_P(Cases, GetExtension,
                         ::testing::Values(ExtensionCase{"C:\\pics\\a.jpg", "jpg"}, ExtensionCase{"photo.tar.gz", "gz"},
                                           ExtensionCase{"C:\\ver.2\\file", "2\\file"},
                                           ExtensionCase{"/ver.2/file", "2/file"}, ExtensionCase{"a.b.", "b."},
                                           ExtensionCase{"abc.", nullptr}, ExtensionCase{".png", "png"},
                                           ExtensionCase{"README", nullptr}, ExtensionCase{"", nullptr},
                                           ExtensionCase{".", nullptr}));

class StripExtension : public ::testing::TestWithParam<PathCase> {};

// strip_extension cuts its argument in place and returns it, so each input is copied into writable
// memory first.
TEST_P(StripExtension, CutsInPlaceAtLastComponentsDot)
{
    const PathCase& c = GetParam();
    std::vector<char> text(c.input, c.input + std::strlen(c.input) + 1);
    EXPECT_EQ(strip_extension(text.data(), c.style), text.data());
    EXPECT_STREQ(text.data(), c.expected);
}

// A dot at the text's very start is kept (".png"), but a name that starts with a dot after a
// separator is cut away entirely ("C:\a\.b" gives "C:\a\"). "/ver.2/file" loses ".2/file" in the
// Windows style only.
INSTANTIATE_TEST_SUITE_P(Cases, StripExtension,
                         ::testing::Values(PathCase{"photo.final.jpg", PathStyle::Windows, "photo.final"},
                                           PathCase{"README", PathStyle::Windows, "README"},
                                           PathCase{"C:\\ver.2\\file", PathStyle::Windows, "C:\\ver.2\\file"},
                                           PathCase{".png", PathStyle::Windows, ".png"},
                                           PathCase{"C:\\a\\.b", PathStyle::Windows, "C:\\a\\"},
                                           PathCase{"", PathStyle::Windows, ""},
                                           PathCase{"/ver.2/file", PathStyle::Windows, "/ver"},
                                           PathCase{"/ver.2/file", PathStyle::Native, "/ver.2/file"},
                                           PathCase{"/pics/a.b.png", PathStyle::Native, "/pics/a.b"},
                                           PathCase{"/a/.b", PathStyle::Native, "/a/"},
                                           PathCase{"a.", PathStyle::Native, "a"},
                                           PathCase{"C:\\ver.2\\file", PathStyle::Native, "C:\\ver"}));

// Every helper writes into one buffer, so both results are the same pointer and hold only the
// later text.
TEST(PathsSharedBuffer, SecondResultOverwritesTheFirst)
{
    const char* first = get_file_name("/pics/a.jpg");
    const char* second = get_extension("b.png");
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "png");
}

TEST(PathsSharedBuffer, ResultMayBePassedBackIn)
{
    const char* name = get_file_name("/pics/archive.tar.gz");
    EXPECT_STREQ(get_extension(name), "gz");
    // The folder "/no/such/pics/" ends in a separator, so the name taken from it is empty.
    EXPECT_STREQ(get_file_name(get_folder("/no/such/pics/a.jpg")), "");
}

// After release the buffer is set up again on the next call.
TEST(PathsSharedBuffer, UsableAgainAfterRelease)
{
    get_file_name("/pics/a.jpg");
    release_path_buffer();
    EXPECT_STREQ(get_file_name("/pics/b.jpg"), "b.jpg");
    EXPECT_STREQ(get_extension("/pics/b.jpg"), "jpg");
}

class FileSize : public ::testing::Test {
protected:
    ScratchDir scratch;

    std::string sized_file(const char* name, off_t size)
    {
        const std::string path = scratch.path() + "/" + name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, size), 0); // sparse: no disk space taken
        ::close(fd);
        return path;
    }
};

TEST_F(FileSize, SmallFiles)
{
    // A missing file, an empty file and a folder all give 0.
    EXPECT_EQ(get_file_size((scratch.path() + "/missing.png").c_str()), 0u);
    EXPECT_EQ(get_file_size(scratch.write_file("empty.png", "").c_str()), 0u);
    EXPECT_EQ(get_file_size(scratch.write_file("a.png", std::string(1536, 'x')).c_str()), 1536u);
    EXPECT_EQ(get_file_size(scratch.path().c_str()), 0u) << "a folder has no file size";
}

// Sizes keep their low 32 bits, except that all 32 set gives 0: 0x100000005 gives 5, 0x100000000
// gives 0, and 0x1FFFFFFFF gives 0 like 0xFFFFFFFF.
TEST_F(FileSize, KeepsLow32BitsAndZeroWhenAllAreSet)
{
    struct Case {
        const char* name;
        off_t size;
        uint32_t expected;
    };
    const Case cases[] = {
        {"under-4g", 0xFFFFFFFELL, 0xFFFFFFFEu}, {"all-set", 0xFFFFFFFFLL, 0u},     {"4g", 0x100000000LL, 0u},
        {"4g-plus-5", 0x100000005LL, 5u},        {"8g-minus-1", 0x1FFFFFFFFLL, 0u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(get_file_size(sized_file(c.name, c.size).c_str()), c.expected) << c.name;
}

// ---------------------------------------------------------------- path parts

TEST(PathParts, NameDirectoryAndExtensionOfEveryShape)
{
    struct Case {
        const char* path;
        const char* name;
        const char* directory;
        size_t name_dot; // in the name
    };
    // The directory keeps its trailing separator. The dot's place is the last dot in the name, 5
    // in "c.tar.png", and a name starting with a dot, such as ".bashrc", has none.
    const Case cases[] = {
        {"a/b/c.png", "c.png", "a/b/", 1},
        {"/c.png", "c.png", "/", 1},
        {"c.tar.png", "c.tar.png", "", 5},
        {"a/.bashrc", ".bashrc", "a/", std::string_view::npos},
        {"a/b/", "", "a/b/", std::string_view::npos},
        {"noext", "noext", "", std::string_view::npos},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(file_name_part(c.path), c.name) << c.path;
        EXPECT_EQ(directory_part(c.path), c.directory) << c.path;
        EXPECT_EQ(name_extension_dot(file_name_part(c.path)), c.name_dot) << c.path;
    }
    EXPECT_EQ(file_name_part("c:\\x\\y.dds", PathStyle::Windows), "y.dds");
}

TEST(DialogSelection, ReadsBackWhatWasComposed)
{
    const std::vector<std::string> paths = {"/in/a.png", "/in/b c.png", "/in/d.png"};
    // The composed text is read back as the folder first, then each name; the extra zero closes
    // the list.
    std::string buffer = platform::compose_selection(paths);
    buffer += '\0'; // the closing empty text
    const platform::SelectionTexts read = platform::read_selection(buffer.data(), buffer.size());
    EXPECT_EQ(read.texts, (std::vector<std::string>{"/in", "a.png", "b c.png", "d.png"}));
    // `end` is where the text after the last one would start, here the closing empty text; for
    // "abc" it is 4, as if a zero stood at 3.
    EXPECT_EQ(read.end, buffer.size() - 1);
    EXPECT_EQ(platform::selection_folder("/a.png"), "/");
    EXPECT_EQ(platform::selection_folder("a.png"), "");

    // Without its zeros the text stops at the buffer's end, never past it.
    const std::string unterminated = "abc";
    const platform::SelectionTexts cut = platform::read_selection(unterminated.data(), unterminated.size());
    EXPECT_EQ(cut.texts, std::vector<std::string>{"abc"});
    EXPECT_EQ(cut.end, 4u);
}

} // namespace
