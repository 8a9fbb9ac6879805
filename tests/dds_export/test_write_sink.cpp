/*
 * Drives write_dds_bytes directly against descriptors that the tests open into the shared
 * nDdsFile. It checks the byte count returned on success, the -1 returned on failure, and the
 * bDdsWriteFailed flag that the call leaves behind. reset_dds_export runs before and after every
 * test, so one test's descriptor and flag never reach the next. A test that closes nDdsFile itself
 * sets it back to -1, so TearDown does not close that number a second time.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <numeric>
#include <unistd.h>
#include <vector>

#include "dds_export/export_dds.h"
#include "export_support.h"

namespace {

class WriteSink : public ::testing::Test {
protected:
    // Starts each test from a reset export state, so a descriptor or failure flag left by another
    // test cannot reach this one.
    void SetUp() override { reset_dds_export(); }
    void TearDown() override
    {
        if (nDdsFile >= 0)
            close(nDdsFile);
        reset_dds_export();
    }

    void open_sink(const std::string& path, int flags)
    {
        // O_CLOEXEC keeps the descriptor out of child processes. 0644 takes effect only when
        // O_CREAT creates the file.
        nDdsFile = open(path.c_str(), flags | O_CLOEXEC, 0644);
        // An ASSERT failing inside this void helper returns only from the helper, and the test
        // goes on.
        ASSERT_GE(nDdsFile, 0) << path;
    }

    ScratchFolder scratch;
};

TEST_F(WriteSink, WritesEveryByteInOrderAndReportsTheCount)
{
    std::string path = scratch.file("sink.bin");
    open_sink(path, O_WRONLY | O_CREAT | O_TRUNC);
    std::vector<uint8_t> first(4);
    // A count above 65535, so a count that does not fit in 16 bits shows up as a wrong return
    // value. The uint8_t iota wraps after 255.
    std::vector<uint8_t> second(70000);
    std::iota(first.begin(), first.end(), uint8_t{1});
    std::iota(second.begin(), second.end(), uint8_t{7});

    EXPECT_EQ(write_dds_bytes(static_cast<int>(first.size()), first.data()), 4);
    EXPECT_EQ(write_dds_bytes(static_cast<int>(second.size()), second.data()), 70000);
    // A zero count with null data is a successful write of nothing. Compare the null-bytes case
    // below, where the count is 8.
    EXPECT_EQ(write_dds_bytes(0, nullptr), 0);
    EXPECT_FALSE(bDdsWriteFailed);

    std::vector<uint8_t> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(read_bytes(path), expected);
}

TEST_F(WriteSink, FullDiskIsNoticed)
{
    // /dev/full answers every write as a full disk does.
    open_sink("/dev/full", O_WRONLY);
    std::vector<uint8_t> bytes(128, 0xAB);
    // /dev/full fails every write, so the call must return -1 and set the failure flag.
    EXPECT_EQ(write_dds_bytes(static_cast<int>(bytes.size()), bytes.data()), -1);
    EXPECT_TRUE(bDdsWriteFailed);
}

TEST_F(WriteSink, AfterAFailureNothingMoreIsWritten)
{
    std::string path = scratch.file("after.bin");
    open_sink(path, O_WRONLY | O_CREAT | O_TRUNC);
    // Setting the flag by hand must be enough to stop the write, so the file stays empty.
    bDdsWriteFailed = true; // an earlier piece of this file was lost
    std::vector<uint8_t> bytes(64, 0x11);
    EXPECT_EQ(write_dds_bytes(static_cast<int>(bytes.size()), bytes.data()), -1);
    EXPECT_TRUE(read_bytes(path).empty());
}

TEST_F(WriteSink, BadArgumentsAndMissingFileAreFailures)
{
    std::vector<uint8_t> bytes(8, 0);
    struct Case {
        const char* what;
        int count;
        const void* data;
        bool open_file;
    };
    for (const Case& c : {Case{"no file open", 8, bytes.data(), false}, Case{"negative count", -1, bytes.data(), true},
                          Case{"null bytes", 8, nullptr, true}}) {
        SCOPED_TRACE(c.what);
        // "no file open" relies on this reset to leave no open descriptor from an earlier case.
        reset_dds_export();
        std::string path = scratch.file("bad.bin");
        if (c.open_file)
            open_sink(path, O_WRONLY | O_CREAT | O_TRUNC);
        EXPECT_EQ(write_dds_bytes(c.count, c.data), -1);
        EXPECT_TRUE(bDdsWriteFailed);
        // Closed and set to -1 here, so that neither the next case nor TearDown closes it again.
        if (nDdsFile >= 0) {
            close(nDdsFile);
            nDdsFile = -1;
        }
    }
}

TEST_F(WriteSink, ClosedDescriptorIsAFailure)
{
    std::string path = scratch.file("closed.bin");
    open_sink(path, O_WRONLY | O_CREAT | O_TRUNC);
    close(nDdsFile); // the descriptor number now names no file
    std::vector<uint8_t> bytes(8, 0);
    EXPECT_EQ(write_dds_bytes(8, bytes.data()), -1);
    EXPECT_TRUE(bDdsWriteFailed);
    // TearDown must not close this number again, because it may now belong to another file.
    nDdsFile = -1;
}

} // namespace
