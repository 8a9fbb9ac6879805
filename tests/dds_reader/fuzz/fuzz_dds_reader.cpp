// libFuzzer entry point: any bytes through the reader, as the decoding
// helper hands them over. The sanitizers turn any read past the buffer,
// overflow or undefined shift into a finding.

#include <cstddef>
#include <cstdint>

#include "dds/dds_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    dds_reader::Picture picture;
    const dds_reader::Error error = dds_reader::read_picture(data, size, picture);
    // A picture that reads must be the size its header gives.
    if (error == dds_reader::Error::None && picture.rgba.size() != size_t{picture.info.width} * picture.info.height * 4)
        __builtin_trap();
    return 0;
}
