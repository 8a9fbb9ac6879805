// The whole program through the scripted desktop: every way through the
// pass, with the log, the feedback and the settings file checked as a user
// would find them.

#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "lib/image/versions.h"
#include "driver_harness.h"
#include "log/LogXML.h"
#include "shell/driver.h"

// Constructed in deferred form with init_priority 200, so GCC builds it before any global of
// default priority; the harness then opens and closes it in each sandbox's start folder.
LogXML app_log __attribute__((init_priority(200))){LogXML::Deferred{}};

using namespace driver_test;
using platform::scripted::DialogAnswer;
using platform::scripted::ScriptedPlatform;

namespace {

// The start-up entry that names the codec libraries this build runs on.
std::string codecs_entry()
{
    // The versions come from the linked codec libraries at run time, so the expected entry follows
    // whatever libraries the build uses.
    return "Image codecs initialized (" + image::codec_library_versions() + ")";
}

// Title expected on the summary message box, which only runs of more than 50 files get.
constexpr const char* kFeedbackTitle = "[Skarvel 1.20] Feedback";
// Flags value the summary box must be shown with.
constexpr uint32_t kInformationOk = 0x40;

// The failure codes of the common dialogs, their names, and the lines the
// Open and the Save As dialog report them with.
struct CodeName {
    uint32_t code;
    const char* name;
    int open_line;
    int save_line;
};
// Each row adds two generated scenarios, an Open and a Save As failure with that code.
// check_failure looks a code up here. A failing code found in no row, such as 0x4242, must produce
// no failure report at all.
const CodeName kCodes[] = {
    {0x0001, "CDERR_STRUCTSIZE", 940, 794},       {0x0002, "CDERR_INITIALIZATION", 945, 800},
    {0x0003, "CDERR_NOTEMPLATE", 950, 806},       {0x0004, "CDERR_NOHINSTANCE", 955, 812},
    {0x0005, "CDERR_LOADSTRFAILURE", 960, 818},   {0x0006, "CDERR_FINDRESFAILURE", 965, 824},
    {0x0007, "CDERR_LOADRESFAILURE", 970, 830},   {0x0008, "CDERR_LOCKRESFAILURE", 975, 836},
    {0x0009, "CDERR_MEMALLOCFAILURE", 980, 842},  {0x000A, "CDERR_MEMLOCKFAILURE", 985, 848},
    {0x000B, "CDERR_NOHOOK", 990, 854},           {0x000C, "CDERR_REGISTERMSGFAIL", 995, 860},
    {0x3001, "FNERR_SUBCLASSFAILURE", 1000, 866}, {0x3002, "FNERR_INVALIDFILENAME", 1005, 872},
    {0x3003, "FNERR_BUFFERTOOSMALL", 1010, 878},  {0xFFFF, "CDERR_DIALOGFAILURE", 1015, 884},
};

// Indexed by the dialogs' filter index, so slot 0 is empty and index 1 is ".bmp". The scenario
// defaults, input 4 and output 1, mean ".png" in and ".bmp" out; index 6 is ".tga".
const char* kExtensions[] = {"", ".bmp", ".dds", ".jpg", ".png", ".psd", ".tga"};

// What every run's log shares: the start-up entries first, "Shutdown
// complete" right before the termination entry, a well-formed file.
void expect_run_frame(const RunResult& r, bool pass_ran)
{
    // ASSERT returns from the helper at once. Five entries are the least that lets indexes 0 to 2
    // and the last two refer to distinct entries.
    ASSERT_TRUE(r.log_well_formed) << r.log_text;
    ASSERT_GE(r.entries.size(), 5u) << dump(r.entries);
    EXPECT_EQ(r.entries[0].element, "HighlightedEvent");
    // rfind with position 0 only matches at the start, so this is a prefix test.
    EXPECT_EQ(r.entries[0].text.rfind("Skarvel 1.20", 0), 0u) << r.entries[0].text;
    EXPECT_EQ(r.entries[1].element, "Event");
    // Accepts a three-letter month, a day given as a blank or 1 to 3 followed by a digit, a
    // four-digit year and an hh:mm:ss time.
    EXPECT_TRUE(
        std::regex_match(r.entries[1].text, std::regex(R"(Compiled on [A-Z][a-z]{2} [ 123]\d \d{4} \d\d:\d\d:\d\d)")))
        << r.entries[1].text;
    EXPECT_EQ(r.entries[2].element, "WarningEvent");
    EXPECT_EQ(r.entries[2].text, "Input buffer capacity: 40000 characters");
    const size_t n = r.entries.size();
    EXPECT_EQ(r.entries[n - 2].text, "Shutdown complete");
    EXPECT_EQ(r.entries[n - 1].element, "HighlightedEvent");
    EXPECT_EQ(r.entries[n - 1].text.rfind("Program termination", 0), 0u);
    // The codec start-up entry appears exactly once when the pass runs and never when the run
    // stops before it.
    EXPECT_EQ(count_text(r.entries, codecs_entry()), pass_ran ? 1 : 0);
}

// ---------------------------------------------------------------- scenarios

enum class Answer { Confirm, Cancel, Fail };

// One scripted run: how each dialog answers, the failure code when it fails, and how many files
// the Open dialog hands over.
struct Scenario {
    std::string name;
    Answer open = Answer::Confirm;
    uint32_t open_code = 0;
    Answer save = Answer::Confirm;
    uint32_t save_code = 0;
    int files = 1;   // chosen in the Open dialog
    int missing = 0; // the last ones of them do not exist
    // input_index and output_index serve twice: as slots in kExtensions and as the filter index
    // the confirmed dialog reports.
    int input_index = 4;
    int output_index = 1;
};

// Three zero-padded digits, so 7 gives "f007" and sixty files run from f000 to f059.
std::string file_name(int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "f%03d", i);
    return name;
}

struct Outcome {
    RunResult run;
    // Listed whether or not the file was created, in the order handed to the Open dialog.
    std::vector<std::string> chosen; // full paths
};

// Runs one scenario in `box`: the settings file holds known values first.
Outcome run_scenario(Sandbox& box, ScriptedPlatform& desk, const Scenario& s, const std::string& tail = "")
{
    // One 8x4 fixture in the input format is made once and copied for every file that must exist.
    const std::string in_ext = kExtensions[s.input_index];
    const fs::path sample = box.root / ("sample" + in_ext);
    if (make_image(sample, 8, 4) != 0)
        throw std::runtime_error("no fixture");
    Outcome out;
    for (int i = 0; i < s.files; ++i) {
        const fs::path file = box.in_dir / (file_name(i) + in_ext);
        // Only the first files - missing indexes get a copy. With 5 files and 2 missing, f000 to
        // f002 exist, while f003 and f004 are only named in the dialog's answer.
        if (i < s.files - s.missing)
            fs::copy_file(sample, file, fs::copy_options::overwrite_existing);
        out.chosen.push_back(file.string());
    }
    // A confirmed Open answer reports input_index as the chosen filter, so the program sees the
    // scenario's input format.
    if (s.open == Answer::Confirm)
        desk.answer_open(DialogAnswer::confirm(out.chosen, static_cast<uint32_t>(s.input_index)));
    else
        desk.answer_open(s.open == Answer::Cancel ? DialogAnswer::cancel() : DialogAnswer::fail(s.open_code));
    if (s.save == Answer::Confirm)
        desk.answer_save(
            DialogAnswer::confirm({(box.out_dir / "UNUSED FIELD").string()}, static_cast<uint32_t>(s.output_index)));
    else
        desk.answer_save(s.save == Answer::Cancel ? DialogAnswer::cancel() : DialogAnswer::fail(s.save_code));
    out.run = run_program(box, desk, tail);
    return out;
}

// Values in the settings file before every scenario run.
const Settings kStored = {"/stored/place", 6, false, 5, 70};

// Writes exactly what settings_bytes gives, so a later comparison with settings_bytes shows
// whether the program rewrote any field.
void store_settings(const Sandbox& box, const Settings& s)
{
    const std::vector<uint8_t> bytes = settings_bytes(s);
    FILE* f = std::fopen(box.data_file().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

// Everything a scenario must show, derived from its answers.
void check_scenario(const Sandbox& box, const ScriptedPlatform& desk, const Scenario& s, const Outcome& o)
{
    SCOPED_TRACE(s.name);
    const RunResult& r = o.run;
    expect_run_frame(r, true);
    EXPECT_EQ(r.exit_status, 0);
    const int present = s.files - s.missing;
    const bool single = s.files == 1;
    const std::string in_folder = box.in_dir.string();
    const std::string out_ext = kExtensions[s.output_index];

    // kStored's open path "/stored/place" is restored as its folder, "/stored/", which is the text
    // up to and including the last slash.
    std::vector<Expected> order = {{"Event", codecs_entry()},
                                   {"Event", "Favorite input directory will be restored: \"/stored/\""},
                                   {"Event", "\"Open\" dialog settings initialized"}};
    // Starts from the stored values; only confirmed dialogs overwrite fields. Quality stays 70
    // because these runs pass an empty tail, which keeps the stored quality.
    Settings dat = kStored;
    bool converted_any = false;
    // If Open is not confirmed, the program saves back the stored formats. Indexes 6 and 5 map to
    // ".tga" and ".psd" here, and the file must still equal kStored.
    if (s.open != Answer::Confirm) {
        if (s.open == Answer::Cancel)
            order.push_back({"WarningEvent", "The user cancelled the \"Open\" dialog"});
        order.push_back({"Event", "Default input file format saved: \".tga\""});
        order.push_back({"Event", "Default output file format saved: \".psd\""});
        // The Save As dialog never opens after Open was cancelled or failed, so exactly one dialog
        // is recorded.
        EXPECT_EQ(desk.dialogs().size(), 1u) << "no Save As dialog after the Open dialog failed";
    } else {
        // One file stores its full path; several store only their folder. The log names the folder
        // with a trailing slash either way.
        dat.open_path = single ? o.chosen.front() : in_folder;
        dat.open_index = s.input_index;
        order.push_back({"Event", "Selected input directory saved: \"" + in_folder + "/\""});
        order.push_back(
            {"Event", std::string("Selected input file format saved: \"") + kExtensions[s.input_index] + "\""});
        order.push_back({"Event", "Number of files to convert: " + std::to_string(s.files)});
        order.push_back({"Event", "\"Save As\" dialog settings initialized"});
        if (s.save != Answer::Confirm) {
            if (s.save == Answer::Cancel)
                order.push_back({"WarningEvent", "The user cancelled the \"Save As\" dialog"});
            order.push_back({"Event", "Default output file format saved: \".psd\""});
        } else {
            dat.save_index = s.output_index;
            order.push_back({"Event", "Selected output file format saved: \"" + out_ext + "\""});
            // Conversion only starts when both dialogs are confirmed and at least one chosen file
            // exists.
            converted_any = present > 0;
        }
    }
    if (s.open == Answer::Confirm && s.save == Answer::Confirm) {
        if (present > 0)
            order.push_back({"Event", "Working..."});
        // Each present file must have its output. Each missing file must have none and must log
        // "Cannot load", with a different source line in the one-file and batch paths. The batch
        // path also logs "Cannot convert".
        for (int i = 0; i < s.files; ++i) {
            const std::string in = in_folder + "/" + file_name(i) + kExtensions[s.input_index];
            const std::string out = box.out_dir.string() + "/" + file_name(i) + out_ext;
            if (i < present) {
                EXPECT_TRUE(fs::exists(out)) << out;
                continue;
            }
            EXPECT_FALSE(fs::exists(out)) << out;
            order.push_back({"CriticalEvent", "Cannot load \"" + in + "\"", single ? 725 : 592});
            if (!single)
                order.push_back({"CriticalEvent", "Cannot convert \"" + in + "\" to \"" + out + "\"", 648});
        }
        // Summary example: five files with two missing give present 3 and "3/5 files successfully
        // converted" as a highlighted warning. With none present, even "Working..." is absent.
        if (single)
            order.push_back(present == 1 ? Expected{"Event", "Conversion successful"}
                                         : Expected{"HighlightedCriticalEvent", "Requested conversion failed"});
        else if (present == s.files)
            order.push_back({"Event", "Requested conversions accomplished (" + std::to_string(s.files) + ")"});
        else if (present > 0)
            order.push_back({"HighlightedWarningEvent", std::to_string(present) + "/" + std::to_string(s.files) +
                                                            " files successfully converted"});
        else
            order.push_back({"HighlightedCriticalEvent", "Requested conversions failed"});
    }
    order.push_back({"Event", "Shutdown complete"});
    const std::string missing = find_in_order(r.entries, order);
    EXPECT_TRUE(missing.empty()) << missing << "\n" << dump(r.entries);
    // Exactly once even for sixty files, so the entry is not repeated per file.
    EXPECT_EQ(count_text(r.entries, "Working..."), converted_any ? 1 : 0);

    // The dialogs' failure reports.
    auto check_failure = [&](Answer answer, uint32_t code, const char* title, bool open) {
        int reports = 0;
        for (const LoggedEntry& e : r.entries)
            reports += e.text.find(std::string("The \"") + title + "\" dialog failed to pop up") == 0 ? 1 : 0;
        const CodeName* known = nullptr;
        for (const CodeName& c : kCodes)
            known = c.code == code ? &c : known;
        const bool reported = answer == Answer::Fail && known != nullptr;
        EXPECT_EQ(reports, reported ? 1 : 0) << title << " code " << code;
        if (reported) {
            const std::string text =
                std::string("The \"") + title + "\" dialog failed to pop up. Code ID: " + known->name;
            const std::string absent =
                find_in_order(r.entries, {{"CriticalEvent", text, open ? known->open_line : known->save_line}});
            EXPECT_TRUE(absent.empty()) << absent;
        }
        // A cancel must be logged once for a Cancel answer and never for Fail, where the extended
        // error is non-zero.
        EXPECT_EQ(count_text(r.entries, std::string("The user cancelled the \"") + title + "\" dialog"),
                  answer == Answer::Cancel ? 1 : 0);
    };
    check_failure(s.open, s.open_code, "Open", true);
    // Save As is only checked when Open was confirmed, since it never opens otherwise.
    if (s.open == Answer::Confirm)
        check_failure(s.save, s.save_code, "Save As", false);

    // Feedback.
    const bool accepted = s.open == Answer::Confirm && s.save == Answer::Confirm;
    if (!accepted) {
        EXPECT_TRUE(desk.sounds().empty());
        EXPECT_TRUE(desk.message_boxes().empty());
    } else {
        ASSERT_EQ(desk.sounds().size(), 1u);
        EXPECT_EQ(desk.sounds()[0].alias, present == s.files ? "SystemExclamation" : "SystemHand");
        if (s.files > 50) {
            ASSERT_EQ(desk.message_boxes().size(), 1u);
            const auto& box_call = desk.message_boxes()[0];
            // The box repeats the log's summary text, counted over present files. 58 of 60 gives
            // "58/60 files successfully converted".
            std::string text = "Requested conversions accomplished (" + std::to_string(present) + ")";
            if (present != s.files)
                text = present == 0
                           ? "Requested conversions failed"
                           : std::to_string(present) + "/" + std::to_string(s.files) + " files successfully converted";
            EXPECT_EQ(box_call.text, text);
            EXPECT_EQ(box_call.title, kFeedbackTitle);
            EXPECT_EQ(box_call.flags, kInformationOk);
            // The box must be owned by a live window of the program's class, not shown without an
            // owner.
            ASSERT_NE(desk.window(box_call.owner), nullptr);
            EXPECT_EQ(desk.window(box_call.owner)->class_name, "Skarvel");
        } else {
            EXPECT_TRUE(desk.message_boxes().empty());
        }
    }

    // The settings file must hold the confirmed choices and keep every other field from kStored.
    EXPECT_EQ(read_bytes(box.data_file()), settings_bytes(dat));
    // The settings file must stay beside the program even though the run changes directory.
    EXPECT_FALSE(fs::exists(box.in_dir / "Skarv.dat"));
}

class PassScenarios : public ::testing::TestWithParam<Scenario> {};

TEST_P(PassScenarios, LogFeedbackSettingsAndOutputs)
{
    Sandbox box;
    store_settings(box, kStored);
    ScriptedPlatform desk;
    give_resources(desk);
    const Outcome o = run_scenario(box, desk, GetParam());
    check_scenario(box, desk, GetParam(), o);
}

// Positional fields follow Scenario's order: name, open, open_code, save, save_code, files,
// missing, input_index, output_index. "three_of_five_from_bmp" is 5 files, 2 missing, .bmp in,
// .png out.
std::vector<Scenario> pass_scenarios()
{
    std::vector<Scenario> list = {
        {"open_cancelled", Answer::Cancel},
        {"open_code_outside_table", Answer::Fail, 0x4242},
        {"save_cancelled_one_file", Answer::Confirm, 0, Answer::Cancel},
        {"save_cancelled_three_files", Answer::Confirm, 0, Answer::Cancel, 0, 3},
        {"save_code_outside_table", Answer::Confirm, 0, Answer::Fail, 0x7777, 2},
        {"one_file_converted", Answer::Confirm, 0, Answer::Confirm, 0, 1, 0, 4, 1},
        {"one_file_failing", Answer::Confirm, 0, Answer::Confirm, 0, 1, 1, 4, 6},
        {"two_files_to_dds", Answer::Confirm, 0, Answer::Confirm, 0, 2, 0, 4, 2},
        {"three_of_five_from_bmp", Answer::Confirm, 0, Answer::Confirm, 0, 5, 2, 1, 4},
        {"none_of_three", Answer::Confirm, 0, Answer::Confirm, 0, 3, 3, 4, 6},
        {"fifty_files", Answer::Confirm, 0, Answer::Confirm, 0, 50, 0, 4, 1},
        {"fifty_one_files", Answer::Confirm, 0, Answer::Confirm, 0, 51, 0, 4, 1},
        {"fifty_eight_of_sixty", Answer::Confirm, 0, Answer::Confirm, 0, 60, 2, 4, 6},
        {"none_of_sixty", Answer::Confirm, 0, Answer::Confirm, 0, 60, 60, 4, 1},
    };
    // The 16 rows add 32 failure scenarios to the 14 listed, 46 in all. The Save As ones use one
    // file.
    for (const CodeName& c : kCodes) {
        list.push_back({std::string("open_") + c.name, Answer::Fail, c.code});
        list.push_back({std::string("save_") + c.name, Answer::Confirm, 0, Answer::Fail, c.code, 1});
    }
    return list;
}

// Each scenario's name becomes its test name, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Driver, PassScenarios, ::testing::ValuesIn(pass_scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& param) { return param.param.name; });

TEST(OpenDialog, SelectionLargerThanTheResultBufferFailsWithItsCode)
{
    // 2000 names of 20 characters each need more than 40000 characters.
    Sandbox box;
    store_settings(box, kStored);
    ScriptedPlatform desk;
    give_resources(desk);
    std::vector<std::string> chosen;
    for (int i = 0; i < 2000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "picture-%07d.png", i);
        chosen.push_back((box.in_dir / name).string());
    }
    // The answer is confirmed, but the selection cannot fit the program's result buffer, so the
    // dialog fails instead of returning files.
    desk.answer_open(DialogAnswer::confirm(chosen, 4));
    const RunResult r = run_program(box, desk, "");
    expect_run_frame(r, true);
    const std::string missing = find_in_order(
        r.entries, {{"CriticalEvent", "The \"Open\" dialog failed to pop up. Code ID: FNERR_BUFFERTOOSMALL", 1010},
                    {"Event", "Default input file format saved: \".tga\""},
                    {"Event", "Shutdown complete"}});
    EXPECT_TRUE(missing.empty()) << missing << dump(r.entries);
    EXPECT_EQ(count_text(r.entries, "Number of files to convert: 2000"), 0);
    // The stored formats are written back unchanged as defaults, so the bytes stay those of
    // kStored and no conversion starts.
    EXPECT_EQ(read_bytes(box.data_file()), settings_bytes(kStored));
    EXPECT_TRUE(desk.sounds().empty());
}

// ---------------------------------------------------------------- start-up

TEST(StartUp, MissingSettingsFileIsCreatedAndReadBack)
{
    // Without store_settings there is no settings file, so the program has to generate its
    // defaults before the pass.
    Sandbox box;
    ScriptedPlatform desk;
    give_resources(desk);
    desk.answer_open(DialogAnswer::cancel());
    const RunResult r = run_program(box, desk, "");
    expect_run_frame(r, true);
    const std::string missing = find_in_order(r.entries, {{"Event", "Default data file generated: \"Skarv.dat\""},
                                                          {"Event", codecs_entry()},
                                                          {"Event", "Favorite input file format setting will be "
                                                                    "restored: \".dds\""},
                                                          {"Event", "Favorite output file format setting will be "
                                                                    "restored: \".png\""}});
    EXPECT_TRUE(missing.empty()) << missing << dump(r.entries);
    // The Open dialog opened with the stored input format.
    ASSERT_EQ(desk.dialogs().size(), 1u);
    // Filter index 2 is ".dds" in kExtensions, matching the restored default input format logged
    // above.
    EXPECT_EQ(desk.dialogs()[0].record.nFilterIndex, 2u);
    EXPECT_TRUE(fs::exists(box.data_file()));
}

TEST(StartUp, WindowCreationFailureEndsTheRunAtOnce)
{
    struct Case {
        const char* name;
        uint32_t register_error;
        uint32_t create_error;
    };
    // "create" fails only CreateWindow with 0x8. "register" fails RegisterClass with 0x57;
    // creation then fails on its own with the class-not-found code.
    for (const Case c : {Case{"create", 0, 0x8}, Case{"register", 0x57, 0}}) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        ScriptedPlatform desk;
        give_resources(desk);
        if (c.register_error != 0)
            desk.fail_register_class(c.register_error);
        if (c.create_error != 0)
            desk.fail_create_window(c.create_error);
        const RunResult r = run_program(box, desk, "");
        // Exit status 1 and no "Shutdown complete" show the run ends before the pass, yet the log
        // is still closed well-formed.
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_TRUE(r.log_well_formed);
        // The %.4x format pads to four hex digits, so 0x8 is logged as "0x0008".
        char create_text[64];
        std::snprintf(create_text, sizeof create_text, "CreateWindow() failure. Code ID: 0x%.4x",
                      c.create_error != 0 ? c.create_error : ScriptedPlatform::kErrorCannotFindClass);
        std::vector<Expected> order;
        if (c.register_error != 0)
            order.push_back({"CriticalEvent", "RegisterClass() failure. Code ID: 0x0057", 148});
        order.push_back({"CriticalEvent", create_text, 169});
        const std::string missing = find_in_order(r.entries, order);
        EXPECT_TRUE(missing.empty()) << missing << dump(r.entries);
        EXPECT_EQ(count_text(r.entries, "Shutdown complete"), 0);
        EXPECT_EQ(count_text(r.entries, codecs_entry()), 0);
        EXPECT_TRUE(desk.dialogs().empty());
        EXPECT_TRUE(desk.sounds().empty());
        // At most one class is registered: none when registration fails and one otherwise.
        EXPECT_TRUE(desk.registered_classes().size() <= 1u);
    }
}

TEST(MessageLoop, QuitBeforeThePassSkipsItAndGivesItsCode)
{
    struct Case {
        const char* name;
        uint32_t message;
        uintptr_t wParam;
        int status;
    };
    // WM_CLOSE reaches the window procedure, which posts a quit with 0.
    for (const Case c : {Case{"close", platform::WM_CLOSE, 0, 0}, Case{"destroy", platform::WM_DESTROY, 0, 0},
                         Case{"quit", platform::WM_QUIT, 3, 3}}) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        store_settings(box, kStored);
        ScriptedPlatform desk;
        give_resources(desk);
        desk.post_on_create(c.message, c.wParam);
        const RunResult r = run_program(box, desk, "80");
        expect_run_frame(r, false);
        EXPECT_EQ(r.exit_status, c.status);
        EXPECT_TRUE(desk.dialogs().empty());
        EXPECT_TRUE(desk.sounds().empty());
        EXPECT_TRUE(desk.message_boxes().empty());
        // The tail "80" would change the stored quality, yet the file is unchanged. Without a pass
        // nothing is written, unlike the cancelled Open in the Quality test.
        EXPECT_EQ(read_bytes(box.data_file()), settings_bytes(kStored)) << "nothing written without a pass";
    }
}

TEST(MessageLoop, MessagesBeforeTheEmptyQueueAreDispatchedThenThePassRuns)
{
    Sandbox box;
    ScriptedPlatform desk;
    give_resources(desk);
    // A paint message queued at creation is dispatched first. The pass runs only once the queue is
    // empty, which the single Open dialog shows.
    desk.post_on_create(platform::WM_PAINT);
    desk.answer_open(DialogAnswer::cancel());
    const RunResult r = run_program(box, desk, "");
    expect_run_frame(r, true);
    EXPECT_EQ(r.exit_status, 0);
    ASSERT_EQ(desk.dispatched().size(), 1u);
    EXPECT_EQ(desk.dispatched()[0].message, platform::WM_PAINT);
    EXPECT_EQ(desk.live_dc_count(), 0) << "the paint gave its context back";
    EXPECT_EQ(desk.dialogs().size(), 1u);
}

// ---------------------------------------------------------------- feedback

TEST(Feedback, SoundThatCannotPlayIsLoggedAndTheBoxStillShows)
{
    struct Case {
        const char* alias;
        int files;
        int missing;
        int line;
    };
    // Cases: a failing Exclamation with 51 files and a box; a failing Hand with 52 files, one
    // missing, and a box; one file with no box.
    for (const Case c : {Case{"SystemExclamation", 51, 0, 1138}, Case{"SystemHand", 52, 1, 1164},
                         Case{"SystemExclamation", 1, 0, 1138}}) {
        SCOPED_TRACE(std::string(c.alias) + " " + std::to_string(c.files));
        Sandbox box;
        store_settings(box, kStored);
        ScriptedPlatform desk;
        give_resources(desk);
        desk.fail_sound(c.alias);
        Scenario s{"sound", Answer::Confirm, 0, Answer::Confirm, 0, c.files, c.missing, 4, 1};
        const Outcome o = run_scenario(box, desk, s);
        const std::string text =
            std::string("Unable to play the sound associated to this system event: \"") + c.alias + "\"";
        const std::string missing =
            find_in_order(o.run.entries, {{"CriticalEvent", text, c.line}, {"Event", "Shutdown complete"}});
        EXPECT_TRUE(missing.empty()) << missing << dump(o.run.entries);
        ASSERT_EQ(desk.sounds().size(), 1u);
        // The attempt is recorded even though it did not play, and the box below still appears for
        // runs above 50 files.
        EXPECT_FALSE(desk.sounds()[0].played);
        EXPECT_EQ(desk.message_boxes().size(), c.files > 50 ? 1u : 0u);
    }
}

// ---------------------------------------------------------------- quality

TEST(Quality, CommandLineNumberSetsTheStoredQuality)
{
    struct Case {
        const char* tail;
        int32_t expected;
    };
    const int32_t kept = 57;
    // Numbers from 2 to 100 store one less, and 1 stays 1. Anything above 100, however long,
    // stores 99. Zero, negatives, words and an empty tail keep the stored value. Leading blanks,
    // tabs and a plus sign are skipped, and trailing text after the digits is ignored.
    const Case cases[] = {{"80", 79},  {"1", 1},        {"2", 1},      {"3", 2},      {"100", 99},
                          {"101", 99}, {"250", 99},     {"0", kept},   {"-5", kept},  {"word", kept},
                          {"", kept},  {"  +42 x", 41}, {"12abc", 11}, {"- 5", kept}, {"99999999999999", 99},
                          {"\t7", 6}};
    for (const Case& c : cases)
        EXPECT_EQ(quality_from_command_line(c.tail, kept), c.expected) << "\"" << c.tail << "\"";
    // A null tail keeps the stored quality, like an empty one.
    EXPECT_EQ(quality_from_command_line(nullptr, kept), kept);
}

TEST(Quality, StoredByEveryWriteAndUsedByTheNextRun)
{
    Sandbox box;
    store_settings(box, kStored);
    {
        // Cancelled Open dialog: the quality from the tail is stored all the same.
        ScriptedPlatform desk;
        give_resources(desk);
        desk.answer_open(DialogAnswer::cancel());
        // The tail's quality is written even though no pass converts anything.
        run_program(box, desk, "80");
        Settings expected = kStored;
        expected.quality = 79;
        EXPECT_EQ(read_bytes(box.data_file()), settings_bytes(expected));
    }
    // The box and its settings are reused. An empty tail uses the 79 stored by the first run, and
    // "80" stores 79 again; both must log 80%, one more than the stored value.
    for (const char* tail : {"", "80"}) {
        // JPEG output logs the quality once, for the first file.
        SCOPED_TRACE(std::string("tail ") + tail);
        ScriptedPlatform desk;
        give_resources(desk);
        Scenario s{"jpeg", Answer::Confirm, 0, Answer::Confirm, 0, 3, 0, 4, 3};
        const Outcome o = run_scenario(box, desk, s, tail);
        EXPECT_EQ(count_text(o.run.entries, "JPEG quality: 80%"), 1) << dump(o.run.entries);
        const std::string missing = find_in_order(
            o.run.entries, {{"Event", "Working..."}, {"Event", "JPEG quality: 80%"}, {"Event", "Shutdown complete"}});
        EXPECT_TRUE(missing.empty()) << missing;
        // f002 is the third output, so every file of the batch converted.
        EXPECT_EQ(identify(box.out_dir / "f002.jpg"), "JPEG 8x4");
        const std::vector<uint8_t> dat = read_bytes(box.data_file());
        ASSERT_GE(dat.size(), 4u);
        int32_t quality = 0;
        // The stored quality is taken from the file's last four bytes in host byte order.
        std::memcpy(&quality, dat.data() + dat.size() - 4, 4);
        EXPECT_EQ(quality, 79);
    }
}

// ---------------------------------------------------------------- settings path

TEST(SettingsPath, BesideTheProgramAndAbsolute)
{
    struct Case {
        const char* command_line;
        const char* start;
        const char* expected;
    };
    // A program path with a folder, quoted or with blanks, puts the file beside the program. A
    // bare or relative name is resolved against the start folder. A trailing slash in the start
    // folder is not doubled, as "/s/" gives "/s/Skarv.dat".
    const Case cases[] = {
        {"/opt/sk/skarvel", "/s", "/opt/sk/Skarv.dat"},
        {"/opt/sk/skarvel 80", "/s", "/opt/sk/Skarv.dat"},
        {"\"/opt/my app/skarvel\" 80", "/s", "/opt/my app/Skarv.dat"},
        {"/opt/my app/skarvel", "/s", "/opt/my app/Skarv.dat"},
        {"skarvel", "/s", "/s/Skarv.dat"},
        {"skarvel 80", "/s/", "/s/Skarv.dat"},
        {"bin/skarvel", "/s", "/s/bin/Skarv.dat"},
        {"\"skarvel\"", "/s", "/s/Skarv.dat"},
    };
    Sandbox box;
    // Sets a known current directory so each call can be checked for leaving it as it found it.
    fs::current_path(box.start_dir);
    for (const Case& c : cases) {
        EXPECT_EQ(data_file_from_command_line(c.command_line, c.start), c.expected) << c.command_line;
        EXPECT_EQ(fs::current_path(), box.start_dir) << "the current directory is the start one again";
    }
}

TEST(SettingsPath, CommandLineTail)
{
    // Blanks after the program's token are skipped, everything after them is kept, and an unclosed
    // quote leaves no tail.
    EXPECT_EQ(command_line_tail("\"/a b/sk\"  80"), "80");
    EXPECT_EQ(command_line_tail("/a/sk 80 x"), "80 x");
    EXPECT_EQ(command_line_tail("sk"), "");
    EXPECT_EQ(command_line_tail("\"unclosed"), "");
}

TEST(SettingsPath, BareProgramNameKeepsTheFileInTheStartFolder)
{
    // The pass makes the input folder the current directory; the settings
    // must still go to, and come back from, the folder the program started in.
    Sandbox box;
    // The first run must generate the file in the start folder. The second must read it back from
    // there and restore the input folder saved by the first.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ScriptedPlatform desk;
        give_resources(desk);
        ASSERT_EQ(make_image(box.in_dir / "a.png", 4, 4), 0);
        ASSERT_EQ(make_image(box.in_dir / "b.png", 4, 4), 0);
        desk.answer_open(DialogAnswer::confirm({(box.in_dir / "a.png").string(), (box.in_dir / "b.png").string()}, 4));
        desk.answer_save(DialogAnswer::cancel());
        const RunResult r = run_program(box, desk, "", "skarvel");
        EXPECT_EQ(count_text(r.entries, "Default data file generated: \"Skarv.dat\""), run == 0 ? 1 : 0);
        if (run == 1) {
            const std::string restored = "Favorite input directory will be restored: \"" + box.in_dir.string() + "/\"";
            EXPECT_EQ(count_text(r.entries, restored), 1) << dump(r.entries);
        }
        EXPECT_FALSE(fs::exists(box.in_dir / "Skarv.dat"));
        // Several files store their folder with input index 4. Save As was cancelled, so the
        // generated defaults remain: output index 4 and quality 99.
        EXPECT_EQ(read_bytes(box.start_dir / "Skarv.dat"), settings_bytes({box.in_dir.string(), 4, false, 4, 99}));
    }
}

TEST(SettingsPath, QuotedProgramPathWithBlanks)
{
    Sandbox box;
    const fs::path dir = box.root / "my prog";
    fs::create_directories(dir);
    ScriptedPlatform desk;
    give_resources(desk);
    desk.answer_open(DialogAnswer::cancel());
    // The quoted program path contains a blank, so the settings file must land in "my prog" and
    // not in the start folder.
    run_program(box, desk, "80", "\"" + (dir / "skarvel").string() + "\" 80");
    EXPECT_TRUE(fs::exists(dir / "Skarv.dat"));
    EXPECT_FALSE(fs::exists(box.start_dir / "Skarv.dat"));
}

} // namespace
