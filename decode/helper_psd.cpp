#include "decode/helper_psd.h"

#include <IL/il.h>

#include <fstream>

#include "decode/psd_reader.h"
#include "decode/helper_file.h"

namespace helper_psd {

bool wanted(const decode::Request& request)
{
    const bool psd = request.il_type == IL_PSD ||
                     (request.il_type == IL_TYPE_UNKNOWN && helper_file::lower_extension(request.path) == "psd");
    if (!psd)
        return false;
    uint8_t start[26] = {};
    std::ifstream in(request.path, std::ios::binary);
    in.read(reinterpret_cast<char*>(start), sizeof start);
    return in.gcount() == sizeof start && psd_reader::handles(start, sizeof start);
}

bool load(const decode::Request& request, decode::ReplyHeader& reply)
{
    reply.reader = static_cast<uint32_t>(decode::Reader::Psd);
    std::optional<std::vector<uint8_t>> bytes = helper_file::read_all(request.path);
    if (!bytes) {
        return helper_file::cannot_open(reply);
    }
    psd_reader::Picture picture;
    const psd_reader::Error error = psd_reader::read(bytes->data(), bytes->size(), picture);
    if (error != psd_reader::Error::None) {
        return helper_file::reader_failed(reply, static_cast<uint32_t>(error));
    }
    bytes.reset();
    const auto bind = picture.bits == 16 ? helper_file::bind_rgba16 : helper_file::bind_rgba;
    if (!bind(picture.rgba, picture.width, picture.height, picture.alpha, request.origin_set, request.origin_mode)) {
        return helper_file::out_of_memory(reply);
    }
    return true;
}

} // namespace helper_psd
