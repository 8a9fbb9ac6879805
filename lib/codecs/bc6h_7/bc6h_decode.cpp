/*
 * Decodes BC6H blocks. find_mode picks a row of kModes from the low bits of byte 0. That row's
 * segments scatter the header bits into thirteen endpoint fields. The endpoints are then rebuilt,
 * with deltas added to the base w in transformed modes, and unquantized. Each texel's index then
 * blends the two endpoints of its subset. decode_block_half produces half-float bit patterns, and
 * decode_block turns those into floats and tone-maps them to 8-bit RGBA. One BitReader serves the
 * header and the indices, so the mode bits, the segments and the indices must be read in exactly
 * that order.
 */
#include "lib/codecs/bc6h_7/bc6h_decode.h"

#include <cmath>
#include <cstring>

#include "lib/codecs/bc6h_7/bc7_tables.h"

namespace bc6h {

namespace {

// Endpoint fields of the block: w, x, y, z are the four endpoints (two per
// subset) of red, green and blue; D is the partition number.
enum Field : uint8_t { RW, RX, RY, RZ, GW, GX, GY, GZ, BW, BX, BY, BZ, D };

// `count` consecutive block bits go to bits `first`, `first + step`, ...
// of the field; the twelve- and sixteen-bit modes store the top bits of
// their base endpoints in reverse order (step -1).
struct Segment {
    Field field;
    uint8_t first;
    uint8_t count;
    // A step of 1 fills upward from `first`; -1 fills downward, so reversed(RW, 11, 10) puts the
    // first block bit into bit 11 of RW and the next into bit 10.
    int8_t step;
};

// One row of the layout table; find_mode identifies it by its index for the two-bit codes and by
// `code` for the five-bit ones.
struct Mode {
    uint8_t code;      // the mode bits as read (2 or 5 bits)
    uint8_t code_bits; // 2 or 5
    bool transformed;  // x, y, z are deltas from w
    uint8_t endpoint_bits;
    uint8_t delta_bits[3]; // red, green, blue
    // Entries past the last listed segment are zero-initialized with count 0, so
    // decode_block_half's loop over all 24 reads nothing for them.
    Segment segments[24];  // up to the first of zero bits
};

// Field bits high down to low, filled lowest first: bits(RW, 9, 0) gives first 0, count 10, step
// 1.
constexpr Segment bits(Field field, int high, int low)
{
    return Segment{field, static_cast<uint8_t>(low), static_cast<uint8_t>(high - low + 1), 1};
}
constexpr Segment bit(Field field, int index)
{
    return Segment{field, static_cast<uint8_t>(index), 1, 1};
}
constexpr Segment reversed(Field field, int high, int low)
{
    return Segment{field, static_cast<uint8_t>(high), static_cast<uint8_t>(high - low + 1), -1};
}

// The bit layouts of the fourteen modes, after their mode bits, in block
// order (Microsoft's "BC6H format", table of mode layouts).
const Mode kModes[14] = {
    {0x00, 2, true, 10, {5, 5, 5}, {bit(GY, 4),     bit(BY, 4),     bit(BZ, 4),     bits(RW, 9, 0), bits(GW, 9, 0),
                                    bits(BW, 9, 0), bits(RX, 4, 0), bit(GZ, 4),     bits(GY, 3, 0), bits(GX, 4, 0),
                                    bit(BZ, 0),     bits(GZ, 3, 0), bits(BX, 4, 0), bit(BZ, 1),     bits(BY, 3, 0),
                                    bits(RY, 4, 0), bit(BZ, 2),     bits(RZ, 4, 0), bit(BZ, 3),     bits(D, 4, 0)}},
    {0x01, 2, true, 7, {6, 6, 6}, {bit(GY, 5),     bit(GZ, 4),     bit(GZ, 5),     bits(RW, 6, 0), bit(BZ, 0),
                                   bit(BZ, 1),     bit(BY, 4),     bits(GW, 6, 0), bit(BY, 5),     bit(BZ, 2),
                                   bit(GY, 4),     bits(BW, 6, 0), bit(BZ, 3),     bit(BZ, 5),     bit(BZ, 4),
                                   bits(RX, 5, 0), bits(GY, 3, 0), bits(GX, 5, 0), bits(GZ, 3, 0), bits(BX, 5, 0),
                                   bits(BY, 3, 0), bits(RY, 5, 0), bits(RZ, 5, 0), bits(D, 4, 0)}},
    {0x02,
     5,
     true,
     11,
     {5, 4, 4},
     {bits(RW, 9, 0), bits(GW, 9, 0), bits(BW, 9, 0), bits(RX, 4, 0), bit(RW, 10), bits(GY, 3, 0), bits(GX, 3, 0),
      bit(GW, 10), bit(BZ, 0), bits(GZ, 3, 0), bits(BX, 3, 0), bit(BW, 10), bit(BZ, 1), bits(BY, 3, 0), bits(RY, 4, 0),
      bit(BZ, 2), bits(RZ, 4, 0), bit(BZ, 3), bits(D, 4, 0)}},
    {0x06, 5, true, 11, {4, 5, 4}, {bits(RW, 9, 0), bits(GW, 9, 0), bits(BW, 9, 0), bits(RX, 3, 0), bit(RW, 10),
                                    bit(GZ, 4),     bits(GY, 3, 0), bits(GX, 4, 0), bit(GW, 10),    bits(GZ, 3, 0),
                                    bits(BX, 3, 0), bit(BW, 10),    bit(BZ, 1),     bits(BY, 3, 0), bits(RY, 3, 0),
                                    bit(BZ, 0),     bit(BZ, 2),     bits(RZ, 3, 0), bit(GY, 4),     bit(BZ, 3),
                                    bits(D, 4, 0)}},
    {0x0a, 5, true, 11, {4, 4, 5}, {bits(RW, 9, 0), bits(GW, 9, 0), bits(BW, 9, 0), bits(RX, 3, 0), bit(RW, 10),
                                    bit(BY, 4),     bits(GY, 3, 0), bits(GX, 3, 0), bit(GW, 10),    bit(BZ, 0),
                                    bits(GZ, 3, 0), bits(BX, 4, 0), bit(BW, 10),    bits(BY, 3, 0), bits(RY, 3, 0),
                                    bit(BZ, 1),     bit(BZ, 2),     bits(RZ, 3, 0), bit(BZ, 4),     bit(BZ, 3),
                                    bits(D, 4, 0)}},
    {0x0e, 5, true, 9, {5, 5, 5}, {bits(RW, 8, 0), bit(BY, 4),     bits(GW, 8, 0), bit(GY, 4),     bits(BW, 8, 0),
                                   bit(BZ, 4),     bits(RX, 4, 0), bit(GZ, 4),     bits(GY, 3, 0), bits(GX, 4, 0),
                                   bit(BZ, 0),     bits(GZ, 3, 0), bits(BX, 4, 0), bit(BZ, 1),     bits(BY, 3, 0),
                                   bits(RY, 4, 0), bit(BZ, 2),     bits(RZ, 4, 0), bit(BZ, 3),     bits(D, 4, 0)}},
    {0x12, 5, true, 8, {6, 5, 5}, {bits(RW, 7, 0), bit(GZ, 4),     bit(BY, 4),     bits(GW, 7, 0), bit(BZ, 2),
                                   bit(GY, 4),     bits(BW, 7, 0), bit(BZ, 3),     bit(BZ, 4),     bits(RX, 5, 0),
                                   bits(GY, 3, 0), bits(GX, 4, 0), bit(BZ, 0),     bits(GZ, 3, 0), bits(BX, 4, 0),
                                   bit(BZ, 1),     bits(BY, 3, 0), bits(RY, 5, 0), bits(RZ, 5, 0), bits(D, 4, 0)}},
    {0x16, 5, true, 8, {5, 6, 5}, {bits(RW, 7, 0), bit(BZ, 0),     bit(BY, 4),     bits(GW, 7, 0), bit(GY, 5),
                                   bit(GY, 4),     bits(BW, 7, 0), bit(GZ, 5),     bit(BZ, 4),     bits(RX, 4, 0),
                                   bit(GZ, 4),     bits(GY, 3, 0), bits(GX, 5, 0), bits(GZ, 3, 0), bits(BX, 4, 0),
                                   bit(BZ, 1),     bits(BY, 3, 0), bits(RY, 4, 0), bit(BZ, 2),     bits(RZ, 4, 0),
                                   bit(BZ, 3),     bits(D, 4, 0)}},
    {0x1a, 5, true, 8, {5, 5, 6}, {bits(RW, 7, 0), bit(BZ, 1),     bit(BY, 4),     bits(GW, 7, 0), bit(BY, 5),
                                   bit(GY, 4),     bits(BW, 7, 0), bit(BZ, 5),     bit(BZ, 4),     bits(RX, 4, 0),
                                   bit(GZ, 4),     bits(GY, 3, 0), bits(GX, 4, 0), bit(BZ, 0),     bits(GZ, 3, 0),
                                   bits(BX, 5, 0), bits(BY, 3, 0), bits(RY, 4, 0), bit(BZ, 2),     bits(RZ, 4, 0),
                                   bit(BZ, 3),     bits(D, 4, 0)}},
    {0x1e, 5, false, 6, {6, 6, 6}, {bits(RW, 5, 0), bit(GZ, 4),     bit(BZ, 0),     bit(BZ, 1),     bit(BY, 4),
                                    bits(GW, 5, 0), bit(GY, 5),     bit(BY, 5),     bit(BZ, 2),     bit(GY, 4),
                                    bits(BW, 5, 0), bit(GZ, 5),     bit(BZ, 3),     bit(BZ, 5),     bit(BZ, 4),
                                    bits(RX, 5, 0), bits(GY, 3, 0), bits(GX, 5, 0), bits(GZ, 3, 0), bits(BX, 5, 0),
                                    bits(BY, 3, 0), bits(RY, 5, 0), bits(RZ, 5, 0), bits(D, 4, 0)}},
    {0x03,
     5,
     false,
     10,
     {10, 10, 10},
     {bits(RW, 9, 0), bits(GW, 9, 0), bits(BW, 9, 0), bits(RX, 9, 0), bits(GX, 9, 0), bits(BX, 9, 0)}},
    {0x07,
     5,
     true,
     11,
     {9, 9, 9},
     {bits(RW, 9, 0), bits(GW, 9, 0), bits(BW, 9, 0), bits(RX, 8, 0), bit(RW, 10), bits(GX, 8, 0), bit(GW, 10),
      bits(BX, 8, 0), bit(BW, 10)}},
    {0x0b,
     5,
     true,
     12,
     {8, 8, 8},
     {bits(RW, 9, 0), bits(GW, 9, 0), bits(BW, 9, 0), bits(RX, 7, 0), reversed(RW, 11, 10), bits(GX, 7, 0),
      reversed(GW, 11, 10), bits(BX, 7, 0), reversed(BW, 11, 10)}},
    {0x0f,
     5,
     true,
     16,
     {4, 4, 4},
     {bits(RW, 9, 0), bits(GW, 9, 0), bits(BW, 9, 0), bits(RX, 3, 0), reversed(RW, 15, 10), bits(GX, 3, 0),
      reversed(GW, 15, 10), bits(BX, 3, 0), reversed(BW, 15, 10)}},
};

class BitReader {
public:
    // Reading starts at bit 0 of block[0], and position_ persists between calls, so each read
    // continues where the previous one stopped.
    explicit BitReader(const uint8_t* block) : block_(block) {}

    uint32_t read(int count)
    {
        uint32_t value = 0;
        // Bit position_ sits in byte position_ / 8 at bit position_ % 8, and the i-th bit read
        // becomes bit i of the result, lowest first.
        for (int i = 0; i < count; ++i, ++position_)
            value |= static_cast<uint32_t>((block_[position_ >> 3] >> (position_ & 7)) & 1) << i;
        return value;
    }

private:
    const uint8_t* block_;
    int position_ = 0;
};

// Two low bits of 00 or 01 select kModes[0] or kModes[1] directly. Otherwise all five low bits are
// compared with the remaining twelve codes, and a value that matches none returns null.
const Mode* find_mode(const uint8_t block[16])
{
    const int two = block[0] & 3;
    if (two < 2)
        return &kModes[two];
    const int five = block[0] & 31;
    for (int m = 2; m < 14; ++m)
        if (kModes[m].code == five)
            return &kModes[m];
    return nullptr;
}

// Keeps the low `bits` bits and reads them as two's complement by flipping and then subtracting
// the sign bit. With 5 bits, 0x1F gives (31 ^ 16) - 16 = -1 and 0x0F gives (15 ^ 16) - 16 = 15.
int32_t sign_extend(int32_t value, int bits)
{
    const int32_t sign = int32_t{1} << (bits - 1);
    return ((value & ((sign << 1) - 1)) ^ sign) - sign;
}

// Scales a `bits`-bit endpoint to the full 16-bit unsigned or 15-bit signed magnitude range. Zero
// stays zero and the largest code maps to the top; values between land mid-step, so 10-bit 512
// gives ((512 << 16) + 0x8000) >> 10 = 32800.
int32_t unquantize(int32_t value, int bits, bool is_signed)
{
    if (!is_signed) {
        if (bits >= 15 || value == 0)
            return value;
        if (value == (1 << bits) - 1)
            return 0xffff;
        return ((value << 16) + 0x8000) >> bits;
    }
    if (bits >= 16)
        return value;
    // The sign is set aside, the magnitude is scaled, and the sign is reapplied, so -v unquantizes
    // to exactly the negative of v.
    const bool negative = value < 0;
    int32_t magnitude = negative ? -value : value;
    if (magnitude == 0)
        return 0;
    // Magnitudes at or above the largest positive code saturate to 0x7fff; this includes the most
    // negative value, whose magnitude exceeds it.
    if (magnitude >= (1 << (bits - 1)) - 1)
        magnitude = 0x7fff;
    else
        magnitude = ((magnitude << 15) + 0x4000) >> (bits - 1);
    return negative ? -magnitude : magnitude;
}

// Scales by 31/64 (unsigned) or 31/32 with the sign moved to bit 15 (signed) to form a half-float
// bit pattern. For example, 0xffff becomes (65535 * 31) >> 6 = 31743, the largest finite half, and
// 32800 becomes 15887.
uint16_t finish_unquantize(int32_t value, bool is_signed)
{
    if (!is_signed)
        return static_cast<uint16_t>((value * 31) >> 6);
    if (value < 0)
        return static_cast<uint16_t>(0x8000 | (((-value) * 31) >> 5));
    return static_cast<uint16_t>((value * 31) >> 5);
}

// Subnormals are mantissa x 2^-24 and normals (mantissa + 1024) x 2^(exponent - 25). For 0x3C00,
// exponent 15 gives 1024 x 2^-10 = 1.0.
float half_to_float(uint16_t half)
{
    const int exponent = (half >> 10) & 31;
    const int mantissa = half & 1023;
    // With exponent 31, a zero mantissa is infinity and any other mantissa (a NaN) becomes
    // magnitude 0.
    float magnitude;
    if (exponent == 0)
        magnitude = std::ldexp(static_cast<float>(mantissa), -24);
    else if (exponent == 31)
        magnitude = mantissa == 0 ? INFINITY : 0.0f;
    else
        magnitude = std::ldexp(static_cast<float>(mantissa + 1024), exponent - 25);
    // The sign bit is applied in every case, so a negative NaN pattern comes out as -0.
    return (half & 0x8000) ? -magnitude : magnitude;
}

uint8_t tone_map(uint16_t half)
{
    const float value = half_to_float(half);
    // The negated test also sends NaN to 0, because every comparison with NaN is false.
    if (!(value > 0.0f))
        return 0;
    if (value >= 1.0f)
        return 255;
    return static_cast<uint8_t>(value * 255.0f + 0.5f);
}

} // namespace

int block_mode(const uint8_t block[16])
{
    const Mode* mode = find_mode(block);
    // Index into kModes plus one, keeping 0 free for reserved codes.
    return mode == nullptr ? 0 : static_cast<int>(mode - kModes) + 1;
}

void decode_block_half(const uint8_t block[16], bool is_signed, uint16_t rgb[48])
{
    const Mode* mode = find_mode(block);
    // A reserved mode yields all-zero halves (+0.0) and reads no further bits.
    if (mode == nullptr) {
        std::memset(rgb, 0, 48 * sizeof rgb[0]);
        return;
    }
    BitReader reader(block);
    // Skips the mode bits so that the first segment starts right after them.
    reader.read(mode->code_bits);
    // Zeroed because segments OR their bits in; any field a mode never names stays 0.
    int32_t field[13] = {};
    for (const Segment& segment : mode->segments) {
        // Each block bit lands at bit first + i * step of its field, one bit per read.
        for (int i = 0; i < segment.count; ++i)
            field[segment.field] |= static_cast<int32_t>(reader.read(1)) << (segment.first + i * segment.step);
    }
    // The first ten modes have two subsets, the last four one.
    const bool two_subsets = mode - kModes < 10;
    const int endpoints = two_subsets ? 4 : 2;
    // Only two-subset modes have a D segment; one-subset blocks use partition 0 in the tables.
    const int partition = two_subsets ? field[D] : 0;
    // Width of the base endpoint w, and of every endpoint once its delta has been resolved and
    // masked.
    const int base = mode->endpoint_bits;

    // endpoint[e][c]: e = w, x, y, z; c = red, green, blue.
    int32_t endpoint[4][3];
    for (int c = 0; c < 3; ++c) {
        // field[c * 4 + e] follows the enum order: red fields 0 to 3, green 4 to 7, blue 8 to 11.
        for (int e = 0; e < 4; ++e)
            endpoint[e][c] = field[c * 4 + e];
        if (is_signed)
            endpoint[0][c] = sign_extend(endpoint[0][c], base);
        for (int e = 1; e < endpoints; ++e) {
            if (mode->transformed) {
                const int32_t delta = sign_extend(endpoint[e][c], mode->delta_bits[c]);
                // The sum wraps to `base` bits. With base 10, w 1020 plus delta -8 gives 1012,
                // while delta +8 wraps to 4; signed blocks then sign-extend the result.
                endpoint[e][c] = (endpoint[0][c] + delta) & ((1 << base) - 1);
                if (is_signed)
                    endpoint[e][c] = sign_extend(endpoint[e][c], base);
            } else if (is_signed) {
                // Untransformed modes store every endpoint at full width, so a signed block just
                // sign-extends each one.
                endpoint[e][c] = sign_extend(endpoint[e][c], base);
            }
        }
        for (int e = 0; e < endpoints; ++e)
            endpoint[e][c] = unquantize(endpoint[e][c], base, is_signed);
    }

    // Two-subset modes use 3-bit indices, one-subset modes 4-bit ones.
    const int index_bits = two_subsets ? 3 : 4;
    const uint8_t* weights = bc7::weights(index_bits);
    for (int t = 0; t < 16; ++t) {
        const int subset = two_subsets ? bc7::kPartition[2][partition][t] : 0;
        // An anchor texel stores its index with one bit fewer; the omitted top bit is zero.
        const bool anchor = t == bc7::anchor(two_subsets ? 2 : 1, partition, subset);
        // Indices follow the header directly, in texel order, using the same reader.
        const int index = static_cast<int>(reader.read(anchor ? index_bits - 1 : index_bits));
        for (int c = 0; c < 3; ++c) {
            const int32_t a = endpoint[2 * subset][c];
            const int32_t b = endpoint[2 * subset + 1][c];
            // Weights are out of 64 and the +32 rounds: weight 32 between a = 100 and b = 200
            // gives (3200 + 6400 + 32) >> 6 = 150.
            const int32_t mixed = ((64 - weights[index]) * a + weights[index] * b + 32) >> 6;
            // The 31/64 or 31/32 scaling comes after blending, applied to the interpolated value.
            rgb[3 * t + c] = finish_unquantize(mixed, is_signed);
        }
    }
}

void decode_block(const uint8_t block[16], bool is_signed, uint8_t rgba[64])
{
    uint16_t rgb[48];
    decode_block_half(block, is_signed, rgb);
    for (int t = 0; t < 16; ++t) {
        for (int c = 0; c < 3; ++c)
            rgba[4 * t + c] = tone_map(rgb[3 * t + c]);
        // BC6H carries no alpha, so every texel is opaque.
        rgba[4 * t + 3] = 255;
    }
}

} // namespace bc6h
