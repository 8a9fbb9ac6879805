#pragma once
// The command line's DDS options: registered on the parser under their own
// help heading, then resolved into the compressor's DdsOptions or a usage
// problem. Checks that need the picture (a cube map's shape, a level count
// beyond its chain) are the export's, per file.

#include <optional>
#include <string>

#include "lib/dds/dds_options.h"

namespace CLI {
class App;
}

// What was given on the command line, as given.
struct DdsCliChoices {
    std::string format;
    bool srgb = false;
    bool dx10 = false;
    std::optional<int> mips;
    bool no_mips = false;
    std::string mip_filter;
    bool normal_map = false;
    bool alpha_threshold = false;
    std::optional<int> keep_coverage;
    bool cube = false;
    bool no_dither = false;
    bool fast = false;
    bool best = false;
};

void add_dds_options(CLI::App& app, DdsCliChoices& choices);

struct DdsCliResolution {
    DdsOptions options;
    std::string problem; // empty when the choices make sense together
};

DdsCliResolution resolve_dds_options(const DdsCliChoices& choices);
