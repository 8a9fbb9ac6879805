// libFuzzer entry point over our own readers: any bytes go to the reader
// their signature names (DDS, BMP, PSD), as the decoding helper hands files
// over. The sanitizers turn any read past the buffer, overflow or undefined
// shift into a finding.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dds/dds_reader.h"
#include "decode/bmp_reader.h"
#include "decode/psd_reader.h"

namespace {

// A picture that reads must be the size it says.
void check(bool ok, size_t bytes, size_t width, size_t height, size_t sample_bytes)
{
    if (ok && bytes != width * height * 4 * sample_bytes)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size >= 4 && std::memcmp(data, "8BPS", 4) == 0) {
        psd_reader::Picture picture;
        const bool ok = psd_reader::read(data, size, picture) == psd_reader::Error::None;
        check(ok, picture.rgba.size(), picture.width, picture.height, picture.bits / 8);
    } else if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
        bmp_reader::Picture picture;
        const bool ok = bmp_reader::read(data, size, picture) == bmp_reader::Error::None;
        check(ok, picture.rgba.size(), picture.width, picture.height, 1);
    } else {
        dds_reader::Picture picture;
        const bool ok = dds_reader::read_picture(data, size, picture) == dds_reader::Error::None;
        check(ok, picture.rgba.size(), picture.info.width, picture.info.height, 1);
    }
    return 0;
}
