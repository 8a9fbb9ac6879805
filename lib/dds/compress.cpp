#include "lib/dds/compress.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "lib/dds/compress_plan.h"
#include "lib/dds/dds_file.h"
#include "lib/mips/level_effects.h"
#include "lib/mips/mip_chain.h"
#include "lib/base/parallel_for.h"
#include "lib/mips/source_pixels.h"

namespace dds_compress {
namespace {

using compress_plan::Plan;
using mip_chain::Level;

// Levels below this many rows of blocks are not worth waking threads for.
constexpr int kParallelMinBlockRows = 8;

int worker_count(const DdsOptions& options, int32_t height)
{
    int workers = options.threads;
    if (workers <= 0) {
        const unsigned cores = std::thread::hardware_concurrency();
        workers = cores == 0 ? 1 : static_cast<int>(cores);
    }
    // More workers than rows of blocks in the top level would only idle.
    return std::clamp(workers, 1, std::min(256, (height + 3) / 4));
}

struct Source {
    const uint8_t* pixels;
    int32_t pitch;
    int bytes_per_pixel;
};

// The texels of a width x height region of the caller's pixels whose upper
// left corner is (x0, 0): exchanged, dithered as the plan says.
Level prepare_region(const Source& source, const Plan& plan, int32_t x0, int32_t width, int32_t height, int workers)
{
    Level level;
    level.width = width;
    level.height = height;
    level.texels.resize(static_cast<size_t>(width) * height * 4);
    parallel_for(static_cast<int>(height), height >= 4 * kParallelMinBlockRows ? workers : 1, [&](int y, int) {
        const uint8_t* row = source.pixels + static_cast<ptrdiff_t>(y) * source.pitch +
                             static_cast<ptrdiff_t>(x0) * source.bytes_per_pixel;
        source_pixels::prepare_row(row, width, y, plan.row, &level.texels[static_cast<size_t>(y) * width * 4]);
    });
    return level;
}

// Encodes a width x height level a row of blocks at a time, spread over
// `workers` where the level is tall enough. `rows_of(y0, count, worker, rows)`
// points `rows` at the level's rows y0 .. y0 + count - 1 as 4-byte texels.
template <class RowsOf>
std::vector<uint8_t> encode_block_rows(const Plan& plan, int32_t width, int32_t height, int workers, RowsOf&& rows_of)
{
    const dds_format::BlockFormat& format = *plan.format;
    const int side = format.block_side;
    const int32_t block_rows = (height + side - 1) / side;
    const size_t row_out = static_cast<size_t>((width + side - 1) / side) * format.block_bytes;
    std::vector<uint8_t> out(row_out * static_cast<size_t>(block_rows));
    const int rows_for_threads = side == 1 ? kParallelMinBlockRows * 4 : kParallelMinBlockRows;
    parallel_for(static_cast<int>(block_rows), block_rows >= rows_for_threads ? workers : 1, [&](int by, int worker) {
        const int32_t y0 = by * side;
        const int valid_rows = static_cast<int>(std::min<int32_t>(side, height - y0));
        const uint8_t* rows[4];
        rows_of(y0, valid_rows, worker, rows);
        format.encode_row(rows, valid_rows, width, plan.params, &out[static_cast<size_t>(by) * row_out]);
    });
    return out;
}

std::vector<uint8_t> encode_level(const Plan& plan, const Level& level, int workers)
{
    const size_t row_bytes = static_cast<size_t>(level.width) * 4;
    return encode_block_rows(plan, level.width, level.height, workers,
                             [&](int32_t y0, int count, int, const uint8_t** rows) {
                                 for (int r = 0; r < count; ++r) {
                                     rows[r] = &level.texels[static_cast<size_t>(y0 + r) * row_bytes];
                                 }
                             });
}

// A lone top level without effects needs no copy of the whole picture:
// each row of blocks is prepared into a strip of rows that its worker
// reuses, which keeps the texels in cache and spares the allocation (raw
// blocks for a caller, and textures without a chain, are made so).
bool encodes_in_strips(const Plan& plan)
{
    return plan.levels == 1 && !plan.effects.any();
}

std::vector<uint8_t> encode_in_strips(const Plan& plan, const Source& source, int32_t x0, int workers)
{
    const size_t row_bytes = static_cast<size_t>(plan.width) * 4;
    const size_t strip_bytes = row_bytes * static_cast<size_t>(plan.format->block_side);
    // One strip per worker that parallel_for may start, taken before it does.
    std::vector<std::vector<uint8_t>> strips(static_cast<size_t>(std::max(1, workers)),
                                             std::vector<uint8_t>(strip_bytes));
    return encode_block_rows(plan, plan.width, plan.height, workers,
                             [&](int32_t y0, int count, int worker, const uint8_t** rows) {
                                 uint8_t* strip = strips[static_cast<size_t>(worker)].data();
                                 for (int r = 0; r < count; ++r) {
                                     const int32_t y = y0 + r;
                                     const uint8_t* row = source.pixels + static_cast<ptrdiff_t>(y) * source.pitch +
                                                          static_cast<ptrdiff_t>(x0) * source.bytes_per_pixel;
                                     uint8_t* texels = strip + static_cast<size_t>(r) * row_bytes;
                                     source_pixels::prepare_row(row, plan.width, y, plan.row, texels);
                                     rows[r] = texels;
                                 }
                             });
}

// Each level of one face, made, treated and encoded in turn.
class FaceChain {
public:
    FaceChain(const Plan& face_plan, const Source& face_source, int32_t face_x0, int face_workers)
        : plan(face_plan), source(face_source), x0(face_x0), workers(face_workers)
    {
    }

    std::vector<std::vector<uint8_t>> encode_all()
    {
        std::vector<std::vector<uint8_t>> encoded;
        if (encodes_in_strips(plan)) {
            encoded.push_back(encode_in_strips(plan, source, x0, workers));
            return encoded;
        }
        Level level = prepare_region(source, plan, x0, plan.width, plan.height, workers);
        level_effects::apply_to_top(level, plan.effects);
        const double top_coverage = plan.effects.coverage_reference
                                        ? level_effects::alpha_coverage(level, *plan.effects.coverage_reference)
                                        : 0.0;
        if (!plan.exact_box && plan.levels > 1 && plan.source == compress_plan::ChainSource::kGenerate) {
            float_chain.emplace(level, plan.float_rules);
        }
        encoded.push_back(encode_level(plan, level, workers));
        clean = std::move(level);
        int32_t next_x = x0 + plan.width;
        for (int k = 1; k < plan.levels; ++k) {
            if (plan.source == compress_plan::ChainSource::kFromSource) {
                level = prepare_region(source, plan, next_x, dds_file::level_side(plan.width, k),
                                       dds_file::level_side(plan.height, k), workers);
                next_x += level.width;
            } else {
                level = float_chain ? float_chain->next() : mip_chain::box_level(clean, workers);
            }
            // The chain goes on from the level as made, before any effect.
            if (plan.effects.any()) {
                Level treated = level;
                level_effects::apply_to_lower(treated, k, plan.effects, top_coverage);
                encoded.push_back(encode_level(plan, treated, workers));
            } else {
                encoded.push_back(encode_level(plan, level, workers));
            }
            clean = std::move(level);
        }
        return encoded;
    }

private:
    const Plan& plan;
    Source source;
    int32_t x0;
    int workers;
    std::optional<mip_chain::FloatChain> float_chain;
    Level clean;
};

void emit_header(const Plan& plan, const FileSink& sink)
{
    dds_file::HeaderChoice choice;
    choice.format = plan.format;
    choice.width = plan.width;
    choice.height = plan.height;
    choice.chain = plan.chain;
    choice.levels = plan.levels;
    choice.cube = plan.cube;
    choice.dx10 = plan.dx10;
    choice.srgb = plan.srgb;
    sink(dds_file::kMagic);
    uint8_t header[dds_file::kHeaderBytes];
    dds_file::serialise_header(dds_file::make_header(choice), header);
    sink(header);
    if (plan.dx10) {
        uint8_t extension[dds_file::kDx10Bytes];
        dds_file::serialise_dx10_header(dds_file::make_dx10_header(choice), extension);
        sink(extension);
    }
}

} // namespace

Refusal compress(const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch, int bytes_per_pixel,
                 const Request& request, const DdsOptions& options, const LevelSink& levels, const FileSink& file)
{
    Plan plan;
    if (const Refusal refusal =
            compress_plan::make_plan(pixels, width, height, request, bytes_per_pixel, options, plan);
        refusal != Refusal::kNone) {
        return refusal;
    }
    const Source source{pixels, pitch, bytes_per_pixel};
    const int workers = worker_count(options, plan.height);
    // Every face is encoded before the first byte is handed on, so that a
    // failure leaves the sink untouched.
    std::vector<std::vector<std::vector<uint8_t>>> faces;
    try {
        for (int face = 0; face < plan.faces; ++face) {
            faces.push_back(FaceChain(plan, source, face * plan.width, workers).encode_all());
        }
    } catch (const std::bad_alloc&) {
        return Refusal::kOutOfMemory;
    }
    if (!levels && file) {
        emit_header(plan, file);
    }
    for (const auto& face_levels : faces) {
        for (size_t k = 0; k < face_levels.size(); ++k) {
            if (levels) {
                levels(static_cast<int>(k), face_levels[k]);
            } else if (file) {
                file(face_levels[k]);
            }
        }
    }
    return Refusal::kNone;
}

} // namespace dds_compress
