#pragma once
// What the preview makes of a decoded picture: the softened rendering the
// pane shows for formats the platform's picture loader cannot draw, and the
// facts the information panel prints.

#include <cstdint>

#include "lib/image/picture.h"

// The picture in 8-bit RGB (alpha dropped, as a JPEG holds none), softened
// by one pass of the 3x3 binomial kernel (1 2 1 / 2 4 2 / 1 2 1, edges
// repeated), which hides the JPEG artefacts of the low-quality rendering.
image::Picture softened_for_preview(const image::Picture& picture);

// Distinct colours of the picture at 8 bits a sample, alpha included.
uint32_t colours_used(const image::Picture& picture);

// The colour depth the panel shows: bits a pixel of the decoded picture,
// 8 for a palette picture (its pixels are indexes).
uint8_t shown_bits_per_pixel(const image::Picture& picture, const image::FileFacts& facts);
