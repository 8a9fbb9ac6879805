#include "apps/cli/dds_cli_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "lib/dds/formats_table.h"

namespace {

constexpr const char* kHeading = "DDS output (with -t dds)";

struct FilterName {
    const char* name;
    DdsMipFilter filter;
};
constexpr std::array<FilterName, 5> kFilters = {{{"box", DdsMipFilter::kBox},
                                                 {"triangle", DdsMipFilter::kTriangle},
                                                 {"kaiser", DdsMipFilter::kKaiser},
                                                 {"lanczos", DdsMipFilter::kLanczos},
                                                 {"mitchell", DdsMipFilter::kMitchell}}};

std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string filter_names()
{
    std::string names;
    for (const FilterName& f : kFilters) {
        names += (names.empty() ? "" : ", ") + std::string(f.name);
    }
    return names;
}

std::string resolve_format(const DdsCliChoices& c, DdsOptions& o)
{
    if (c.format.empty()) {
        return {};
    }
    const dds_format::NamedFormat named = dds_format::format_from_name(c.format);
    if (named.format == DdsFormat::kUnchosen) {
        return "unknown DDS format \"" + c.format + "\"; one of " + dds_format::format_names() +
               ", or a DXGI name such as BC1_UNORM or BC3_UNORM_SRGB";
    }
    if (dds_format::find_format(named.format) == nullptr) {
        return "the DDS format \"" + c.format + "\" is not written yet";
    }
    o.format = named.format;
    o.srgb = o.srgb || named.srgb;
    o.dx10 = o.dx10 || named.dxgi;
    return {};
}

std::string check_header(const DdsOptions& o)
{
    const dds_format::BlockFormat* f = dds_format::find_format(o.format);
    if (f == nullptr) {
        return {}; // the desktop program's choice, DXT3 or A8R8G8B8, has both forms
    }
    if (o.srgb && !dds_format::has_srgb(*f)) {
        return "--srgb needs a colour format with an sRGB form (" +
               dds_format::format_names_where(dds_format::has_srgb) + "); " + f->name + " has none";
    }
    if (o.dx10 && f->dxgi == 0) {
        return std::string("--dx10: ") + f->name + " has no DXGI format; choose another or leave out --dx10";
    }
    return {};
}

std::string resolve_mips(const DdsCliChoices& c, DdsOptions& o)
{
    if (c.mips && c.no_mips) {
        return "give --mips N or --no-mips, not both";
    }
    if (c.mips) {
        if (*c.mips < 1) {
            return "--mips counts the levels, the top one included: at least 1, not " + std::to_string(*c.mips);
        }
        o.mip_levels = *c.mips;
    }
    if (c.no_mips) {
        o.mip_levels = 1;
    }
    if (c.mip_filter.empty()) {
        return {};
    }
    if (o.mip_levels == 1) {
        return "--mip-filter has no levels to make with --no-mips or --mips 1";
    }
    const std::string wanted = lower(c.mip_filter);
    for (const FilterName& f : kFilters) {
        if (wanted == f.name) {
            o.filter = f.filter;
            return {};
        }
    }
    return "unknown mip filter \"" + c.mip_filter + "\"; one of " + filter_names();
}

std::string resolve_alpha(const DdsCliChoices& c, DdsOptions& o)
{
    if (c.keep_coverage && (*c.keep_coverage < 0 || *c.keep_coverage > 255)) {
        return "--keep-coverage takes an alpha reference from 0 to 255, not " + std::to_string(*c.keep_coverage);
    }
    o.alpha_threshold = c.alpha_threshold;
    o.keep_coverage = c.keep_coverage;
    const dds_format::BlockFormat* f = dds_format::find_format(o.format);
    if ((o.alpha_threshold || o.keep_coverage) && f != nullptr && !dds_format::keeps_alpha(*f)) {
        return std::string(o.alpha_threshold ? "--alpha-threshold" : "--keep-coverage") +
               " needs a format with alpha (" + dds_format::format_names_where(dds_format::keeps_alpha) + "); " +
               f->name + " has none";
    }
    if (o.normal_map && o.format == DdsFormat::kBc4) {
        return "--normal-map needs two or more channels; bc4 keeps one (bc5 keeps the two of a normal map)";
    }
    return {};
}

std::string resolve_effort(const DdsCliChoices& c, DdsOptions& o)
{
    if (c.fast && c.best) {
        return "give --fast or --best, not both";
    }
    o.mode = c.fast ? DdsEncodeMode::kDdsFast : c.best ? DdsEncodeMode::kDdsBest : DdsEncodeMode::kDdsQuality;
    return {};
}

} // namespace

void add_dds_options(CLI::App& app, DdsCliChoices& c)
{
    CLI::Option_group* group = app.add_option_group(kHeading, "How DDS textures are written (-t dds)");
    group->add_option("--dds-format", c.format,
                      "surface format: " + dds_format::format_names() +
                          "; or a DXGI name (BC1_UNORM, BC3_UNORM_SRGB, B8G8R8A8_UNORM, ...), any case. Default: "
                          "as the desktop program (DXT3 for sides that are powers of two from 16, else A8R8G8B8)");
    group->add_flag("--srgb", c.srgb,
                    "colour is sRGB (albedo, UI): the _SRGB DXGI format in a DX10 header, levels averaged in linear "
                    "light");
    group->add_flag("--dx10", c.dx10, "write the DX10 header even where an older reader's header would do");
    group->add_option("--mips", c.mips,
                      "number of mip-map levels, 1 = top level only; default: the full chain (with --dds-format at "
                      "any size, else where the desktop program makes one: sides powers of two)");
    group->add_flag("--no-mips", c.no_mips, "top level only (= --mips 1)");
    group->add_option("--mip-filter", c.mip_filter,
                      "filter that makes each level: " + filter_names() +
                          " (box is the 2x2 mean; the others keep more detail); default: box");
    group->add_flag("--normal-map", c.normal_map,
                    "the picture is a tangent-space normal map: every level renormalised");
    group->add_flag("--alpha-threshold", c.alpha_threshold,
                    "alpha cut-outs: alpha below 127 becomes 0, the rest 255, on every level");
    group
        ->add_option("--keep-coverage", c.keep_coverage,
                     "alpha-tested texture: scale each level's alpha so the share of texels above REF (0-255) "
                     "stays that of the top level, so foliage does not thin out in the distance")
        ->type_name("REF");
    group->add_flag("--cube", c.cube, "cube map: six square faces side by side across the width (+X -X +Y -Y +Z -Z)");
    group->add_flag("--no-dither", c.no_dither, "no ordered dither before 5:6:5 and other reduced formats");
    group->add_flag("--fast", c.fast, "quicker block encoding, a little lower quality");
    group->add_flag("--best", c.best, "slower block encoding where it gains quality");
}

DdsCliResolution resolve_dds_options(const DdsCliChoices& c)
{
    DdsCliResolution r;
    DdsOptions& o = r.options;
    o.srgb = c.srgb;
    o.dx10 = c.dx10;
    o.normal_map = c.normal_map;
    o.cube = c.cube;
    if (c.no_dither) {
        o.dither = false;
    }
    for (auto step : {resolve_format, resolve_mips, resolve_alpha, resolve_effort}) {
        r.problem = step(c, o);
        if (!r.problem.empty()) {
            return r;
        }
    }
    o.dx10 = o.dx10 || o.srgb; // only the DX10 header names sRGB formats
    r.problem = check_header(o);
    return r;
}
