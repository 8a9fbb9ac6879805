// The conversion core: each way a file can fail comes back as its step and
// the facts its reason needs, the caller's hooks mark only the steps
// reached, and a converted file is there.

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/convert_file.h"
#include "core/formats.h"
#include "dds_export/export_dds.h"
#include "log/LogXML.h"

namespace fs = std::filesystem;

namespace {

// Sample inputs come from the folder the build names in SKARVEL_SAMPLES; every file these tests
// write goes to the scratch folder instead.
std::string sample(const std::string& name)
{
    return std::string(SKARVEL_SAMPLES) + "/" + name;
}

// Each test gets its own fresh folder under /tmp, so outputs never meet across tests and the final
// emptiness check sees only that test's failures.
class ConvertFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/skarvel-convert-XXXXXX";
        // mkdtemp fills in the XXXXXX of `pattern` in place, and the ASSERT ends SetUp if no
        // folder could be made.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // The DDS export's own notes are not what these tests look at.
        app_log.set_entry_sink([](const LogEntry&) {});
    }
    void TearDown() override
    {
        app_log.set_entry_sink(nullptr);
        // The DDS export keeps run-wide state, so it is reset before the next test; then the
        // scratch folder goes with everything in it.
        reset_dds_export();
        fs::remove_all(root);
    }
    // Builds a request with default options, so each test changes only paths and formats; hooks
    // default to none.
    FileOutcome convert(const std::string& input, int input_format, const std::string& output, int output_format,
                        const ConvertHooks& hooks = {})
    {
        ConvertRequest request;
        request.input_path = input;
        request.input_format = input_format;
        request.output_path = output;
        request.output_format = output_format;
        return convert_file(request, hooks);
    }
    std::string out(const std::string& name) const { return (root / name).string(); }
    fs::path root;
};

TEST_F(ConvertFile, EveryFailureSaysWhereAndWhy)
{
    const std::string good = sample("quadrants-png.png");
    // One slash plus PATH_MAX bytes is one byte over the limit (4097 bytes where PATH_MAX is
    // 4096).
    const std::string too_long = "/" + std::string(PATH_MAX, 'x');
    struct Case {
        const char* what;
        std::string input;
        int input_format;
        std::string output;
        int output_format;
        FileStep step;
    };
    // Each case breaks one thing and keeps all else valid, so the reported step is where that one
    // fault is met: "no output format" passes a good PNG and a legal name but format 7, and is
    // expected at kOutputFormat. A name of NAME_MAX + 1 bytes is over the component limit while
    // the whole path stays short. The same missing folder is reported at kWrite for BMP but at
    // kDdsExport for DDS.
    const std::vector<Case> cases = {
        {"input path", too_long, kFilterPng, out("a.bmp"), kFilterBmp, FileStep::kInputPath},
        {"no input format", good, 0, out("a.bmp"), kFilterBmp, FileStep::kInputFormat},
        {"missing input", out("missing.png"), kFilterPng, out("a.bmp"), kFilterBmp, FileStep::kDecode},
        {"output name", good, kFilterPng, out(std::string(NAME_MAX + 1, 'n')), kFilterBmp, FileStep::kOutputPath},
        {"no output format", good, kFilterPng, out("a.x"), 7, FileStep::kOutputFormat},
        {"missing folder", good, kFilterPng, out("none/a.bmp"), kFilterBmp, FileStep::kWrite},
        {"missing folder, DDS", good, kFilterPng, out("none/a.dds"), kFilterDds, FileStep::kDdsExport},
    };
    for (const Case& c : cases) {
        const FileOutcome outcome = convert(c.input, c.input_format, c.output, c.output_format);
        EXPECT_EQ(outcome.step, c.step) << c.what << ": " << describe_outcome(outcome);
        EXPECT_FALSE(describe_outcome(outcome).empty()) << c.what;
    }
    // The folder "none" was never made, so the write fails with ENOENT.
    EXPECT_EQ(convert(good, kFilterPng, out("none/a.bmp"), kFilterBmp).error_number, ENOENT);
    const FileOutcome dds = convert(good, kFilterPng, out("none/a.dds"), kFilterDds);
    EXPECT_EQ(dds.dds.failure, DdsExportFailure::kCannotCreate);
    EXPECT_EQ(dds.dds.error_number, ENOENT);
    EXPECT_EQ(convert(too_long, kFilterPng, out("a.bmp"), kFilterBmp).path_problem.kind,
              PathProblem::Kind::kPathTooLong);
    // The exact text is pinned here, not just that some reason is given.
    EXPECT_EQ(describe_outcome(convert(out("missing.png"), kFilterPng, out("a.bmp"), kFilterBmp)),
              "could not be opened");
    EXPECT_TRUE(fs::is_empty(root)) << "no failure leaves a file behind";
}

// A 64x64 picture is not six square faces, so the cube request is refused and the refusal carries
// the picture's size for its message.
TEST_F(ConvertFile, ADdsRefusalComesBackWithItsFacts)
{
    // A cube map needs six square faces side by side; a 64x64 picture is one.
    ConvertRequest request;
    request.input_path = sample("quadrants-tga.tga");
    request.input_format = kFilterTga;
    request.output_path = out("cube.dds");
    request.output_format = kFilterDds;
    request.options.dds.cube = true;
    const FileOutcome outcome = convert_file(request);
    ASSERT_EQ(outcome.step, FileStep::kDdsExport);
    EXPECT_EQ(outcome.dds.failure, DdsExportFailure::kNotACubeStrip);
    EXPECT_EQ(outcome.dds.width, 64u);
    EXPECT_EQ(outcome.dds.height, 64u);
    EXPECT_NE(describe_outcome(outcome).find("six square faces"), std::string::npos) << describe_outcome(outcome);
    EXPECT_NE(describe_outcome(outcome).find("64x64"), std::string::npos) << describe_outcome(outcome);
    EXPECT_FALSE(fs::exists(out("cube.dds")));
}

// The three hooks record their order: a full run marks all three, a missing input stops after
// "decoding", and an overlong output name stops after "decoded", so the name is checked after
// decoding and before saving.
TEST_F(ConvertFile, HooksMarkOnlyTheStepsReached)
{
    std::vector<std::string> marks;
    ConvertHooks hooks;
    hooks.decoding = [&marks] { marks.push_back("decoding"); };
    hooks.decoded = [&marks] { marks.push_back("decoded"); };
    hooks.saving = [&marks] { marks.push_back("saving"); };

    EXPECT_TRUE(convert(sample("quadrants-tga.tga"), kFilterTga, out("q.png"), kFilterPng, hooks).converted());
    EXPECT_EQ(marks, (std::vector<std::string>{"decoding", "decoded", "saving"}));
    EXPECT_GT(fs::file_size(out("q.png")), 0u);

    marks.clear();
    convert(out("missing.tga"), kFilterTga, out("m.png"), kFilterPng, hooks);
    EXPECT_EQ(marks, std::vector<std::string>{"decoding"});

    marks.clear();
    convert(sample("quadrants-tga.tga"), kFilterTga, out(std::string(NAME_MAX + 1, 'n')), kFilterPng, hooks);
    EXPECT_EQ(marks, (std::vector<std::string>{"decoding", "decoded"}));
}

} // namespace
