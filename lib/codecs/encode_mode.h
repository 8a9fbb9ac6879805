#pragma once
// The block encoders' effort, which every codec takes.

#include <cstdint>

// How hard the block encoders work. kDdsQuality (the default) searches every
// ordering of a colour block's texels along the principal axis into four
// runs, then refines the best by least squares, rounding endpoints to 5:6:5
// by least error, and polishes it by two rounds of single endpoint steps
// (for opaque DXT1 it also tries a 3-colour block, kept where it decodes
// nearer); kDdsFast starts from even steps along the principal axis and
// refines twice the same way, 4-colour blocks only; kDdsBest is a wider
// search for colour blocks polished by endpoint steps while they gain (and,
// for opaque DXT1, 3-colour blocks where they fit better) and, for
// interpolated alpha blocks, least-squares refits then single endpoint steps
// while they gain. BC7 maps the three to its fast, default and best efforts.
enum class DdsEncodeMode : uint8_t { kDdsQuality, kDdsFast, kDdsBest };
