#include "dds/compress_dds.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "dds/dds_file.h"
#include "dds/dxt_block.h"
#include "dds/parallel_for.h"
#include "dds/source_pixels.h"

namespace {

using dds_file::Surface;

// Levels below this many rows of blocks are not worth waking threads for.
constexpr int kParallelMinBlockRows = 8;

bool is_power_of_two(int32_t n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

bool is_dxtn(int16_t surface)
{
    return surface >= 10 && surface <= 13;
}

int worker_count(const DdsOptions& options)
{
    if (options.threads > 0) {
        return options.threads;
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(cores);
}

// A buffer that is not cleared on allocation: every byte is written before
// it is read.
struct Bytes {
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;

    void allocate(uint64_t n)
    {
        if (n > SIZE_MAX) {
            throw std::bad_alloc();
        }
        data.reset(new uint8_t[static_cast<size_t>(n)]);
        size = static_cast<size_t>(n);
    }
};

// Working state of one call; every buffer is taken before the first write.
struct Job {
    const uint8_t* pixels;
    int32_t width;
    int32_t height;
    int32_t pitch;
    source_pixels::RowFormat format;
    Surface surface;
    DdsEncodeMode mode;
    int levels;
    int workers;
    Bytes top;      // level 0 as written (DXT3 blocks or texels)
    Bytes chain[2]; // texels of levels 1, 2, 3 ... in turn
    Bytes strips;   // DXT3 level 0: 4 prepared rows per worker
};

// Block row `by` of a level: its rows of texels (prepared into `strip` for
// level 0), encoded when the surface is DXT3, filtered into the next level.
struct LevelPass {
    int level;
    int32_t width;
    int32_t height;
    const uint8_t* texels; // the level's texels, or null for level 0 of DXT3
    uint8_t* out;          // where level 0's texels or any level's blocks go
    uint8_t* next;         // the next level's texels, or null at the end
};

void prepare_rows(const Job& job, int32_t first_row, int rows, uint8_t* dst)
{
    for (int r = 0; r < rows; ++r) {
        const int32_t y = first_row + r;
        const uint8_t* src = job.pixels + static_cast<ptrdiff_t>(y) * job.pitch;
        source_pixels::prepare_row(src, job.width, y, job.format, dst + static_cast<size_t>(r) * job.width * 4);
    }
}

void encode_block_row(const Job& job, const LevelPass& pass, const uint8_t* const* rows, int valid_rows, int by)
{
    const int32_t blocks_across = (pass.width + 3) / 4;
    // Blocks go to the colour encoder four at a time, as it works fastest.
    uint8_t texels[4][dxt::kBlockTexels * 4];
    for (int32_t group = 0; group < blocks_across; group += 4) {
        const int count = static_cast<int>(std::min<int32_t>(4, blocks_across - group));
        const uint8_t* in[4];
        uint8_t* colour[4];
        for (int n = 0; n < count; ++n) {
            const int32_t bx = group + n;
            const int32_t x0 = bx * 4;
            const int valid_columns = static_cast<int>(std::min<int32_t>(4, pass.width - x0));
            // A block past the level's edge repeats the level's texels in
            // its free places; they weigh in the fit like the texels they
            // copy.
            for (int r = 0; r < 4; ++r) {
                const uint8_t* row = rows[r % valid_rows];
                for (int c = 0; c < 4; ++c) {
                    std::memcpy(texels[n] + 4 * (4 * r + c), row + 4 * (x0 + c % valid_columns), 4);
                }
            }
            uint8_t* block = pass.out + (static_cast<size_t>(by) * blocks_across + bx) * dxt::kDxt3BlockBytes;
            dxt::encode_alpha_block(texels[n], block);
            in[n] = texels[n];
            colour[n] = block + 8;
        }
        dxt::encode_colour_blocks(in, count, job.mode, colour);
    }
}

void filter_into_next(const LevelPass& pass, const uint8_t* const* rows, int valid_rows, int by)
{
    const int32_t next_width = std::max<int32_t>(1, pass.width / 2);
    const int32_t next_height = std::max<int32_t>(1, pass.height / 2);
    for (int half = 0; half < 2; ++half) {
        const int32_t y = 2 * by + half;
        if (y >= next_height) {
            break;
        }
        const int upper = std::min(2 * half, valid_rows - 1);
        const int lower = std::min(2 * half + 1, valid_rows - 1);
        source_pixels::box_filter_row(rows[upper], rows[lower], pass.width,
                                      pass.next + static_cast<size_t>(y) * next_width * 4);
    }
}

void run_block_row(const Job& job, const LevelPass& pass, int by, int worker)
{
    const int32_t y0 = by * 4;
    const int valid_rows = static_cast<int>(std::min<int32_t>(4, pass.height - y0));
    const size_t row_bytes = static_cast<size_t>(pass.width) * 4;
    const uint8_t* rows[4];
    if (pass.texels != nullptr) {
        for (int r = 0; r < valid_rows; ++r) {
            rows[r] = pass.texels + static_cast<size_t>(y0 + r) * row_bytes;
        }
    } else {
        // Level 0 is prepared from the caller's pixels four rows at a time:
        // for DXT3 into the worker's strip, for A8R8G8B8 into the output.
        uint8_t* dst = job.surface == Surface::kDxt3
                           ? job.strips.data.get() + static_cast<size_t>(worker) * 4 * row_bytes
                           : pass.out + static_cast<size_t>(y0) * row_bytes;
        prepare_rows(job, y0, valid_rows, dst);
        for (int r = 0; r < valid_rows; ++r) {
            rows[r] = dst + static_cast<size_t>(r) * row_bytes;
        }
    }
    if (job.surface == Surface::kDxt3) {
        encode_block_row(job, pass, rows, valid_rows, by);
    }
    if (pass.next != nullptr) {
        filter_into_next(pass, rows, valid_rows, by);
    }
}

void run_level(const Job& job, const LevelPass& pass)
{
    const int block_rows = (pass.height + 3) / 4;
    const int workers = block_rows >= kParallelMinBlockRows ? job.workers : 1;
    parallel_for(block_rows, workers, [&](int by, int worker) { run_block_row(job, pass, by, worker); });
}

// Hands one level on, in pieces where its size does not fit an int.
void emit_level(const DdsLevelCallback& level_callback, const DdsSink& sink, int level, const uint8_t* bytes,
                uint64_t count)
{
    do {
        const int piece = static_cast<int>(std::min<uint64_t>(count, INT_MAX));
        if (level_callback) {
            level_callback(level, piece, bytes);
        } else if (sink) {
            sink(piece, bytes);
        }
        bytes += piece;
        count -= static_cast<uint64_t>(piece);
    } while (count > 0);
}

void allocate_buffers(Job& job)
{
    const int32_t w1 = dds_file::level_side(job.width, 1);
    const int32_t h1 = dds_file::level_side(job.height, 1);
    job.top.allocate(dds_file::level_bytes(job.surface, job.width, job.height));
    if (job.levels > 1) {
        job.chain[0].allocate(static_cast<uint64_t>(w1) * h1 * 4);
    }
    if (job.levels > 2) {
        job.chain[1].allocate(static_cast<uint64_t>(dds_file::level_side(w1, 1)) * dds_file::level_side(h1, 1) * 4);
    }
    if (job.surface == Surface::kDxt3) {
        job.strips.allocate(static_cast<uint64_t>(job.workers) * 4 * static_cast<uint64_t>(job.width) * 4);
    }
}

void write_levels(Job& job, const DdsLevelCallback& level_callback, const DdsSink& sink)
{
    const uint8_t* texels = nullptr;
    for (int level = 0; level < job.levels; ++level) {
        LevelPass pass{};
        pass.level = level;
        pass.width = dds_file::level_side(job.width, level);
        pass.height = dds_file::level_side(job.height, level);
        pass.texels = texels;
        pass.out = job.top.data.get();
        pass.next = level + 1 < job.levels ? job.chain[level % 2].data.get() : nullptr;
        const uint64_t bytes = dds_file::level_bytes(job.surface, pass.width, pass.height);
        if (job.surface == Surface::kDxt3 || level == 0 || pass.next != nullptr) {
            run_level(job, pass);
        }
        const uint8_t* written = job.surface == Surface::kDxt3 || level == 0 ? pass.out : texels;
        emit_level(level_callback, sink, level, written, bytes);
        texels = pass.next;
    }
}

} // namespace

int compress_dds(const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch, const DdsProfile& profile,
                 int bytes_per_pixel, const DdsLevelCallback& level_callback, const DdsSink& sink,
                 const DdsOptions& options)
{
    const DdsProfile own = profile;
    if (pixels == nullptr) {
        return kDdsNoPixels;
    }
    if (bytes_per_pixel != 3 && bytes_per_pixel != 4) {
        return kDdsBadBytesPerPixel;
    }
    if (is_dxtn(own.nSurfaceFormat)) {
        const int32_t face_width = own.nTextureKind == kTextureCube ? width / 6 : width;
        if (!is_power_of_two(face_width) || !is_power_of_two(height)) {
            return kDdsNotPowerOfTwo;
        }
    }
    if (width < 1 || height < 1 || width > kDdsMaxSide || height > kDdsMaxSide) {
        return kDdsTooLarge;
    }
    const bool known_surface = own.nSurfaceFormat == kSurfaceDxt3 || own.nSurfaceFormat == kSurfaceA8R8G8B8;
    const bool known_chain = own.nMipMode == kMipGenerate || own.nMipMode == kMipNone;
    if (!known_surface || !known_chain || own.nTextureKind != kTexture2D) {
        return kDdsUnsupported;
    }

    Job job{};
    job.pixels = pixels;
    job.width = width;
    job.height = height;
    job.pitch = pitch;
    job.surface = own.nSurfaceFormat == kSurfaceDxt3 ? Surface::kDxt3 : Surface::kA8R8G8B8;
    job.format.bytes_per_pixel = bytes_per_pixel;
    job.format.dither = own.bDither != 0 && job.surface == Surface::kDxt3;
    job.format.swap_red_blue = own.bSwapRedBlue != 0;
    job.mode = options.mode;
    const bool chain = own.nMipMode == kMipGenerate;
    job.levels = dds_file::level_count(width, height, chain);
    // More workers than rows of blocks in the top level would only idle.
    job.workers = std::clamp(worker_count(options), 1, std::min(256, (height + 3) / 4));
    try {
        allocate_buffers(job);
    } catch (const std::bad_alloc&) {
        return kDdsOutOfMemory;
    }

    if (!level_callback && sink) {
        sink(static_cast<int>(sizeof dds_file::kMagic), dds_file::kMagic);
        uint8_t header[dds_file::kHeaderBytes];
        dds_file::serialise_header(dds_file::make_header(job.surface, width, height, chain), header);
        sink(static_cast<int>(sizeof header), header);
    }
    write_levels(job, level_callback, sink);
    return 0;
}
