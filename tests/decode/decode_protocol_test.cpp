#include <IL/il.h>
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "decode/decode_protocol.h"

namespace {

decode::ReplyHeader decoded(uint32_t width, uint32_t height, uint32_t bpp, uint32_t type, uint64_t data_bytes)
{
    decode::ReplyHeader header{};
    std::memcpy(header.magic, decode::kReplyMagic, sizeof header.magic);
    header.version = decode::kProtocolVersion;
    header.status = static_cast<uint32_t>(decode::ReplyStatus::Decoded);
    header.width = width;
    header.height = height;
    header.depth = 1;
    header.bpp = bpp;
    header.format = IL_RGBA;
    header.type = type;
    header.data_bytes = data_bytes;
    return header;
}

TEST(DecodeRequest, RoundTripsThroughArguments)
{
    decode::Request request;
    request.il_type = IL_TGA;
    request.origin_set = true;
    request.origin_mode = IL_ORIGIN_UPPER_LEFT;
    request.memory_bytes = uint64_t{5} << 32;
    request.cpu_seconds = 22;
    request.path = "/a folder/with spaces/b.tga";
    std::optional<decode::Request> back = decode::request_from_arguments(decode::request_to_arguments(request));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->il_type, request.il_type);
    EXPECT_EQ(back->origin_set, request.origin_set);
    EXPECT_EQ(back->origin_mode, request.origin_mode);
    EXPECT_EQ(back->memory_bytes, request.memory_bytes);
    EXPECT_EQ(back->cpu_seconds, request.cpu_seconds);
    EXPECT_EQ(back->path, request.path);
}

TEST(DecodeRequest, RejectsMalformedArguments)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"1069", "1", "1538", "100", "5"},                  // no path
        {"1069", "1", "1538", "100", "5", ""},              // empty path
        {"x", "1", "1538", "100", "5", "a.tga"},            // type not a number
        {"1069", "yes", "1538", "100", "5", "a.tga"},       // flag not 0/1
        {"1069", "1", "1538", "-100", "5", "a.tga"},        // negative limit
        {"1069", "1", "1538", "100x", "5", "a.tga"},        // trailing junk
        {"1069", "1", "1538", "100", "5", "a.tga", "more"}, // one too many
    };
    for (const auto& arguments : cases)
        EXPECT_FALSE(decode::request_from_arguments(arguments).has_value()) << ::testing::PrintToString(arguments);
}

TEST(DecodeReply, PixelBytesCountEveryFactorAndCatchOverflow)
{
    EXPECT_EQ(decode::pixel_bytes(decoded(3, 5, 4, IL_UNSIGNED_BYTE, 0)), 60u);
    EXPECT_EQ(decode::pixel_bytes(decoded(3, 5, 3, IL_UNSIGNED_SHORT, 0)), 90u);
    decode::ReplyHeader deep = decoded(2, 2, 1, IL_FLOAT, 0);
    deep.depth = 7;
    EXPECT_EQ(decode::pixel_bytes(deep), 2u * 2u * 7u * 4u);
    const uint32_t most = std::numeric_limits<uint32_t>::max();
    decode::ReplyHeader huge = decoded(most, most, 4, IL_DOUBLE, 0);
    huge.depth = most;
    EXPECT_FALSE(decode::pixel_bytes(huge).has_value());
    EXPECT_FALSE(decode::pixel_bytes(decoded(1, 1, 1, 0x1234, 0)).has_value());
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
    decode::ReplyHeader bad_magic = decoded(2, 2, 4, IL_UNSIGNED_BYTE, 16);
    bad_magic.magic[0] = 'X';
    decode::ReplyHeader old_version = decoded(2, 2, 4, IL_UNSIGNED_BYTE, 16);
    old_version.version = decode::kProtocolVersion + 1;
    decode::ReplyHeader big_palette = decoded(2, 2, 1, IL_UNSIGNED_BYTE, 4);
    big_palette.palette_bytes = decode::kMaxPaletteBytes + 1;
    decode::ReplyHeader failed{};
    std::memcpy(failed.magic, decode::kReplyMagic, sizeof failed.magic);
    failed.version = decode::kProtocolVersion;
    failed.status = static_cast<uint32_t>(decode::ReplyStatus::LoadFailed);
    failed.data_bytes = most; // ignored: nothing follows a failure
    const Case cases[] = {
        {"fits", decoded(2, 2, 4, IL_UNSIGNED_BYTE, 16), ""},
        {"exactly the limit", decoded(1 << 14, 1 << 14, 4, IL_UNSIGNED_BYTE, limit), ""},
        {"one row over the limit", decoded(1 << 14, (1 << 14) + 1, 4, IL_UNSIGNED_BYTE, limit + (1 << 16)),
         "too large"},
        {"product wraps 32 bits", decoded(65536, 65536, 4, IL_UNSIGNED_BYTE, 0), "too large"},
        {"product wraps 64 bits", decoded(most, most, 4, IL_DOUBLE, 0), "too large"},
        {"size disagrees", decoded(2, 2, 4, IL_UNSIGNED_BYTE, 15), "sent a corrupt reply"},
        {"zero width", decoded(0, 2, 4, IL_UNSIGNED_BYTE, 0), "sent a corrupt reply"},
        {"five channels", decoded(2, 2, 5, IL_UNSIGNED_BYTE, 20), "sent a corrupt reply"},
        {"unknown type", decoded(2, 2, 4, 0x1234, 16), "sent a corrupt reply"},
        {"bad magic", bad_magic, "sent a corrupt reply"},
        {"other version", old_version, "sent a corrupt reply"},
        {"palette too big", big_palette, "sent a corrupt reply"},
        {"failure carries no sizes", failed, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode::check_reply_header(c.header, limit), c.reason) << c.what;
}

TEST(DecodeReply, LibraryErrorsNameTheirCause)
{
    EXPECT_STREQ(decode::reason_for_library_error(IL_OUT_OF_MEMORY), "too large");
    EXPECT_STREQ(decode::reason_for_library_error(IL_COULD_NOT_OPEN_FILE), "could not be opened");
    EXPECT_STREQ(decode::reason_for_library_error(IL_INVALID_EXTENSION), "not a supported format");
    EXPECT_STREQ(decode::reason_for_library_error(IL_INVALID_FILE_HEADER), "not a valid image");
    EXPECT_STREQ(decode::reason_for_library_error(IL_LIB_JPEG_ERROR), "not a valid image");
}

} // namespace
