#include "decode/helper_dds.h"

#include <IL/il.h>

#include "dds/dds_reader.h"
#include "decode/helper_file.h"

namespace helper_dds {

namespace {

decode::SourceLayout layout_of(const dds_reader::Info& info)
{
    if (!info.first_of_many())
        return decode::SourceLayout::Single;
    switch (info.layout) {
    case dds_reader::Layout::CubeMap: return decode::SourceLayout::CubeMap;
    case dds_reader::Layout::Volume: return decode::SourceLayout::Volume;
    case dds_reader::Layout::Array:
    case dds_reader::Layout::Texture2D: return decode::SourceLayout::Array;
    }
    return decode::SourceLayout::Single;
}

} // namespace

bool wanted(const decode::Request& request)
{
    if (request.il_type == IL_DDS)
        return true;
    return request.il_type == IL_TYPE_UNKNOWN && helper_file::lower_extension(request.path) == "dds";
}

bool load(const decode::Request& request, decode::ReplyHeader& reply)
{
    reply.reader = static_cast<uint32_t>(decode::Reader::Dds);
    std::optional<std::vector<uint8_t>> bytes = helper_file::read_all(request.path);
    if (!bytes) {
        return helper_file::cannot_open(reply);
    }
    dds_reader::Picture picture;
    const dds_reader::Error error = dds_reader::read_picture(bytes->data(), bytes->size(), picture);
    if (error != dds_reader::Error::None) {
        return helper_file::reader_failed(reply, static_cast<uint32_t>(error));
    }
    bytes.reset();
    reply.layout = static_cast<uint32_t>(layout_of(picture.info));
    reply.srgb = picture.info.format.srgb ? 1 : 0;
    // Opaque pictures come as RGB, as DevIL's loads of them did.
    const bool keep_alpha = helper_file::alpha_used(picture.rgba);
    if (!helper_file::bind_rgba(picture.rgba, picture.info.width, picture.info.height, keep_alpha, request.origin_set,
                                request.origin_mode)) {
        return helper_file::out_of_memory(reply);
    }
    // DevIL counts the levels below the top one.
    reply.mipmaps = static_cast<uint32_t>(picture.info.levels.size() - 1);
    return true;
}

} // namespace helper_dds
