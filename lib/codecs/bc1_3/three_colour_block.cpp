/*
 * Encodes a colour block in 3-colour mode. split() lays the texels out by channel, and assign()
 * gives each counted texel the nearest of the two endpoints and their middle. encode() alternates
 * least-squares refit() and assign() at most twice, keeping only gains, then polish() tries
 * single-level endpoint moves. write() orders the endpoints so the first is not greater and emits
 * the bytes. The returned error covers counted texels only.
 */
#include "lib/codecs/bc1_3/three_colour_block.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "lib/codecs/bc1_3/bc1_palette.h"

namespace three_colour {
namespace {

constexpr int kBits[3] = {5, 6, 5}; // red, green, blue
// These are the bit positions of red, green and blue in a 5:6:5 word; kTexelByte holds their byte
// offsets within a BGRA texel.
constexpr int kShift[3] = {11, 5, 0};
constexpr int kTexelByte[3] = {2, 1, 0};

int widen(int level, int bits)
{
    return bits == 6 ? bc1::widen6(level) : bc1::widen5(level);
}

struct Colour {
    int c[3];
};

Colour unpack(uint16_t packed)
{
    Colour colour;
    for (int ch = 0; ch < 3; ++ch) {
        colour.c[ch] = widen((packed >> kShift[ch]) & ((1 << kBits[ch]) - 1), kBits[ch]);
    }
    return colour;
}

uint16_t pack(const double* value)
{
    int packed = 0;
    for (int ch = 0; ch < 3; ++ch) {
        const int top = (1 << kBits[ch]) - 1;
        // The value is clamped first so the level fits its field. For example, red 200 with 5 bits
        // gives lround(200 x 31 / 255) = lround(24.3) = 24.
        const int level = static_cast<int>(std::lround(std::clamp(value[ch], 0.0, 255.0) * top / 255.0));
        packed |= level << kShift[ch];
    }
    return static_cast<uint16_t>(packed);
}

struct Fit {
    uint16_t first;
    uint16_t second;
    uint8_t codes[16];
    int64_t error;
};

// The texels by channel (red, green, blue), so that a palette entry is
// compared with all 16 in loops the compiler vectorises, and which count.
struct Texels {
    int32_t value[3][16];
    bool counts[16];
};

Texels split(const uint8_t* bgra, const bool* counts)
{
    Texels t;
    for (int i = 0; i < 16; ++i) {
        for (int ch = 0; ch < 3; ++ch) {
            t.value[ch][i] = bgra[4 * i + kTexelByte[ch]];
        }
        t.counts[i] = counts[i];
    }
    return t;
}

// Each counted texel's nearest entry (the first of equals).
Fit assign(const Texels& texels, uint16_t first, uint16_t second)
{
    Fit fit{first, second, {}, 0};
    Colour palette[3] = {unpack(first), unpack(second), {}};
    for (int ch = 0; ch < 3; ++ch) {
        palette[2].c[ch] = bc1::middle(palette[0].c[ch], palette[1].c[ch]);
    }
    // Error x 4 + entry: the least is the nearest entry, the first of
    // equals, in one comparison per texel.
    int32_t nearest[16];
    for (int i = 0; i < 16; ++i) {
        nearest[i] = INT32_MAX;
    }
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 16; ++i) {
            const int32_t d0 = texels.value[0][i] - palette[k].c[0];
            const int32_t d1 = texels.value[1][i] - palette[k].c[1];
            const int32_t d2 = texels.value[2][i] - palette[k].c[2];
            // A distance is at most 3 x 255^2 = 195075, so the shifted key stays far below
            // INT32_MAX. For example, entry 2 at distance 10 gives key 42, while entry 0 at the
            // same distance gives 40 and wins.
            nearest[i] = std::min(nearest[i], ((d0 * d0 + d1 * d1 + d2 * d2) << 2) | k);
        }
    }
    for (int i = 0; i < 16; ++i) {
        // Uncounted texels take code 3, which is transparent, and add nothing to the error;
        // counted ones only ever get codes 0 to 2.
        fit.codes[i] = static_cast<uint8_t>(texels.counts[i] ? nearest[i] & 3 : 3);
        fit.error += texels.counts[i] ? nearest[i] >> 2 : 0;
    }
    return fit;
}

// Endpoints that best fit the current codes (weights 1, 0 and 1/2 of the
// first endpoint), by least squares per channel.
bool refit(const Texels& texels, const Fit& fit, uint16_t* first, uint16_t* second)
{
    static constexpr double kShare[3] = {1.0, 0.0, 0.5};
    double aa = 0, ab = 0, bb = 0, ax[3] = {}, bx[3] = {};
    for (int i = 0; i < 16; ++i) {
        if (!texels.counts[i]) {
            continue;
        }
        // s is the first endpoint's share and t the second's: code 0 weighs the first fully, code
        // 1 the second, and code 2 each by half.
        const double s = kShare[fit.codes[i]];
        const double t = 1.0 - s;
        aa += s * s;
        ab += s * t;
        bb += t * t;
        for (int ch = 0; ch < 3; ++ch) {
            ax[ch] += s * texels.value[ch][i];
            bx[ch] += t * texels.value[ch][i];
        }
    }
    // Solves the 2x2 normal equations per channel by Cramer's rule. det is zero when every counted
    // texel has the same weight, for example all code 2, or when none is counted, and then refit
    // fails.
    const double det = aa * bb - ab * ab;
    if (std::abs(det) < 1e-9) {
        return false;
    }
    double a[3], b[3];
    for (int ch = 0; ch < 3; ++ch) {
        a[ch] = (ax[ch] * bb - bx[ch] * ab) / det;
        b[ch] = (bx[ch] * aa - ax[ch] * ab) / det;
    }
    *first = pack(a);
    *second = pack(b);
    return true;
}

void write(const Fit& fit, uint8_t* out)
{
    uint16_t first = fit.first;
    uint16_t second = fit.second;
    uint8_t codes[16];
    std::copy(fit.codes, fit.codes + 16, codes);
    if (first > second) {
        // 3-colour mode needs the first not greater: exchange the ends.
        std::swap(first, second);
        // The middle entry is symmetric, so codes 2 and 3 keep their meaning and only codes 0 and
        // 1 trade places.
        for (uint8_t& code : codes) {
            code = code == 0 ? 1 : code == 1 ? 0 : code;
        }
    }
    // The endpoints are stored little-endian, followed by sixteen 2-bit codes with texel 0 in the
    // lowest bits.
    out[0] = static_cast<uint8_t>(first);
    out[1] = static_cast<uint8_t>(first >> 8);
    out[2] = static_cast<uint8_t>(second);
    out[3] = static_cast<uint8_t>(second >> 8);
    uint32_t indices = 0;
    for (int i = 0; i < 16; ++i) {
        indices |= static_cast<uint32_t>(codes[i]) << (2 * i);
    }
    for (int b = 0; b < 4; ++b) {
        out[4 + b] = static_cast<uint8_t>(indices >> (8 * b));
    }
}

uint16_t moved(uint16_t packed, int ch, int delta)
{
    const int top = (1 << kBits[ch]) - 1;
    const int level = ((packed >> kShift[ch]) & top) + delta;
    // A step outside the field's range returns the endpoint unchanged, and polish() then skips
    // that candidate.
    if (level < 0 || level > top) {
        return packed;
    }
    return static_cast<uint16_t>((packed & ~(top << kShift[ch])) | (level << kShift[ch]));
}

// Single 5:6:5 steps of one channel of one endpoint, or of both the same
// way, the indices chosen anew, while the error falls.
void polish(const Texels& texels, int rounds, Fit* best)
{
    for (int round = 0; round < rounds && best->error > 0; ++round) {
        Fit chosen = *best;
        // which 0 moves only the first endpoint, 1 only the second, and 2 both by the same delta.
        // All 18 candidates start from the round's best, and the strictly lowest error wins.
        for (int which = 0; which < 3; ++which) {
            for (int ch = 0; ch < 3; ++ch) {
                for (const int delta : {-1, 1}) {
                    const uint16_t a = which != 1 ? moved(best->first, ch, delta) : best->first;
                    const uint16_t b = which != 0 ? moved(best->second, ch, delta) : best->second;
                    if (a == best->first && b == best->second) {
                        continue;
                    }
                    const Fit next = assign(texels, a, b);
                    if (next.error < chosen.error) {
                        chosen = next;
                    }
                }
            }
        }
        // The loop stops at the first round without a gain; it also ends once the error reaches
        // zero.
        if (chosen.error >= best->error) {
            return;
        }
        *best = chosen;
    }
}

} // namespace

int64_t encode(const uint8_t* bgra, const bool* counts, uint16_t first, uint16_t second, uint8_t* out,
               int polish_rounds)
{
    const Texels texels = split(bgra, counts);
    Fit best = assign(texels, first, second);
    // Each refit is kept only if assign() with the new endpoints lowers the error; a failed solve
    // or no gain ends the loop early.
    for (int round = 0; round < 2; ++round) {
        uint16_t a = 0;
        uint16_t b = 0;
        if (!refit(texels, best, &a, &b)) {
            break;
        }
        const Fit next = assign(texels, a, b);
        if (next.error >= best.error) {
            break;
        }
        best = next;
    }
    polish(texels, polish_rounds, &best);
    write(best, out);
    return best.error;
}

} // namespace three_colour
