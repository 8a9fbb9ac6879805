// Writes a picture as a BC7 DDS texture with a full mip-map chain, then
// reads the file back and says what it holds.
//   texture_example INPUT OUTPUT.dds
#include <cstdio>

#include <skarvel/texture.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s INPUT OUTPUT.dds\n", argv[0]);
        return 2;
    }
    skarvel::Result<skarvel::Picture> picture = skarvel::read_image(argv[1]);
    if (!picture) {
        std::fprintf(stderr, "%s\n", picture.error().message.c_str());
        return 1;
    }
    skarvel::DdsWriteOptions options;
    options.format = skarvel::SurfaceFormat::bc7;
    options.effort = skarvel::Effort::fast;
    if (skarvel::Result<void> written = skarvel::write_dds_file(*picture, argv[2], options); !written) {
        std::fprintf(stderr, "%s\n", written.error().message.c_str());
        return 1;
    }
    const skarvel::Result<skarvel::ImageFacts> facts = skarvel::image_info(argv[2]);
    if (!facts) {
        std::fprintf(stderr, "%s\n", facts.error().message.c_str());
        return 1;
    }
    std::printf("%ux%u %s, %u levels\n", facts->width, facts->height, facts->surface_format.c_str(), facts->mip_levels);
    return 0;
}
