#include <gtest/gtest.h>

#include <limits>

#include "decode/decode_protocol.h"

namespace {

decode::ReplyHeader decoded(uint32_t width, uint32_t height, uint32_t channels, image::SampleType type,
                            uint64_t data_bytes)
{
    decode::ReplyHeader header = decode::make_reply(decode::ReplyStatus::Decoded);
    header.width = width;
    header.height = height;
    header.channels = channels;
    header.sample_type = static_cast<uint32_t>(type);
    header.data_bytes = data_bytes;
    return header;
}

TEST(DecodeRequest, RoundTripsThroughArguments)
{
    for (std::optional<image::FileType> type : {std::optional<image::FileType>{}, std::optional{image::FileType::Tga},
                                                std::optional{image::FileType::Jpeg}}) {
        decode::Request request;
        request.type = type;
        request.memory_bytes = uint64_t{5} << 32;
        request.cpu_seconds = 22;
        request.path = "/a folder/with spaces/b.tga";
        std::optional<decode::Request> back = decode::request_from_arguments(decode::request_to_arguments(request));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->type, request.type);
        EXPECT_EQ(back->memory_bytes, request.memory_bytes);
        EXPECT_EQ(back->cpu_seconds, request.cpu_seconds);
        EXPECT_EQ(back->path, request.path);
    }
}

TEST(DecodeRequest, RejectsMalformedArguments)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"tga", "100", "5"},                  // no path
        {"tga", "100", "5", ""},              // empty path
        {"gif", "100", "5", "a.tga"},         // no reader of that name
        {"tga", "-100", "5", "a.tga"},        // negative limit
        {"tga", "100x", "5", "a.tga"},        // trailing junk
        {"tga", "100", "5", "a.tga", "more"}, // one too many
    };
    for (const auto& arguments : cases)
        EXPECT_FALSE(decode::request_from_arguments(arguments).has_value()) << ::testing::PrintToString(arguments);
}

TEST(DecodeReply, SampleBytesCountEveryFactorAndCatchOverflow)
{
    EXPECT_EQ(decode::sample_bytes(decoded(3, 5, 4, image::SampleType::U8, 0)), 60u);
    EXPECT_EQ(decode::sample_bytes(decoded(3, 5, 3, image::SampleType::U16, 0)), 90u);
    EXPECT_EQ(decode::sample_bytes(decoded(2, 2, 1, image::SampleType::F32, 0)), 16u);
    const uint32_t most = std::numeric_limits<uint32_t>::max();
    EXPECT_FALSE(decode::sample_bytes(decoded(most, most, most, image::SampleType::F32, 0)).has_value());
    decode::ReplyHeader unknown = decoded(1, 1, 1, image::SampleType::U8, 0);
    unknown.sample_type = 9;
    EXPECT_FALSE(decode::sample_bytes(unknown).has_value());
}

TEST(DecodeReply, HeaderCheckedBeforeAnythingIsAllocated)
{
    const uint64_t limit = uint64_t{1} << 30;
    const uint32_t most = std::numeric_limits<uint32_t>::max();
    struct Case {
        const char* what;
        decode::ReplyHeader header;
        const char* reason;
    };
    decode::ReplyHeader bad_magic = decoded(2, 2, 4, image::SampleType::U8, 16);
    bad_magic.magic[0] = 'X';
    decode::ReplyHeader other_version = decoded(2, 2, 4, image::SampleType::U8, 16);
    other_version.version = decode::kProtocolVersion + 1;
    decode::ReplyHeader unknown_type = decoded(2, 2, 4, image::SampleType::U8, 16);
    unknown_type.sample_type = 7;
    decode::ReplyHeader odd_layout = decoded(2, 2, 4, image::SampleType::U8, 16);
    odd_layout.layout = 9;
    decode::ReplyHeader refused = decode::make_reply(decode::ReplyStatus::Refused);
    refused.reason_bytes = 30;
    refused.data_bytes = most; // ignored: no samples follow a refusal
    decode::ReplyHeader long_reason = refused;
    long_reason.reason_bytes = decode::kMaxReasonBytes + 1;
    const Case cases[] = {
        {"fits", decoded(2, 2, 4, image::SampleType::U8, 16), ""},
        {"exactly the limit", decoded(1 << 14, 1 << 14, 4, image::SampleType::U8, limit), ""},
        {"one row over the limit", decoded(1 << 14, (1 << 14) + 1, 4, image::SampleType::U8, limit + (1 << 16)),
         "too large"},
        {"beyond the readers' sides", decoded(65537, 1, 1, image::SampleType::U8, 65537), "too large"},
        {"product wraps 64 bits", decoded(most, most, 4, image::SampleType::F32, 0), "too large"},
        {"size disagrees", decoded(2, 2, 4, image::SampleType::U8, 15), "sent a corrupt reply"},
        {"zero width", decoded(0, 2, 4, image::SampleType::U8, 0), "sent a corrupt reply"},
        {"five channels", decoded(2, 2, 5, image::SampleType::U8, 20), "sent a corrupt reply"},
        {"unknown sample type", unknown_type, "sent a corrupt reply"},
        {"unknown layout", odd_layout, "sent a corrupt reply"},
        {"bad magic", bad_magic, "sent a corrupt reply"},
        {"other version", other_version, "sent a corrupt reply"},
        {"refusal carries no sizes", refused, ""},
        {"refusal with an endless reason", long_reason, "sent a corrupt reply"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode::check_reply_header(c.header, limit), c.reason) << c.what;
}

} // namespace
