#include "dds/colour_polish.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "dds/three_colour_block.h"

namespace colour_polish {
namespace {

constexpr int kTexels = 16;
constexpr int kBits[3] = {5, 6, 5}; // blue, green, red: the texels' byte order
constexpr int kShift[3] = {0, 5, 11};
// Rounds of single steps; a block seldom takes more than four.
constexpr int kMaxRounds = 8;

struct Ends {
    int level[2][3]; // endpoint, channel (blue, green, red)
};

int widen(int level, int bits)
{
    return bits == 6 ? (level << 2) | (level >> 4) : (level << 3) | (level >> 2);
}

uint16_t pack(const int* level)
{
    int packed = 0;
    for (int ch = 0; ch < 3; ++ch) {
        packed |= level[ch] << kShift[ch];
    }
    return static_cast<uint16_t>(packed);
}

void unpack(uint16_t packed, int* level)
{
    for (int ch = 0; ch < 3; ++ch) {
        level[ch] = (packed >> kShift[ch]) & ((1 << kBits[ch]) - 1);
    }
}

uint16_t read_u16(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

// The texels by channel, so that a palette entry is compared with all 16
// in one pass the compiler vectorises.
struct Channels {
    int16_t value[3][kTexels];
};

Channels split(const uint8_t* bgra)
{
    Channels c;
    for (int t = 0; t < kTexels; ++t) {
        for (int ch = 0; ch < 3; ++ch) {
            c.value[ch][t] = bgra[4 * t + ch];
        }
    }
    return c;
}

// The 4-colour palette as every decoder builds it, thirds by integer
// division, and each texel's nearest entry (the first of equals).
int64_t assign(const Channels& texels, const Ends& ends, uint8_t* codes)
{
    int palette[4][3];
    for (int ch = 0; ch < 3; ++ch) {
        const int a = widen(ends.level[0][ch], kBits[ch]);
        const int b = widen(ends.level[1][ch], kBits[ch]);
        palette[0][ch] = a;
        palette[1][ch] = b;
        palette[2][ch] = (2 * a + b) / 3;
        palette[3][ch] = (a + 2 * b) / 3;
    }
    int nearest[kTexels];
    int code[kTexels];
    for (int t = 0; t < kTexels; ++t) {
        nearest[t] = 1 << 30;
        code[t] = 0;
    }
    for (int k = 0; k < 4; ++k) {
        for (int t = 0; t < kTexels; ++t) {
            const int d0 = texels.value[0][t] - palette[k][0];
            const int d1 = texels.value[1][t] - palette[k][1];
            const int d2 = texels.value[2][t] - palette[k][2];
            const int error = d0 * d0 + d1 * d1 + d2 * d2;
            const bool nearer = error < nearest[t];
            nearest[t] = nearer ? error : nearest[t];
            code[t] = nearer ? k : code[t];
        }
    }
    int total = 0;
    for (int t = 0; t < kTexels; ++t) {
        total += nearest[t];
        codes[t] = static_cast<uint8_t>(code[t]);
    }
    return total;
}

// A step is taken only where it keeps the endpoints apart; the greater
// packed colour goes first so that the block stays in 4-colour mode.
bool step(const Ends& from, int which, int ch, int delta, Ends* to)
{
    *to = from;
    const int top = (1 << kBits[ch]) - 1;
    for (int e = 0; e < 2; ++e) {
        if (which == e || which >= 2) {
            // 2: both the same way; 3: apart or together.
            to->level[e][ch] += which == 3 && e == 1 ? -delta : delta;
            if (to->level[e][ch] < 0 || to->level[e][ch] > top) {
                return false;
            }
        }
    }
    const uint16_t first = pack(to->level[0]);
    const uint16_t second = pack(to->level[1]);
    if (first == second) {
        return false;
    }
    if (first < second) {
        std::swap(to->level[0], to->level[1]);
    }
    return true;
}

void write(const Ends& ends, const uint8_t* codes, uint8_t* block)
{
    const uint16_t first = pack(ends.level[0]);
    const uint16_t second = pack(ends.level[1]);
    block[0] = static_cast<uint8_t>(first);
    block[1] = static_cast<uint8_t>(first >> 8);
    block[2] = static_cast<uint8_t>(second);
    block[3] = static_cast<uint8_t>(second >> 8);
    uint32_t indices = 0;
    for (int t = 0; t < kTexels; ++t) {
        indices |= static_cast<uint32_t>(codes[t]) << (2 * t);
    }
    for (int b = 0; b < 4; ++b) {
        block[4 + b] = static_cast<uint8_t>(indices >> (8 * b));
    }
}

} // namespace

int64_t polish_four_colour(const uint8_t* bgra, uint8_t* block)
{
    Ends best;
    unpack(read_u16(block), best.level[0]);
    unpack(read_u16(block + 2), best.level[1]);
    const Channels texels = split(bgra);
    uint8_t codes[kTexels];
    int64_t best_error = assign(texels, best, codes);
    if (read_u16(block) <= read_u16(block + 2)) {
        return best_error;
    }
    for (int round = 0; round < kMaxRounds && best_error > 0; ++round) {
        Ends chosen = best;
        int64_t chosen_error = best_error;
        uint8_t chosen_codes[kTexels] = {};
        for (int which = 0; which < 4; ++which) {
            for (int ch = 0; ch < 3; ++ch) {
                for (const int delta : {-1, 1}) {
                    Ends next;
                    uint8_t next_codes[kTexels];
                    if (!step(best, which, ch, delta, &next)) {
                        continue;
                    }
                    const int64_t error = assign(texels, next, next_codes);
                    if (error < chosen_error) {
                        chosen = next;
                        chosen_error = error;
                        std::memcpy(chosen_codes, next_codes, sizeof next_codes);
                    }
                }
            }
        }
        if (chosen_error >= best_error) {
            break;
        }
        best = chosen;
        best_error = chosen_error;
        std::memcpy(codes, chosen_codes, sizeof codes);
    }
    write(best, codes, block);
    return best_error;
}

void try_three_colour(const uint8_t* bgra, uint8_t* block)
{
    Ends ends;
    unpack(read_u16(block), ends.level[0]);
    unpack(read_u16(block + 2), ends.level[1]);
    uint8_t codes[kTexels];
    const int64_t four_error = assign(split(bgra), ends, codes);
    bool counts[kTexels];
    std::fill(counts, counts + kTexels, true);
    uint8_t three[8];
    if (three_colour::encode(bgra, counts, read_u16(block), read_u16(block + 2), three) < four_error) {
        std::memcpy(block, three, sizeof three);
    }
}

} // namespace colour_polish
