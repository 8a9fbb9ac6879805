#include "decode/helper_bmp.h"

#include <IL/il.h>

#include <fstream>

#include "decode/bmp_reader.h"
#include "decode/helper_file.h"

namespace helper_bmp {

bool wanted(const decode::Request& request)
{
    const bool bmp = request.il_type == IL_BMP ||
                     (request.il_type == IL_TYPE_UNKNOWN && helper_file::lower_extension(request.path) == "bmp");
    if (!bmp)
        return false;
    uint8_t start[18] = {};
    std::ifstream in(request.path, std::ios::binary);
    in.read(reinterpret_cast<char*>(start), sizeof start);
    return in.gcount() == sizeof start && bmp_reader::handles(start, sizeof start);
}

bool load(const decode::Request& request, decode::ReplyHeader& reply)
{
    reply.reader = static_cast<uint32_t>(decode::Reader::Bmp);
    std::optional<std::vector<uint8_t>> bytes = helper_file::read_all(request.path);
    if (!bytes) {
        reply.status = static_cast<uint32_t>(decode::ReplyStatus::LoadFailed);
        reply.il_error = IL_COULD_NOT_OPEN_FILE;
        return false;
    }
    bmp_reader::Picture picture;
    const bmp_reader::Error error = bmp_reader::read(bytes->data(), bytes->size(), picture);
    if (error != bmp_reader::Error::None) {
        reply.status = static_cast<uint32_t>(decode::ReplyStatus::ReaderFailed);
        reply.reader_error = static_cast<uint32_t>(error);
        return false;
    }
    bytes.reset();
    if (!helper_file::bind_rgba(picture.rgba, picture.width, picture.height, picture.alpha, request.origin_set,
                                request.origin_mode)) {
        reply.status = static_cast<uint32_t>(decode::ReplyStatus::LoadFailed);
        reply.il_error = IL_OUT_OF_MEMORY;
        return false;
    }
    return true;
}

} // namespace helper_bmp
