// Every input the fuzzing run ever found failing, read again by the reader
// its signature names: each must fail with its reason, and under the
// sanitizers without touching a byte outside the file.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/image/file_type.h"

namespace {

struct Finding {
    const char* name;
    const char* reason;
};

const Finding findings[] = {
#include "found/expected.inc"
};

std::string reason_for(const std::vector<uint8_t>& bytes)
{
    const image::FileType type = image::sniff_type(bytes).value_or(image::FileType::Tga);
    return image::read_picture(type, bytes).error;
}

TEST(FuzzFindings, EveryKeptInputFailsWithItsReason)
{
    size_t kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(FOUND_DIR)) {
        const std::string extension = entry.path().extension().string();
        kept += extension != ".md" && extension != ".inc";
    }
    // A file left out of the table would never be read.
    EXPECT_EQ(kept, std::size(findings));
    for (const Finding& finding : findings) {
        SCOPED_TRACE(finding.name);
        std::ifstream in(std::filesystem::path(FOUND_DIR) / finding.name, std::ios::binary);
        ASSERT_TRUE(in);
        // Exactly the file's bytes, so that the sanitizer sees where they end.
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(reason_for(bytes), finding.reason);
    }
}

} // namespace
