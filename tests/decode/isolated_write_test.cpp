#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "decode/isolated_write.h"

namespace {

class IsolatedWriteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/skarvel-write-test-XXXXXX";
        fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        path = pattern;
    }
    void TearDown() override
    {
        close(fd);
        unlink(path.c_str());
    }
    std::string written() const
    {
        std::string bytes(64, '\0');
        const ssize_t got = pread(fd, bytes.data(), bytes.size(), 0);
        bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return bytes;
    }

    int fd = -1;
    std::string path;
};

TEST_F(IsolatedWriteTest, TheEncodersBytesReachTheFile)
{
    const IsolatedWrite outcome = write_isolated(
        [] {
            image::WriteResult result;
            result.bytes = {'b', 'y', 't', 'e', 's'};
            return result;
        },
        fd, 5000);
    EXPECT_TRUE(outcome.ok) << outcome.reason;
    EXPECT_EQ(written(), "bytes");
}

TEST_F(IsolatedWriteTest, EveryWayAnEncoderCanFailComesBackWithItsReasonAndNoBytes)
{
    const struct {
        const char* what;
        std::function<image::WriteResult()> encode;
        const char* reason;
    } cases[] = {
        {"refuses", [] { return image::write_failure("the picture is too wide for a TGA file"); },
         "the picture is too wide for a TGA file"},
        {"crashes",
         []() -> image::WriteResult {
             raise(SIGSEGV);
             return {};
         },
         "crashed"},
        {"exits", []() -> image::WriteResult { _exit(0); }, "crashed"},
        {"hangs",
         []() -> image::WriteResult {
             std::this_thread::sleep_for(std::chrono::seconds(30));
             return {};
         },
         "timed out"},
        {"runs out of memory", []() -> image::WriteResult { throw std::bad_alloc(); }, "too large"},
    };
    for (const auto& c : cases) {
        const IsolatedWrite outcome = write_isolated(c.encode, fd, 1000);
        EXPECT_FALSE(outcome.ok) << c.what;
        EXPECT_EQ(outcome.reason, c.reason) << c.what;
        EXPECT_EQ(written(), "") << c.what;
    }
}

TEST_F(IsolatedWriteTest, AFileThatCannotBeWrittenGivesItsError)
{
    const int read_only = open(path.c_str(), O_RDONLY);
    ASSERT_GE(read_only, 0);
    const IsolatedWrite outcome = write_isolated(
        [] {
            image::WriteResult result;
            result.bytes = {1, 2, 3};
            return result;
        },
        read_only, 5000);
    close(read_only);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error_number, EBADF);
}

} // namespace
