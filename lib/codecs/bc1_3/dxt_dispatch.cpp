/*
 * Sends each public DXT entry point to the build chosen for the process's instruction set, and
 * adds each effort's own work on top of that build's colour search. The fast effort takes the
 * build's blocks as they are. The default effort then polishes each block for two rounds of single
 * endpoint steps. The best effort runs the wide search instead, and polishes its candidates for as
 * long as they gain. Opaque DXT1 then tries 3-colour mode against the 4-colour error that pass
 * returns. The colour_polish entry points are dispatched here in the same way.
 */
#include "lib/codecs/bc1_3/dxt_block.h"

#include <cstring>

#include "lib/codecs/bc1_3/colour_polish.h"
#include "lib/codecs/bc1_3/dxt_variants.h"

namespace dxt {

namespace {

using processor::InstructionSet;

// Read once when this file's statics are set up; every dispatch below compares against this copy.
const InstructionSet kInstructionSet = processor::chosen_instruction_set();

} // namespace

#if defined(SKARVEL_HAVE_AVX512)
#define SKARVEL_DXT_CALL_AVX512(function, ...)                                                                         \
    if (kInstructionSet == InstructionSet::kAvx512)                                                                    \
        return avx512::function(__VA_ARGS__);
#else
#define SKARVEL_DXT_CALL_AVX512(function, ...)
#endif
#if defined(SKARVEL_HAVE_AVX2)
#define SKARVEL_DXT_CALL_AVX2(function, ...)                                                                           \
    if (kInstructionSet == InstructionSet::kAvx2)                                                                      \
        return avx2::function(__VA_ARGS__);
#else
#define SKARVEL_DXT_CALL_AVX2(function, ...)
#endif
// Tries AVX-512, then AVX2, each only where it was built in and chosen, and otherwise falls
// through to portable. Each arm returns, so the macro must close its function; in void functions
// it returns a void call.
#define SKARVEL_DXT_CALL(function, ...)                                                                                \
    SKARVEL_DXT_CALL_AVX512(function, __VA_ARGS__)                                                                     \
    SKARVEL_DXT_CALL_AVX2(function, __VA_ARGS__)                                                                       \
    return portable::function(__VA_ARGS__)

namespace {

void encode_colour_blocks_in(const uint8_t* const* bgra, int count, DdsEncodeMode mode, uint8_t* const* out,
                             int64_t* errors)
{
    SKARVEL_DXT_CALL(encode_colour_blocks, bgra, count, mode, out, errors);
}

// The default ends with two rounds of single endpoint steps: a tenth of a
// decibel for little time.
constexpr int kDefaultPolishRounds = 2;
// The default's 3-colour trial (opaque DXT1) polishes for two rounds: one
// lost 0.02 dB on games-opaque/tune (dxt_bench) and saved 2% of the time.
constexpr int kDefaultThreeColourRounds = 2;

void encode_colour_blocks_wide_in(const uint8_t* const* bgra, int count, WideSearchResult* results)
{
    SKARVEL_DXT_CALL(encode_colour_blocks_wide, bgra, count, results);
}

// Polishes the block in place with wide reach until a round stops lowering the error, and returns
// that error.
int64_t polish_while_gaining(const uint8_t* bgra, uint8_t* block)
{
    return colour_polish::polish_four_colour(bgra, colour_polish::kRoundsWhileGaining, colour_polish::Reach::kWide,
                                             block);
}

bool same_block(const uint8_t* a, const uint8_t* b)
{
    return std::memcmp(a, b, kColourBlockBytes) == 0;
}

// The best effort polishes its wide search's two nearest blocks, each a
// local search from its own start, and keeps the nearer. Where neither is
// the default's start, that one gets the default's polish too: the best
// effort never ends farther from a block than the default. Returns the
// error of the block written.
int64_t encode_best_block(const uint8_t* bgra, WideSearchResult& found, uint8_t* out)
{
    // The search repeats nearest as the runner-up where nothing else fits, so polishing that copy
    // again would only repeat the work.
    const bool runner_up_differs = !same_block(found.runner_up, found.nearest);
    // The default's start gets its own polish only if it matches neither candidate; where it
    // matches one, that candidate's wider polish already starts from it.
    const bool default_start_left_out = !same_block(found.first_partition, found.nearest) && runner_up_differs &&
                                        !same_block(found.first_partition, found.runner_up);
    int64_t error = polish_while_gaining(bgra, found.nearest);
    std::memcpy(out, found.nearest, kColourBlockBytes);
    // An error of 0 is exact, and no other candidate can beat it.
    if (error > 0 && runner_up_differs) {
        const int64_t second = polish_while_gaining(bgra, found.runner_up);
        // Strictly less, so on a tie the nearest block is kept.
        if (second < error) {
            error = second;
            std::memcpy(out, found.runner_up, kColourBlockBytes);
        }
    }
    // This is the default effort's own polish, rounds and reach alike, so the best effort's result
    // is never worse than what the default would write.
    if (error > 0 && default_start_left_out) {
        const int64_t third = colour_polish::polish_four_colour(
            bgra, kDefaultPolishRounds, colour_polish::Reach::kSingleSteps, found.first_partition);
        if (third < error) {
            error = third;
            std::memcpy(out, found.first_partition, kColourBlockBytes);
        }
    }
    return error;
}

void encode_best(const uint8_t* const* bgra, int count, uint8_t* const* out, int64_t* errors)
{
    // Sized for the largest batch, so count must not exceed kMostBlocksPerCall.
    WideSearchResult found[kMostBlocksPerCall];
    encode_colour_blocks_wide_in(bgra, count, found);
    for (int b = 0; b < count; ++b) {
        const int64_t error = encode_best_block(bgra[b], found[b], out[b]);
        if (errors != nullptr) {
            errors[b] = error;
        }
    }
}

} // namespace

// A batch of one goes through the same path, so its block and error match what
// encode_colour_blocks gives.
int64_t encode_colour_block(const uint8_t* bgra, DdsEncodeMode mode, uint8_t* out)
{
    int64_t error = 0;
    encode_colour_blocks(&bgra, 1, mode, &out, &error);
    return error;
}

void encode_colour_blocks(const uint8_t* const* bgra, int count, DdsEncodeMode mode, uint8_t* const* out,
                          int64_t* errors)
{
    // The best effort never runs the variant's default search; encode_best writes every block and
    // error.
    if (mode == DdsEncodeMode::kDdsBest) {
        encode_best(bgra, count, out, errors);
        return;
    }
    encode_colour_blocks_in(bgra, count, mode, out, errors);
    // For the fast effort the loop never runs, so errors hold what the variant wrote; otherwise
    // each error is replaced by the error after polishing.
    for (int b = 0; mode != DdsEncodeMode::kDdsFast && b < count; ++b) {
        const int64_t error = colour_polish::polish_four_colour(bgra[b], kDefaultPolishRounds,
                                                                colour_polish::Reach::kSingleSteps, out[b]);
        if (errors != nullptr) {
            errors[b] = error;
        }
    }
}

void encode_opaque_dxt1_blocks(const uint8_t* const* bgra, int count, DdsEncodeMode mode, uint8_t* const* out)
{
    // Always passed, whatever the caller wants, because the 3-colour trial needs each block's
    // 4-colour error to compare against.
    int64_t errors[kMostBlocksPerCall];
    encode_colour_blocks(bgra, count, mode, out, errors);
    if (mode == DdsEncodeMode::kDdsFast) {
        return;
    }
    // The default's trial gains 0.34 dB on games-opaque/tune and 0.10 dB on
    // games-normal/tune (dxt_bench) for an eighth more of its time.
    const int rounds = mode == DdsEncodeMode::kDdsBest ? colour_polish::kRoundsWhileGaining : kDefaultThreeColourRounds;
    for (int b = 0; b < count; ++b) {
        // The block becomes a 3-colour block only where that decodes nearer than errors[b].
        colour_polish::try_three_colour_against(bgra[b], errors[b], rounds, out[b]);
    }
}

void encode_alpha_block(const uint8_t* bgra, uint8_t* out)
{
    SKARVEL_DXT_CALL(encode_alpha_block, bgra, out);
}

int encode_interpolated_block(const uint8_t* values, DdsEncodeMode mode, uint8_t* out)
{
    int error = 0;
    encode_interpolated_blocks(&values, 1, mode, &out, &error);
    return error;
}

void encode_interpolated_blocks(const uint8_t* const* values, int count, DdsEncodeMode mode, uint8_t* const* out,
                                int* errors)
{
    SKARVEL_DXT_CALL(encode_interpolated_blocks, values, count, mode, out, errors);
}

// The alpha half comes first and the colour half fills the last 8 bytes, as in a DXT3 level.
void encode_dxt3_block(const uint8_t* bgra, DdsEncodeMode mode, uint8_t* out)
{
    encode_alpha_block(bgra, out);
    encode_colour_block(bgra, mode, out + kColourBlockBytes);
}

void decode_dxt3_block(const uint8_t* block, uint8_t* bgra)
{
    SKARVEL_DXT_CALL(decode_dxt3_block, block, bgra);
}

int64_t colour_block_error(const uint8_t* bgra_a, const uint8_t* bgra_b)
{
    SKARVEL_DXT_CALL(colour_block_error, bgra_a, bgra_b);
}

} // namespace dxt

namespace colour_polish {

int64_t polish_four_colour(const uint8_t* bgra, int rounds, Reach reach, uint8_t* block)
{
    using namespace dxt;
    // The using-directive lets the macro's portable, avx2 and avx512 names find dxt's variants
    // from inside colour_polish; the prefix then picks each variant's nested colour_polish.
    SKARVEL_DXT_CALL(colour_polish::polish_four_colour, bgra, rounds, reach, block);
}

int64_t try_three_colour(const uint8_t* bgra, uint8_t* block)
{
    using namespace dxt;
    SKARVEL_DXT_CALL(colour_polish::try_three_colour, bgra, block);
}

int64_t try_three_colour_against(const uint8_t* bgra, int64_t four_error, int polish_rounds, uint8_t* block)
{
    using namespace dxt;
    SKARVEL_DXT_CALL(colour_polish::try_three_colour_against, bgra, four_error, polish_rounds, block);
}

} // namespace colour_polish
