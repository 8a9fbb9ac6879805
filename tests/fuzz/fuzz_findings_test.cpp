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

#include "dds/dds_reader.h"
#include "decode/bmp_reader.h"
#include "decode/psd_reader.h"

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
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "8BPS", 4) == 0) {
        psd_reader::Picture picture;
        return psd_reader::error_text(psd_reader::read(bytes.data(), bytes.size(), picture));
    }
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
        bmp_reader::Picture picture;
        return bmp_reader::error_text(bmp_reader::read(bytes.data(), bytes.size(), picture));
    }
    dds_reader::Picture picture;
    return dds_reader::error_text(dds_reader::read_picture(bytes.data(), bytes.size(), picture));
}

TEST(FuzzFindings, EveryKeptInputFailsWithItsReason)
{
    size_t kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(FOUND_DIR)) {
        const std::string extension = entry.path().extension().string();
        kept += extension == ".dds" || extension == ".bmp" || extension == ".psd";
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
