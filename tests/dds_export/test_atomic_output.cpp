/*
 * Tests of AtomicOutput, which opens a temporary file beside the target, lets the caller fill it
 * through fd() or by its path, and on commit puts it in place under the target's name; discard or
 * destruction without commit removes it instead. Each test checks the target's content, the
 * folder's listing and the object's state (fd(), active(), error()) after begin, commit or
 * discard. The refusals that depend on permissions run through as_unprivileged_user, which forks a
 * child that drops to an unprivileged user when the tests run as root. Every test gets its own
 * scratch folder, so listings show exactly what an AtomicOutput left behind.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <iterator>
#include <sys/wait.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "lib/base/atomic_output.h"
#include "export_support.h"

namespace {

class AtomicOutputTest : public ::testing::Test {
protected:
    static void write_all(int fd, const std::string& text)
    {
        // A single write() call must take the whole text; a short write fails the test instead of
        // being retried.
        ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    static std::string text_of(const std::string& path)
    {
        std::vector<uint8_t> bytes = read_bytes(path);
        return std::string(bytes.begin(), bytes.end());
    }
    static unsigned mode_of(const std::string& path)
    {
        struct stat info {};
        EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
        // Masks off the file type bits and keeps only permissions plus setuid, setgid and sticky,
        // so a regular file's 0100644 compares as 0644.
        return static_cast<unsigned>(info.st_mode) & 07777u;
    }
    void write_text(const std::string& path, const std::string& text)
    {
        write_bytes(path, std::vector<uint8_t>(text.begin(), text.end()));
    }

    ScratchFolder scratch;
};

TEST_F(AtomicOutputTest, CommitReplacesALongerFileWhole)
{
    std::string target = scratch.file("out.dds");
    // The earlier content (5000 bytes) is longer than the new "new", so any leftover tail would
    // show if the target were overwritten in place rather than replaced.
    write_text(target, std::string(5000, 'x'));
    AtomicOutput out;
    ASSERT_TRUE(out.begin(target.c_str()));
    write_all(out.fd(), "new");
    EXPECT_EQ(text_of(target), std::string(5000, 'x')) << "the target changed before the commit";
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(text_of(target), "new");
    // Only the target remains, so the temporary file was renamed rather than copied and left
    // behind.
    EXPECT_EQ(scratch.listing(), std::vector<std::string>{"out.dds"});
    EXPECT_EQ(out.fd(), -1);
}

TEST_F(AtomicOutputTest, DiscardLeavesTheEarlierFileAndNoTrace)
{
    std::string target = scratch.file("keep.png");
    write_text(target, "earlier content");
    {
        AtomicOutput out;
        ASSERT_TRUE(out.begin(target.c_str()));
        write_all(out.fd(), "half");
        out.discard();
        // After discard the object is inactive; leaving the block then runs the destructor on an
        // already discarded output.
        EXPECT_FALSE(out.active());
    }
    EXPECT_EQ(text_of(target), "earlier content");
    EXPECT_EQ(scratch.listing(), std::vector<std::string>{"keep.png"});
}

TEST_F(AtomicOutputTest, DestructionWithoutCommitDiscards)
{
    std::string target = scratch.file("new.tga");
    {
        AtomicOutput out;
        ASSERT_TRUE(out.begin(target.c_str()));
        write_all(out.fd(), "abandoned");
    }
    // The destructor removed the temporary file, and the target never came to exist.
    EXPECT_TRUE(scratch.listing().empty());
}

TEST_F(AtomicOutputTest, TemporaryFileSitsBesideTheTargetWithItsExtension)
{
    std::string target = scratch.file("picture.jpg");
    AtomicOutput out;
    ASSERT_TRUE(out.begin(target.c_str()));
    fs::path temp = out.temp_path();
    EXPECT_EQ(temp.parent_path(), scratch.path());
    EXPECT_EQ(temp.extension(), ".jpg");
    // The temporary name differs from the target's yet keeps its folder and extension.
    EXPECT_NE(temp.filename(), "picture.jpg");
    EXPECT_TRUE(fs::exists(temp));
    EXPECT_FALSE(fs::exists(target)) << "nothing appears under the target's name before the commit";
    // Another writer can fill the temporary file by its path, not only through fd().
    write_text(out.temp_path(), "by path");
    // 7 is the length of "by path"; temp_size() reads the file's size, not what went through fd().
    EXPECT_EQ(out.temp_size(), 7);
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(text_of(target), "by path");
}

TEST_F(AtomicOutputTest, MissingFolderFailsAndCreatesNothing)
{
    std::string target = scratch.file("missing/out.dds");
    AtomicOutput out;
    EXPECT_FALSE(out.begin(target.c_str()));
    // A failed begin records errno, leaves fd() at -1, and a later commit on it returns false.
    EXPECT_EQ(out.error(), ENOENT);
    EXPECT_EQ(out.fd(), -1);
    EXPECT_FALSE(out.commit());
    EXPECT_TRUE(scratch.listing().empty());
}

TEST_F(AtomicOutputTest, FolderAsTargetFails)
{
    // A folder holds the target's name, so begin must report EISDIR and leave the folder as it
    // was.
    fs::create_directory(scratch.path() / "sub.dds");
    AtomicOutput out;
    EXPECT_FALSE(out.begin(scratch.file("sub.dds").c_str()));
    EXPECT_EQ(out.error(), EISDIR);
    EXPECT_EQ(scratch.listing(), std::vector<std::string>{"sub.dds"});
}

TEST_F(AtomicOutputTest, EmptyPathFails)
{
    AtomicOutput out;
    EXPECT_FALSE(out.begin(""));
    // Both an empty path and a null pointer are refused.
    EXPECT_FALSE(out.begin(nullptr));
}

// Root writes to read-only files and folders, so the refusal is checked in a
// child process that runs as an unprivileged user when the tests run as root.
// The check's result: 0 when it held.
int as_unprivileged_user(const fs::path& folder, const std::function<int()>& check)
{
    // Without root the permission bits already bind this process, so the check runs here.
    if (geteuid() != 0)
        return check();
    // Opens the fixture folder to every user so the child, once unprivileged, can still reach the
    // files in it.
    fs::permissions(folder, fs::perms::all); // let the other user reach the fixture
    pid_t child = fork();
    if (child == 0) {
        const uid_t nobody = 65534;
        // The group is dropped before the user, because after setuid the process may no longer
        // change its group; exit code 90 sets a failed drop apart from the check's own results.
        if (setgid(nobody) != 0 || setuid(nobody) != 0)
            _exit(90);
        _exit(check());
    }
    int status = 0;
    // A failed fork, a failed wait or a child killed by a signal all give -1, which the callers'
    // comparison with 0 reports as a failure.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// 0 when begin() refuses the target with EACCES and leaves no file behind.
int refused_with_eacces(const std::string& target, size_t files_before, const fs::path& folder)
{
    AtomicOutput out;
    if (out.begin(target.c_str()))
        return 1;
    if (out.error() != EACCES)
        return 2;
    // Counts the folder's entries to catch a temporary file left behind; the return codes 1, 2 and
    // 3 tell which condition failed.
    auto files = static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    return files == files_before ? 0 : 3;
}

TEST_F(AtomicOutputTest, ReadOnlyTargetIsNotReplaced)
{
    std::string target = scratch.file("locked.dds");
    write_text(target, "locked");
    // Mode 0444 makes the target read-only while its folder stays writable, so the test requires
    // begin itself to refuse with EACCES rather than replace the file.
    ASSERT_EQ(chmod(target.c_str(), 0444), 0);
    EXPECT_EQ(as_unprivileged_user(scratch.path(), [&] { return refused_with_eacces(target, 1, scratch.path()); }), 0);
    EXPECT_EQ(text_of(target), "locked");
    EXPECT_EQ(scratch.listing(), std::vector<std::string>{"locked.dds"});
}

TEST_F(AtomicOutputTest, ReadOnlyFolderTakesNoNewFile)
{
    fs::path folder = scratch.path() / "shut";
    fs::create_directory(folder);
    // Read and search but no write for everyone, so no file can be created inside.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    std::string target = (folder / "new.dds").string();
    EXPECT_EQ(as_unprivileged_user(scratch.path(), [&] { return refused_with_eacces(target, 0, folder); }), 0);
    // Write permission comes back before the emptiness check, so ScratchFolder can remove the
    // folder afterwards.
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(AtomicOutputTest, NewFileGetsTheUsualModeAndReplacedFileKeepsItsMode)
{
    // With umask 022 a new file is expected as 0644 (0666 without 022); the previous mask is put
    // back at the end.
    mode_t previous = umask(022);
    std::string fresh = scratch.file("fresh.dds");
    AtomicOutput first;
    ASSERT_TRUE(first.begin(fresh.c_str()));
    ASSERT_TRUE(first.commit());
    EXPECT_EQ(mode_of(fresh), 0644u);

    std::string kept = scratch.file("kept.dds");
    write_text(kept, "old");
    // The replaced file's mode 0640 must carry over to the new content.
    ASSERT_EQ(chmod(kept.c_str(), 0640), 0);
    AtomicOutput second;
    ASSERT_TRUE(second.begin(kept.c_str()));
    ASSERT_TRUE(second.commit());
    EXPECT_EQ(mode_of(kept), 0640u);
    umask(previous);
}

TEST_F(AtomicOutputTest, SymbolicLinkKeepsPointingAtTheNewContent)
{
    fs::create_directory(scratch.path() / "real");
    std::string real = scratch.file("real/data.dds");
    write_text(real, "old");
    std::string link = scratch.file("link.dds");
    // The link holds an absolute path; committing through it must update the real file and leave
    // the link a link.
    fs::create_symlink(real, link);
    AtomicOutput out;
    ASSERT_TRUE(out.begin(link.c_str()));
    write_all(out.fd(), "new");
    ASSERT_TRUE(out.commit());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(text_of(real), "new");
    EXPECT_EQ(text_of(link), "new");
}

TEST_F(AtomicOutputTest, LongTargetNameStillGetsATemporaryFile)
{
    // The name is 254 characters long; begin must still find a temporary name the file system
    // accepts beside it.
    std::string name = std::string(250, 'n') + ".dds"; // at the file system's name limit
    std::string target = scratch.file(name);
    AtomicOutput out;
    ASSERT_TRUE(out.begin(target.c_str())) << "errno " << out.error();
    write_all(out.fd(), "long");
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(text_of(target), "long");
}

TEST_F(AtomicOutputTest, BeginAgainDiscardsThePreviousTemporaryFile)
{
    AtomicOutput out;
    ASSERT_TRUE(out.begin(scratch.file("a.dds").c_str()));
    std::string first_temp = out.temp_path();
    // A second begin on the same object drops the first temporary file, so after commit only b.dds
    // exists and a.dds was never created.
    ASSERT_TRUE(out.begin(scratch.file("b.dds").c_str()));
    EXPECT_FALSE(fs::exists(first_temp));
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(scratch.listing(), std::vector<std::string>{"b.dds"});
}

} // namespace

namespace {

TEST_F(AtomicOutputTest, FailedRenameIsReportedAndRemovesTheTemporaryFile)
{
    std::string target = scratch.file("late.dds");
    AtomicOutput out;
    ASSERT_TRUE(out.begin(target.c_str()));
    write_all(out.fd(), "content");
    // Something takes the name meanwhile: a folder that a file cannot replace.
    fs::create_directory(target);
    // A file inside makes the folder non-empty, so a file cannot be renamed over it.
    write_text(target + "/inside", "x");
    EXPECT_FALSE(out.commit());
    // commit reports the failure with a nonzero error, ends inactive, removes its temporary file
    // and leaves the folder untouched.
    EXPECT_NE(out.error(), 0);
    EXPECT_FALSE(out.active());
    EXPECT_EQ(scratch.listing(), std::vector<std::string>{"late.dds"});
    EXPECT_TRUE(fs::is_directory(target));
}

} // namespace
