#pragma once
// How hard the BC7 encoder searches: a header of its own, so that the block
// code takes it without the level encoder's interface (bc7_encode.h).

#include <cstdint>

namespace bc7 {

enum class Effort : uint8_t { kFast, kDefault, kBest };

} // namespace bc7
