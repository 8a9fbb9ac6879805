#include "dds/interpolated_block.h"

#include <algorithm>
#include <climits>

namespace interpolated {

void palette(int first, int second, int* values)
{
    values[0] = first;
    values[1] = second;
    if (first > second) {
        for (int i = 2; i < 8; ++i) {
            values[i] = ((8 - i) * first + (i - 1) * second) / 7;
        }
    } else {
        for (int i = 2; i < 6; ++i) {
            values[i] = ((6 - i) * first + (i - 1) * second) / 5;
        }
        values[6] = 0;
        values[7] = 255;
    }
}

namespace {

struct Fit {
    int first = 0;
    int second = 0;
    int error = INT_MAX;
    uint8_t codes[16] = {};
};

// Nearest palette entry of every value, and the sum of squared errors.
Fit fit_with(const uint8_t* values, int first, int second)
{
    Fit fit;
    fit.first = first;
    fit.second = second;
    int entries[8];
    palette(first, second, entries);
    int total = 0;
    for (int i = 0; i < 16; ++i) {
        int best = INT_MAX;
        int code = 0;
        for (int c = 0; c < 8; ++c) {
            const int d = values[i] - entries[c];
            if (d * d < best) {
                best = d * d;
                code = c;
            }
        }
        fit.codes[i] = static_cast<uint8_t>(code);
        total += best;
    }
    fit.error = total;
    return fit;
}

void keep_better(Fit& best, const Fit& candidate)
{
    if (candidate.error < best.error) {
        best = candidate;
    }
}

// The six-value mode spans the values other than 0 and 255, which it has
// exactly.
Fit best_six(const uint8_t* values)
{
    int low = 255;
    int high = 0;
    for (int i = 0; i < 16; ++i) {
        if (values[i] != 0 && values[i] != 255) {
            low = std::min<int>(low, values[i]);
            high = std::max<int>(high, values[i]);
        }
    }
    if (low > high) {
        low = high = 0;
    }
    return fit_with(values, low, high);
}

// The eight-value mode without a search: each value's code comes from its
// place along the range, found with one multiplication; the sums for a
// least-squares refit are gathered on the way.
struct QuickSums {
    int ss = 0, st = 0, tt = 0, sv = 0, tv = 0; // in sevenths
};

// Written without tables or branches in its loops, so that the compiler
// works on all 16 values at once.
Fit quick_eight(const uint8_t* values, int upper, int lower, QuickSums* sums)
{
    Fit fit;
    fit.first = upper;
    fit.second = lower;
    const int range = upper - lower;
    const int reciprocal = (7 << 16) / range;
    int places[16];
    int errors[16];
    for (int i = 0; i < 16; ++i) {
        // Place 0 is the lower end, 7 the upper; place p decodes as
        // lower + p x range / 7 rounded down, so a value may lie nearer the
        // place above the one its share points at.
        const int v = values[i];
        const int offset = std::clamp(v - lower, 0, range);
        const int place = std::min(7, (offset * reciprocal + (1 << 15)) >> 16);
        const int next = std::min(7, place + 1);
        const int here = v - (lower + place * range / 7);
        const int above = v - (lower + next * range / 7);
        const bool up = above * above < here * here;
        places[i] = up ? next : place;
        errors[i] = up ? above * above : here * here;
    }
    int total = 0;
    for (int i = 0; i < 16; ++i) {
        total += errors[i];
    }
    fit.error = total;
    static constexpr uint8_t kCodeAt[8] = {1, 7, 6, 5, 4, 3, 2, 0};
    for (int i = 0; i < 16; ++i) {
        fit.codes[i] = kCodeAt[places[i]];
    }
    if (sums != nullptr) {
        for (int i = 0; i < 16; ++i) {
            const int place = places[i];
            const int t = 7 - place;
            sums->ss += place * place;
            sums->st += place * t;
            sums->tt += t * t;
            sums->sv += place * values[i];
            sums->tv += t * values[i];
        }
    }
    return fit;
}

// Least-squares endpoints from the sums (upper weighs place / 7).
bool refit_from_sums(const QuickSums& q, int* upper, int* lower)
{
    const int64_t det = static_cast<int64_t>(q.ss) * q.tt - static_cast<int64_t>(q.st) * q.st;
    if (det == 0) {
        return false;
    }
    // Weights are in sevenths: the solution scales by 7.
    const double u = 7.0 * (double(q.sv) * q.tt - double(q.tv) * q.st) / static_cast<double>(det);
    const double l = 7.0 * (double(q.tv) * q.ss - double(q.sv) * q.st) / static_cast<double>(det);
    *upper = std::clamp(static_cast<int>(u + 0.5), 0, 255);
    *lower = std::clamp(static_cast<int>(l + 0.5), 0, 255);
    return *upper > *lower;
}

// Blocks already this close (a squared error of 2 per value) gain too
// little from a refit to be worth its time.
constexpr int kRefitAbove = 32;

bool has_extreme(const uint8_t* values)
{
    for (int i = 0; i < 16; ++i) {
        if (values[i] == 0 || values[i] == 255) {
            return true;
        }
    }
    return false;
}

// Least-squares refits of the quick placement while they gain, then the
// endpoints moved a step each way while that gains: as near as a wide
// search of endpoints around the range's ends, at a fraction of its time.
Fit refined_eight(const uint8_t* values, int high, int low)
{
    QuickSums sums;
    Fit best = quick_eight(values, high, low, &sums);
    for (int round = 0; round < 3 && best.error > 0; ++round) {
        int upper = 0;
        int lower = 0;
        if (!refit_from_sums(sums, &upper, &lower)) {
            break;
        }
        QuickSums next_sums;
        const Fit next = quick_eight(values, upper, lower, &next_sums);
        if (next.error >= best.error) {
            break;
        }
        best = next;
        sums = next_sums;
    }
    for (int round = 0; round < 8 && best.error > 0; ++round) {
        const Fit start = best;
        for (int du = -1; du <= 1; ++du) {
            for (int dl = -1; dl <= 1; ++dl) {
                const int u = start.first + du;
                const int l = start.second + dl;
                if ((du | dl) != 0 && u <= 255 && l >= 0 && u > l) {
                    keep_better(best, quick_eight(values, u, l, nullptr));
                }
            }
        }
        if (best.error == start.error) {
            break;
        }
    }
    return best;
}

void write(const Fit& fit, uint8_t* out)
{
    out[0] = static_cast<uint8_t>(fit.first);
    out[1] = static_cast<uint8_t>(fit.second);
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i) {
        bits |= static_cast<uint64_t>(fit.codes[i]) << (3 * i);
    }
    for (int b = 0; b < 6; ++b) {
        out[2 + b] = static_cast<uint8_t>(bits >> (8 * b));
    }
}

} // namespace

void encode(const uint8_t* values, DdsEncodeMode mode, uint8_t* out)
{
    const auto [low_it, high_it] = std::minmax_element(values, values + 16);
    const int low = *low_it;
    const int high = *high_it;
    if (low == high) {
        Fit flat;
        flat.first = high;
        flat.second = low;
        write(flat, out); // every code 0: the first endpoint
        return;
    }
    if (mode == DdsEncodeMode::kDdsBest) {
        Fit best = refined_eight(values, high, low);
        keep_better(best, best_six(values));
        write(best, out);
        return;
    }
    // The range's ends, then (by default) one least-squares refit of them;
    // the six-value mode only where 0 or 255 occur, which it has exactly.
    QuickSums sums;
    Fit best = quick_eight(values, high, low, mode == DdsEncodeMode::kDdsFast ? nullptr : &sums);
    int upper = 0;
    int lower = 0;
    if (mode != DdsEncodeMode::kDdsFast && best.error > kRefitAbove && refit_from_sums(sums, &upper, &lower)) {
        keep_better(best, quick_eight(values, upper, lower, nullptr));
    }
    if (best.error > 0 && has_extreme(values)) {
        keep_better(best, best_six(values));
    }
    write(best, out);
}

void decode(const uint8_t* block, uint8_t* values)
{
    int entries[8];
    palette(block[0], block[1], entries);
    uint64_t bits = 0;
    for (int b = 0; b < 6; ++b) {
        bits |= static_cast<uint64_t>(block[2 + b]) << (8 * b);
    }
    for (int i = 0; i < 16; ++i) {
        values[i] = static_cast<uint8_t>(entries[(bits >> (3 * i)) & 7]);
    }
}

} // namespace interpolated
