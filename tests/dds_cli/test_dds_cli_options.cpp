// The DDS options as a script gives them: each spelling, each default and
// each bad combination, resolved as the command line resolves them.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "apps/cli/dds_cli_options.h"

namespace {

struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* problem; // a part of the message, or "" when accepted
    DdsFormat format = DdsFormat::kUnchosen;
    bool srgb = false;
    bool dx10 = false;
    int mip_levels = 0;
    DdsMipFilter filter = DdsMipFilter::kUnchosen;
    DdsEncodeMode mode = DdsEncodeMode::kDdsQuality;
};

DdsCliResolution parse(const std::vector<std::string>& args)
{
    CLI::App app;
    DdsCliChoices choices;
    add_dds_options(app, choices);
    std::vector<const char*> argv{"skarvel-cli"};
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    app.parse(static_cast<int>(argv.size()), argv.data());
    return resolve_dds_options(choices);
}

class DdsCliOptions : public testing::TestWithParam<Case> {};

TEST_P(DdsCliOptions, ResolveToOptionsOrAClearProblem)
{
    const Case& c = GetParam();
    const DdsCliResolution r = parse(c.args);
    if (*c.problem != '\0') {
        EXPECT_NE(r.problem.find(c.problem), std::string::npos) << r.problem;
        return;
    }
    ASSERT_EQ("", r.problem);
    EXPECT_EQ(c.format, r.options.format);
    EXPECT_EQ(c.srgb, r.options.srgb);
    EXPECT_EQ(c.dx10, r.options.dx10);
    EXPECT_EQ(c.mip_levels, r.options.mip_levels);
    EXPECT_EQ(c.filter, r.options.filter);
    EXPECT_EQ(c.mode, r.options.mode);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DdsCliOptions,
    testing::Values(
        Case{"nothing_keeps_the_desktop_choice", {}, ""},
        Case{"our_name", {"--dds-format", "dxt5"}, "", DdsFormat::kDxt5},
        Case{"our_name_any_case", {"--dds-format", "BC5"}, "", DdsFormat::kBc5},
        Case{"dxgi_name_takes_dx10", {"--dds-format", "bc1_unorm"}, "", DdsFormat::kDxt1, false, true},
        Case{"dxgi_srgb_name", {"--dds-format", "BC3_UNORM_SRGB"}, "", DdsFormat::kDxt5, true, true},
        Case{"bc7", {"--dds-format", "bc7"}, "", DdsFormat::kBc7},
        Case{"bc7_dxgi_name", {"--dds-format", "bc7_unorm"}, "", DdsFormat::kBc7, false, true},
        Case{"bc7_dxgi_srgb_name", {"--dds-format", "Bc7_Unorm_Srgb"}, "", DdsFormat::kBc7, true, true},
        Case{"srgb_flag_takes_dx10", {"--dds-format", "dxt1", "--srgb"}, "", DdsFormat::kDxt1, true, true},
        Case{"srgb_on_the_desktop_choice", {"--srgb"}, "", DdsFormat::kUnchosen, true, true},
        Case{"dx10_alone", {"--dds-format", "a8r8g8b8", "--dx10"}, "", DdsFormat::kA8R8G8B8, false, true},
        Case{"mips", {"--mips", "3"}, "", DdsFormat::kUnchosen, false, false, 3},
        Case{"no_mips", {"--no-mips"}, "", DdsFormat::kUnchosen, false, false, 1},
        Case{"filter", {"--mip-filter", "Lanczos"}, "", DdsFormat::kUnchosen, false, false, 0, DdsMipFilter::kLanczos},
        Case{"fast",
             {"--fast"},
             "",
             DdsFormat::kUnchosen,
             false,
             false,
             0,
             DdsMipFilter::kUnchosen,
             DdsEncodeMode::kDdsFast},
        Case{"best",
             {"--best"},
             "",
             DdsFormat::kUnchosen,
             false,
             false,
             0,
             DdsMipFilter::kUnchosen,
             DdsEncodeMode::kDdsBest},
        Case{"unknown_format", {"--dds-format", "dxt9"}, "unknown DDS format \"dxt9\"; one of dxt1"},
        Case{"unknown_dxgi_name", {"--dds-format", "BC6H_UF16"}, "unknown DDS format"},
        Case{"srgb_without_a_colour_format", {"--dds-format", "bc4", "--srgb"}, "--srgb needs a colour format"},
        Case{"srgb_16_bit", {"--dds-format", "r5g6b5", "--srgb"}, "r5g6b5 has none"},
        Case{"dx10_without_dxgi_form", {"--dds-format", "r8g8b8", "--dx10"}, "r8g8b8 has no DXGI format"},
        Case{"mips_zero", {"--mips", "0"}, "at least 1, not 0"},
        Case{"mips_and_no_mips", {"--mips", "4", "--no-mips"}, "not both"},
        Case{"filter_without_levels", {"--no-mips", "--mip-filter", "box"}, "no levels to make"},
        Case{"unknown_filter", {"--mip-filter", "gauss"}, "one of box, triangle, kaiser, lanczos, mitchell"},
        Case{"coverage_out_of_range", {"--keep-coverage", "300"}, "0 to 255, not 300"},
        Case{"threshold_without_alpha", {"--dds-format", "dxt1", "--alpha-threshold"}, "dxt1 has none"},
        Case{"coverage_without_alpha", {"--dds-format", "bc5", "--keep-coverage", "128"}, "needs a format with alpha"},
        Case{"normal_map_in_one_channel", {"--dds-format", "bc4", "--normal-map"}, "two or more channels"},
        Case{"fast_and_best", {"--fast", "--best"}, "--fast or --best, not both"}),
    [](const testing::TestParamInfo<Case>& param_info) { return std::string(param_info.param.name); });

TEST(DdsCliOptions, FlagsReachTheOptions)
{
    const DdsCliResolution r = parse({"--dds-format", "dxt1a", "--normal-map", "--alpha-threshold", "--keep-coverage",
                                      "100", "--cube", "--no-dither"});
    ASSERT_EQ("", r.problem);
    EXPECT_TRUE(r.options.normal_map);
    EXPECT_TRUE(r.options.alpha_threshold);
    EXPECT_EQ(100, r.options.keep_coverage.value_or(-1));
    EXPECT_TRUE(r.options.cube);
    EXPECT_EQ(false, r.options.dither.value_or(true));
    EXPECT_FALSE(r.options.nothing_chosen());
    EXPECT_TRUE(parse({}).options.nothing_chosen());
}

TEST(DdsCliOptions, HelpGroupsThemUnderTheirOwnHeading)
{
    CLI::App app;
    DdsCliChoices choices;
    app.add_option("--other", choices.format, "an option of the program's own");
    add_dds_options(app, choices);
    const std::string help = app.help();
    const size_t heading = help.find("DDS output");
    ASSERT_NE(heading, std::string::npos) << help;
    EXPECT_LT(help.find("--other"), heading);
    for (const char* name : {"--dds-format", "--srgb", "--dx10", "--mips", "--no-mips", "--mip-filter", "--normal-map",
                             "--alpha-threshold", "--keep-coverage", "--cube", "--no-dither", "--fast", "--best"}) {
        EXPECT_GT(help.find(name), heading) << name;
    }
}

} // namespace
