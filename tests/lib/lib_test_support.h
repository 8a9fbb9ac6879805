#pragma once
// Shared pieces of the library's tests: synthetic pictures that exercise
// every block encoder (gradients, edges, noise, partial alpha), the same
// picture in the internal type for the export the library is held to, a
// scratch folder, and error measures.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/image/picture.h"
#include "skarvel/texture.h"

namespace lib_test {

namespace fs = std::filesystem;

// A picture of `channels` 8-bit channels: smooth ramps in two directions,
// a hard diagonal edge, a little noise, and (with alpha) a ramp of alpha
// with fully transparent and fully opaque corners. The same arguments give
// the same samples.
skarvel::Picture pattern(uint32_t width, uint32_t height, uint32_t channels, uint32_t seed = 1);

// The same picture as the readers hand it to the export.
image::Picture internal(const skarvel::Picture& picture);

// A fresh folder under the system's temporary folder, removed at the end.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    fs::path file(const std::string& name) const { return root / name; }
    std::vector<std::string> listing() const;

private:
    fs::path root;
};

std::vector<uint8_t> read_bytes(const fs::path& path);
void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes);

// Peak signal-to-noise ratio in dB of `b` against `a` over the first
// `channels` channels of two RGBA-or-fewer pictures of the same shape;
// infinity for equal ones.
double psnr(const skarvel::Picture& a, const skarvel::Picture& b, uint32_t channels);
// The largest difference of any sample.
int max_difference(const skarvel::Picture& a, const skarvel::Picture& b);

// The picture widened to RGBA (grey spread, missing alpha opaque).
skarvel::Picture rgba(const skarvel::Picture& picture);

} // namespace lib_test
