// The command line's own logic, without running a conversion: arguments,
// how files become passes, the worker report, the progress line.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "apps/cli/cli_options.h"
#include "apps/cli/file_plan.h"
#include "apps/cli/job_report.h"
#include "apps/cli/progress.h"
#include "dds_export/export_dds.h"
#include "log/LogXML.h"
#include "core/formats.h"
#include "core/run_state.h"

LogXML app_log{LogXML::Deferred{}};

namespace {

namespace fs = std::filesystem;

class TempFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/skarvel-cli-unit-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }
    std::string touch(const std::string& name)
    {
        fs::path path = root / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
        return path.string();
    }
    CliParse parse(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "skarvel-cli");
        std::vector<const char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(argument.c_str());
        return parse_cli(static_cast<int>(argv.size()), argv.data(), 4);
    }
    fs::path root;
};

TEST_F(TempFiles, OptionsTakeEveryFormatNameAndDefaults)
{
    const std::string a = touch("a.png");
    CliParse p = parse({"-t", "DDS", a});
    ASSERT_EQ(p.outcome, CliParse::Outcome::Run) << p.err;
    EXPECT_EQ(p.options.to, kFilterDds);
    EXPECT_EQ(p.options.from, 0);
    EXPECT_EQ(p.options.output_dir, ".");
    EXPECT_EQ(p.options.log_path, "Skarv.xml");
    EXPECT_EQ(p.options.jobs, 4);
    EXPECT_FALSE(p.options.quality.has_value());
    EXPECT_EQ(p.options.timeout_seconds, 20);

    p = parse(
        {"--to", "jpeg", "--from", "tga", "-q", "80", "-j", "2", "-o", "out", "--log", "l.xml", "--timeout", "5", a});
    ASSERT_EQ(p.outcome, CliParse::Outcome::Run) << p.err;
    EXPECT_EQ(p.options.to, kFilterJpg);
    EXPECT_EQ(p.options.from, kFilterTga);
    EXPECT_EQ(p.options.quality, 80);
    EXPECT_EQ(p.options.jobs, 2);
    EXPECT_EQ(p.options.output_dir, "out");
    EXPECT_EQ(p.options.log_path, "l.xml");
    EXPECT_EQ(p.options.timeout_seconds, 5);
}

TEST_F(TempFiles, BadArgumentsAreUsageErrorsOnOneLine)
{
    const std::string a = touch("a.png");
    const std::string odd = touch("notes.txt");
    const std::vector<std::vector<std::string>> cases = {
        {"-t", "gif", a},
        {"-t", "png", "-f", "gif", a},
        {"-t", "png", "--skip-existing", "--newer", a},
        {"-t", "png", "-q", "0", a},
        {"-t", "png", "-q", "101", a},
        {"-t", "png", "-j", "0", a},
        {"-t", "png"},
        {a},
    };
    for (const auto& arguments : cases) {
        CliParse p = parse(arguments);
        EXPECT_EQ(p.outcome, CliParse::Outcome::Exit) << ::testing::PrintToString(arguments);
        EXPECT_EQ(p.exit_status, kExitUsage) << ::testing::PrintToString(arguments);
        EXPECT_EQ(p.err.find('\n'), std::string::npos) << p.err;
        EXPECT_EQ(p.err.rfind("skarvel-cli: ", 0), 0u) << p.err;
    }
    // The files themselves are the plan's business: one missing fails alone.
    EXPECT_EQ(parse({"-t", "png", odd, (root / "missing.png").string()}).outcome, CliParse::Outcome::Run);
}

// ---------------------------------------------------------------- plan

class Plan : public TempFiles {
protected:
    FilePlan plan(std::vector<std::string> arguments)
    {
        arguments.push_back("-o");
        arguments.push_back((root / "out").string());
        CliParse p = parse(arguments);
        EXPECT_EQ(p.outcome, CliParse::Outcome::Run) << p.err;
        return plan_files(p.options);
    }
    std::string in(const std::string& name) const { return (root / name).string(); }
    std::string out(const std::string& name) const { return (root / "out" / name).string(); }
};

TEST_F(Plan, OutputsAreClaimedOnceAndNeverReplaceAnInput)
{
    touch("a.png");
    touch("a.jpg");
    touch("b.dds");
    touch("notes.dds.txt");
    touch("out/c.png");
    struct Case {
        std::vector<std::string> arguments;
        std::vector<PlanReason> reasons; // per planned file, in order
    };
    const std::vector<Case> cases = {
        {{"-t", "dds", in("a.png"), in("a.jpg")}, {PlanReason::kNone, PlanReason::kCollision}},
        {{"-t", "dds", "--keep-extension", in("a.png"), in("a.jpg")}, {PlanReason::kNone, PlanReason::kNone}},
        {{"-t", "png", in("a.png"), in("a.png")}, {PlanReason::kNone, PlanReason::kDuplicate}},
        {{"-t", "png", in("out/c.png")}, {PlanReason::kOverwritesItself}},
        {{"-t", "png", in("missing.png"), in("a.png")}, {PlanReason::kCannotRead, PlanReason::kNone}},
        {{"-t", "png", in("b.dds"), in("notes.dds.txt")}, {PlanReason::kNone, PlanReason::kUnknownFormat}},
    };
    for (const Case& c : cases) {
        const FilePlan p = plan(c.arguments);
        ASSERT_EQ(p.files.size(), c.reasons.size()) << ::testing::PrintToString(c.arguments);
        for (size_t i = 0; i < c.reasons.size(); ++i)
            EXPECT_EQ(p.files[i].reason, c.reasons[i]) << ::testing::PrintToString(c.arguments) << " file " << i;
    }
}

TEST_F(Plan, AnOutputThatIsAnotherInputIsRefused)
{
    touch("a.png");
    touch("a.dds");
    CliParse p = parse({"-t", "dds", "-o", root.string(), in("a.png"), in("a.dds")});
    ASSERT_EQ(p.outcome, CliParse::Outcome::Run);
    const FilePlan got = plan_files(p.options);
    ASSERT_EQ(got.files.size(), 2u);
    EXPECT_EQ(got.files[0].reason, PlanReason::kOverwritesInput);
    EXPECT_EQ(got.files[0].other, in("a.dds"));
    EXPECT_EQ(got.files[1].reason, PlanReason::kOverwritesItself);
    EXPECT_NE(describe_plan_reason(got.files[0]).find(in("a.dds")), std::string::npos);
}

TEST_F(Plan, FoldersGiveTheirImagesInNameOrderAndReportTheRest)
{
    touch("in/b.PNG");
    touch("in/a.Jpeg");
    touch("in/readme.txt");
    touch("in/sub/c.tga");
    ASSERT_EQ(symlink("nowhere.png", (root / "in" / "dangling.png").c_str()), 0);
    ASSERT_EQ(symlink("..", (root / "in" / "sub" / "up").c_str()), 0);

    FilePlan flat = plan({"-t", "bmp", in("in")});
    ASSERT_EQ(flat.files.size(), 3u);
    EXPECT_EQ(flat.files[0].input, in("in/a.Jpeg"));
    EXPECT_EQ(flat.files[0].output, out("a.bmp"));
    EXPECT_EQ(flat.files[1].input, in("in/b.PNG"));
    EXPECT_EQ(flat.files[2].input, in("in/dangling.png"));
    EXPECT_EQ(flat.files[2].reason, PlanReason::kCannotRead);
    ASSERT_EQ(flat.notes.size(), 2u);
    EXPECT_EQ(flat.notes[0].kind, PlanNote::Kind::kNotAnImage);
    EXPECT_EQ(flat.notes[1].kind, PlanNote::Kind::kFolderNotEntered);

    FilePlan deep = plan({"-t", "bmp", "-r", "-f", "tga", in("in")});
    ASSERT_EQ(deep.files.size(), 1u) << "-f keeps a folder's files of that format";
    EXPECT_EQ(deep.files[0].output, out("sub/c.bmp"));
    EXPECT_EQ(deep.notes.back().kind, PlanNote::Kind::kLinkLoop);
}

TEST_F(Plan, AnOutputFolderInsideTheTreeIsNotConvertedAgain)
{
    touch("tree/a.png");
    touch("tree/textures/a.dds"); // made by an earlier run
    CliParse p = parse({"-t", "dds", "-r", "-o", in("tree/textures"), in("tree")});
    ASSERT_EQ(p.outcome, CliParse::Outcome::Run) << p.err;
    const FilePlan got = plan_files(p.options);
    ASSERT_EQ(got.files.size(), 1u);
    EXPECT_EQ(got.files[0].input, in("tree/a.png"));
    ASSERT_EQ(got.notes.size(), 1u);
    EXPECT_EQ(got.notes[0].kind, PlanNote::Kind::kOutputFolder);
}

TEST_F(Plan, AnUnreadableFolderFailsAloneAndTheOthersGoOn)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    touch("locked/a.png");
    touch("open/b.png");
    fs::permissions(root / "locked", fs::perms::none);
    FilePlan p = plan({"-t", "bmp", "-r", in("locked"), in("open")});
    fs::permissions(root / "locked", fs::perms::owner_all);
    ASSERT_EQ(p.files.size(), 2u);
    EXPECT_EQ(p.files[0].input, in("locked"));
    EXPECT_EQ(p.files[0].reason, PlanReason::kCannotRead);
    EXPECT_EQ(p.files[0].error_number, EACCES);
    EXPECT_EQ(p.files[1].step, PlanStep::kConvert);
}

TEST(JobReport, RoundTripsEntriesFlagsAndProfile)
{
    JobReport report;
    report.outcome.step = FileStep::kDdsExport;
    report.outcome.dds.failure = DdsExportFailure::kBadBytesPerPixel;
    report.outcome.dds.width = 640;
    report.outcome.dds.bytes_per_pixel = 1;
    report.outcome.decode_reason = "timed out";
    report.flags.profile_ready = true;
    report.flags.mipmaps_explained = true;
    report.flags.png_input = true;
    report.flags.profile.nMipMode = kMipGenerate;
    report.flags.profile.nSurfaceFormat = kSurfaceDxt3;
    report.flags.profile.rgbaFade[2] = 77;
    LogEntry plain;
    plain.time = "12:34:56";
    plain.text = "Working...";
    LogEntry sourced;
    sourced.time = "12:34:57";
    sourced.kind = kCriticalEvent;
    sourced.has_source_file = true;
    sourced.source_file = "Skarv";
    sourced.line = 648;
    sourced.text = std::string("Cannot convert \"a\0b\" to <c>", 27);
    report.entries = {plain, sourced};

    std::optional<JobReport> back = decode_report(encode_report(report));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->outcome.step, FileStep::kDdsExport);
    EXPECT_EQ(back->outcome.dds.failure, DdsExportFailure::kBadBytesPerPixel);
    EXPECT_EQ(back->outcome.dds.width, 640u);
    EXPECT_EQ(back->outcome.dds.bytes_per_pixel, 1);
    EXPECT_EQ(back->outcome.decode_reason, "timed out");
    EXPECT_EQ(describe_outcome(back->outcome), describe_outcome(report.outcome));
    EXPECT_TRUE(back->flags.profile_ready);
    EXPECT_FALSE(back->flags.dxt_explained);
    EXPECT_TRUE(back->flags.mipmaps_explained);
    EXPECT_FALSE(back->flags.jpeg_input);
    EXPECT_TRUE(back->flags.png_input);
    EXPECT_EQ(std::memcmp(&back->flags.profile, &report.flags.profile, sizeof(DdsProfile)), 0);
    ASSERT_EQ(back->entries.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back->entries[i].time, report.entries[i].time);
        EXPECT_EQ(back->entries[i].kind, report.entries[i].kind);
        EXPECT_EQ(back->entries[i].has_source_file, report.entries[i].has_source_file);
        EXPECT_EQ(back->entries[i].source_file, report.entries[i].source_file);
        EXPECT_EQ(back->entries[i].line, report.entries[i].line);
        EXPECT_EQ(back->entries[i].text, report.entries[i].text);
    }
}

TEST(JobReport, CutOrPaddedReportsAreRefused)
{
    JobReport report;
    LogEntry entry;
    entry.text = "Working...";
    report.entries = {entry};
    const std::string bytes = encode_report(report);
    for (size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_FALSE(decode_report(bytes.substr(0, cut)).has_value()) << cut;
    EXPECT_FALSE(decode_report(bytes + "x").has_value());
    std::string bad_flag = bytes;
    bad_flag[1] = 7;
    EXPECT_FALSE(decode_report(bad_flag).has_value());
}

TEST(JobReport, AFileRedoneOnlyWhenItLoggedWhatAnEarlierFileAlreadyLogged)
{
    RunFlags none;
    RunFlags profile;
    profile.profile_ready = true;
    RunFlags explained = profile;
    explained.mipmaps_explained = true;
    // before, after, in order, redo?
    EXPECT_FALSE(diverges(none, profile, none));       // first to fill the profile
    EXPECT_TRUE(diverges(none, profile, profile));     // an earlier file filled it meanwhile
    EXPECT_FALSE(diverges(profile, profile, profile)); // started with it filled
    EXPECT_TRUE(diverges(profile, explained, explained));
    EXPECT_FALSE(diverges(profile, explained, profile));
    RunFlags png = none;
    png.png_input = true;
    EXPECT_FALSE(diverges(none, png, png)); // input flags log nothing
}

TEST(JobReport, RunFlagsComeBackIntoTheRun)
{
    reset_run_state();
    reset_dds_export();
    RunFlags flags;
    flags.profile_ready = true;
    flags.dxt_explained = true;
    flags.jpeg_input = true;
    flags.profile.nSurfaceFormat = kSurfaceA8R8G8B8;
    apply_run_flags(flags);
    RunFlags now = current_run_flags();
    EXPECT_TRUE(now.profile_ready);
    EXPECT_TRUE(now.dxt_explained);
    EXPECT_FALSE(now.mipmaps_explained);
    EXPECT_TRUE(now.jpeg_input);
    EXPECT_FALSE(now.png_input);
    EXPECT_EQ(static_cast<int>(now.profile.nSurfaceFormat), kSurfaceA8R8G8B8); // a copy: the record is packed
    // A later file cannot refill the profile of the run.
    RunFlags later = flags;
    later.profile.nSurfaceFormat = kSurfaceDxt3;
    apply_run_flags(later);
    EXPECT_EQ(static_cast<int>(current_run_flags().profile.nSurfaceFormat), kSurfaceA8R8G8B8);
    // Setting them exactly also takes flags back.
    set_run_flags(RunFlags{});
    now = current_run_flags();
    EXPECT_FALSE(now.profile_ready || now.dxt_explained || now.mipmaps_explained || now.jpeg_input || now.png_input);
    EXPECT_EQ(static_cast<int>(now.profile.nSurfaceFormat), 0);
    reset_run_state();
    reset_dds_export();
}

TEST(Progress, LineShowsCountsRateTimeLeftAndTheFileWithinTheWidth)
{
    std::string line = progress_line(5, 20, "photo-005.png", 2.0, 100);
    EXPECT_NE(line.find("[#####...............]"), std::string::npos) << line;
    EXPECT_NE(line.find(" 5/20 "), std::string::npos) << line;
    EXPECT_NE(line.find("2.5 files/s"), std::string::npos) << line;
    EXPECT_NE(line.find("0:06 left"), std::string::npos) << line; // 15 files at 2.5 per second
    EXPECT_NE(line.find("photo-005.png"), std::string::npos) << line;

    const std::string long_name(200, 'n');
    line = progress_line(1, 3, long_name + "-end.png", 1.0, 70);
    EXPECT_LE(line.size(), 70u);
    EXPECT_NE(line.find("-end.png"), std::string::npos) << line;
    EXPECT_NE(line.find("..."), std::string::npos) << line;

    line = progress_line(0, 3, "", 0.0, 80);
    EXPECT_NE(line.find("--:--"), std::string::npos) << line;
    EXPECT_NE(progress_line(3, 3, "x", 1.0, 80).find("[####################]"), std::string::npos);
}

TEST(Progress, NothingIsWrittenWhenNotEnabled)
{
    FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    ProgressBar bar(sink, false, 3);
    bar.file_done("a.png");
    bar.finish();
    EXPECT_EQ(std::ftell(sink), 0);
    ProgressBar shown(sink, true, 3);
    shown.file_done("a.png");
    EXPECT_GT(std::ftell(sink), 0);
    std::fclose(sink);
}

} // namespace
