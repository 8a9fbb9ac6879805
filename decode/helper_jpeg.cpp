#include "decode/helper_jpeg.h"

#include <IL/il.h>

#include "decode/helper_file.h"
#include "decode/jpeg_cmyk.h"

namespace helper_jpeg {

bool wanted(const decode::Request& request)
{
    const std::string extension = helper_file::lower_extension(request.path);
    const bool jpeg = request.il_type == IL_JPG ||
                      (request.il_type == IL_TYPE_UNKNOWN &&
                       (extension == "jpg" || extension == "jpeg" || extension == "jpe" || extension == "jif"));
    if (!jpeg)
        return false;
    const std::optional<std::vector<uint8_t>> bytes = helper_file::read_all(request.path);
    return bytes && jpeg_cmyk::is_cmyk(*bytes);
}

bool load(const decode::Request& request, decode::ReplyHeader& reply)
{
    reply.reader = static_cast<uint32_t>(decode::Reader::Jpeg);
    std::optional<std::vector<uint8_t>> bytes = helper_file::read_all(request.path);
    if (!bytes) {
        return helper_file::cannot_open(reply);
    }
    jpeg_cmyk::Picture picture;
    const jpeg_cmyk::Outcome outcome = jpeg_cmyk::read(*bytes, picture);
    if (outcome != jpeg_cmyk::Outcome::Decoded) {
        return helper_file::reader_failed(reply, static_cast<uint32_t>(outcome));
    }
    bytes.reset();
    // The binding takes RGBA; opaque pictures are packed back to RGB there.
    std::vector<uint8_t> rgba(size_t{picture.width} * picture.height * 4, 255);
    for (size_t i = 0; i < size_t{picture.width} * picture.height; ++i)
        for (int c = 0; c < 3; ++c)
            rgba[4 * i + c] = picture.rgb[3 * i + c];
    picture.rgb.clear();
    if (!helper_file::bind_rgba(rgba, picture.width, picture.height, false, request.origin_set, request.origin_mode)) {
        return helper_file::out_of_memory(reply);
    }
    return true;
}

} // namespace helper_jpeg
