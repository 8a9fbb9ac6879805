#pragma once
// Where the public types meet the internal ones: pictures moved across,
// the compressor's refusals and the readers' reasons turned into Errors,
// and the guard that keeps exceptions inside the library.

#include <new>
#include <string>

#include "lib/dds/compress.h"
#include "lib/image/picture.h"
#include "skarvel/result.h"
#include "skarvel/texture.h"

namespace skarvel::detail {

inline Error error(Error::Code code, std::string message)
{
    return Error{code, std::move(message)};
}

// The samples move; nothing is copied.
Picture to_public(image::Picture&& picture);
image::Picture to_internal(const Picture& picture);
// A tight copy of an 8-bit view as an internal picture.
image::Picture copy_view(const PictureView& pixels);

// The reason a view cannot be read, or "" when it can.
std::string view_problem(const PictureView& pixels);

// What the compressor's refusal means, for a picture of `width` x `height`
// (one face's width for a cube map) and `levels` asked for.
Error compressor_error(dds_compress::Refusal refusal, uint32_t width, uint32_t height, int levels);

// Runs `work`, which returns a Result; memory running out anywhere inside
// it becomes an out_of_memory Error instead of an exception.
template <class Work>
auto guarded(Work&& work) -> decltype(work())
{
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return error(Error::Code::out_of_memory, "not enough memory");
    }
}

} // namespace skarvel::detail
