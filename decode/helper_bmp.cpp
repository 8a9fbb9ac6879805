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
        return helper_file::cannot_open(reply);
    }
    bmp_reader::Picture picture;
    const bmp_reader::Error error = bmp_reader::read(bytes->data(), bytes->size(), picture);
    if (error != bmp_reader::Error::None) {
        return helper_file::reader_failed(reply, static_cast<uint32_t>(error));
    }
    bytes.reset();
    if (!helper_file::bind_rgba(picture.rgba, picture.width, picture.height, picture.alpha, request.origin_set,
                                request.origin_mode)) {
        return helper_file::out_of_memory(reply);
    }
    return true;
}

} // namespace helper_bmp
