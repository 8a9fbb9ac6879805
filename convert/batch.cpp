/*
 * Runs the desktop program's conversions from the state its Open and Save As dialogs leave behind.
 * build_file_list has to run first: it copies the Open selection into szFileList and sets the file
 * count and buffer load. The first text of that list is the single input or, for several files,
 * the folder their names follow. convert_single and convert_batch then hand each file to
 * convert_logged, which points the dialog buffers at the current paths, builds the request from
 * the dialog filters and settings, runs convert_file with the pass's hooks and logs the outcome.
 * The run's counters and flags are globals updated here.
 */
#include "convert/batch.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "convert/convert_file.h"
#include "core/formats.h"
#include "core/paths.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "log/LogXML.h"
#include "platform/dialog_result.h"

namespace {

// The source name given to the critical log entries below.
constexpr const char* kSourceFile = "Skarv";
// More than this many files sets bManyFiles.
constexpr int kManyFilesThreshold = 50;

// Stays empty until set_batch_executor is called; while it is empty, convert_batch runs the jobs
// itself.
BatchExecutor batch_executor;

// Copies `text` into a dialog buffer when it fits; a text that does not fit
// leaves the buffer as it was (callers have checked the length already).
void store_text(char* buffer, size_t capacity, const std::string& text)
{
    // The text length must be below the capacity to leave room for the closing zero, so a capacity
    // of 260 takes at most 259 characters.
    if (buffer != nullptr && text.size() < capacity)
        std::memcpy(buffer, text.c_str(), text.size() + 1);
}

// The Open result buffer holds the input being converted, where the DDS
// export reads its name from.
void set_current_input(const std::string& path)
{
    // When build_file_list has not pointed this at the dialog's buffer, the program's own buffer
    // and capacity are used.
    if (pOpenResult == nullptr) {
        pOpenResult = szOpenResult;
        nOpenResultCapacity = kOpenResultCapacity;
    }
    store_text(pOpenResult, nOpenResultCapacity, path);
    ofn_dlg.lpstrFile = pOpenResult;
}

// The Save As result buffer holds the output being written.
void set_current_output(const std::string& path)
{
    // The capacity of the program's own buffer is known here; any other buffer is taken to be
    // nMaxFile long.
    const size_t capacity = sfn_dlg.lpstrFile == szSaveResult ? kSaveResultCapacity : sfn_dlg.nMaxFile;
    store_text(sfn_dlg.lpstrFile, capacity, path);
}

bool failed_before_decoding_ended(const FileOutcome& outcome)
{
    return outcome.step == FileStep::kInputPath || outcome.step == FileStep::kInputFormat ||
           outcome.step == FileStep::kDecode;
}

// The run's settings as the core takes them.
ConvertRequest request_for(const std::string& input, const std::string& output)
{
    ConvertRequest request;
    request.input_path = input;
    request.input_format = static_cast<int>(ofn_dlg.nFilterIndex);
    request.output_path = output;
    request.output_format = static_cast<int>(sfn_dlg.nFilterIndex);
    request.options.jpeg_quality = QUALITY_JPEG;
    request.options.decode_timeout_ms = decode_timeout_ms();
    request.options.decode_memory_bytes = decode_memory_bytes();
    return request;
}

// The pass's marks: the input formats seen, "Working..." once decoded, and
// the JPEG quality as it is written.
ConvertHooks pass_hooks(const ConvertRequest& request, bool first)
{
    ConvertHooks hooks;
    // Marks the input format as seen for every file, not only the first.
    hooks.decoding = [format = request.input_format] {
        if (format == kFilterJpg)
            bJpegInput = true;
        else if (format == kFilterPng)
            bPngInput = true;
    };
    hooks.first_picture_taken = [path = request.input_path](image::Layout layout) {
        log_first_picture_taken(path, layout);
    };
    // Only the first file of a run logs these, so a batch shows them once.
    if (first)
        hooks.decoded = [] { app_log.log_event("Working..."); };
    if (first && request.output_format == kFilterJpg)
        hooks.saving = [] { app_log.log_event("JPEG quality: %d%%", QUALITY_JPEG + 1); };
    return hooks;
}

FileOutcome convert_logged(const std::string& input, const std::string& output, bool first)
{
    // Both buffers are set before convert_file runs. set_current_input writes over the start of
    // the Open buffer, which szFileList no longer needs because it holds its own copies.
    set_current_input(input);
    set_current_output(output);
    const ConvertRequest request = request_for(input, output);
    const FileOutcome outcome = convert_file(request, pass_hooks(request, first));
    log_outcome_detail(outcome, input, output);
    return outcome;
}

std::string output_folder()
{
    // Empty when the Save As result is missing or get_folder finds no folder.
    const char* folder = get_folder(sfn_dlg.lpstrFile != nullptr ? sfn_dlg.lpstrFile : "");
    return folder != nullptr ? std::string(folder) : std::string();
}

const char* output_extension()
{
    return format_extensions(static_cast<int>(sfn_dlg.nFilterIndex));
}

// Percent of the buffer, rounded to the nearest whole number, halves upward.
double load_percentage(int load)
{
    // The capacity is 40,000: a load of 15 gives 0.0375 + 0.5, floored to 0%; a load of 20,000
    // gives 50%.
    return std::floor(static_cast<double>(load) * 100.0 / kInputBufferCapacity + 0.5);
}

} // namespace

std::string path_length_problem(const std::string& path)
{
    return describe_path_problem(check_path_length(path));
}

void build_file_list()
{
    char* start = ofn_dlg.lpstrFile;
    pOpenResult = start;
    nOpenResultCapacity = ofn_dlg.nMaxFile;
    szFileList.clear();
    nInputBufferLoad = 0;
    if (start == nullptr)
        return;

    // The texts never run past the buffer, even without their closing zeros.
    const size_t capacity = ofn_dlg.nMaxFile;
    platform::SelectionTexts selection = platform::read_selection(start, capacity);
    for (const std::string& text : selection.texts)
        nInputBufferLoad += static_cast<int32_t>(text.size() + 1);
    szFileList = std::move(selection.texts);
    // lpstrFile is left at the end of the selection, never past the buffer's last byte, while
    // pOpenResult keeps the start.
    ofn_dlg.lpstrFile = start + std::min(selection.end, capacity - 1);

    // One text means a single file, which gives 0 here and is raised to 1; a folder followed by
    // two names gives 2.
    nFilesToConvert = static_cast<int32_t>(szFileList.size()) - 1;
    if (nFilesToConvert == 0)
        nFilesToConvert = 1;
    app_log.log_event("Number of files to convert: %d", nFilesToConvert);
    bManyFiles = nFilesToConvert > kManyFilesThreshold;
    nInputBufferLoad += 1;
    // The singular form is used only for a load of 1.
    app_log.log_kind_event(kWarningEvent,
                           nInputBufferLoad < 2 ? "Input buffer load: %d character (%.f%%)"
                                                : "Input buffer load: %d characters (%.f%%)",
                           nInputBufferLoad, load_percentage(nInputBufferLoad));
}

void convert_single()
{
    const std::string input = szFileList.empty() ? std::string() : szFileList.front();
    // The chosen file's own name; a result without a title falls back on the
    // name in the path.
    std::string name = ofn_dlg.lpstrFileTitle != nullptr ? ofn_dlg.lpstrFileTitle : "";
    // Falls back on the name in the input path when the dialog gave no title.
    if (name.empty())
        name = get_file_name(input.c_str());
    const std::string output = output_folder() + strip_extension(name.data()) + output_extension();

    const FileOutcome outcome = convert_logged(input, output, true);
    // An early failure logs 'Cannot load' before the general failure entry; only a failure clears
    // bAllConverted.
    if (failed_before_decoding_ended(outcome))
        app_log.log_source_event(kCriticalEvent, kSourceFile, 725, "Cannot load \"%s\"", input.c_str());
    const bool converted = outcome.converted();
    if (converted) {
        app_log.log_event("Conversion successful");
    } else {
        bAllConverted = false;
        app_log.log_kind_event(kHighlightedCriticalEvent, "Requested conversion failed");
    }
}

std::vector<BatchJob> build_batch_jobs()
{
    std::vector<BatchJob> jobs;
    if (szFileList.empty())
        return jobs;
    // Every output of the run goes to the folder of the Save As result.
    const std::string folder = output_folder();
    const char* input_extension = format_extensions(static_cast<int>(ofn_dlg.nFilterIndex));
    // k starts at 1 because slot 0 is the folder; the bound on the list size keeps a count larger
    // than the list from reading past its end.
    for (int k = 1; k <= nFilesToConvert && static_cast<size_t>(k) < szFileList.size(); ++k) {
        std::string& slot = szFileList[static_cast<size_t>(k)];
        // strip_extension changes the characters in place; the resize makes the string end at the
        // first zero it leaves.
        strip_extension(slot.data());
        slot.resize(std::strlen(slot.c_str()));
        BatchJob job;
        job.k = k;
        // The input extension comes from the Open filter, not from the file's own name; every
        // output goes into the Save As folder.
        job.output_path = folder + slot + output_extension();
        job.input_path = szFileList.front() + "/" + slot + input_extension;
        jobs.push_back(std::move(job));
    }
    return jobs;
}

FileOutcome convert_batch_file(const BatchJob& job)
{
    // Job 1 is the only one given the first-file hooks.
    const FileOutcome outcome = convert_logged(job.input_path, job.output_path, job.k == 1);
    if (failed_before_decoding_ended(outcome))
        app_log.log_source_event(kCriticalEvent, kSourceFile, 592, "Cannot load \"%s\"", job.input_path.c_str());
    if (!outcome.converted()) {
        app_log.log_source_event(kCriticalEvent, kSourceFile, 648, "Cannot convert \"%s\" to \"%s\"",
                                 job.input_path.c_str(), job.output_path.c_str());
    }
    return outcome;
}

void set_batch_executor(BatchExecutor executor)
{
    batch_executor = std::move(executor);
}

void convert_batch()
{
    const std::vector<BatchJob> jobs = build_batch_jobs();
    std::vector<FileOutcome> outcomes;
    if (batch_executor) {
        outcomes = batch_executor(jobs);
    } else {
        for (const BatchJob& job : jobs)
            outcomes.push_back(convert_batch_file(job));
    }
    // Counts up to the shorter of jobs and outcomes, so an executor that returns fewer outcomes
    // simply counts fewer converted files.
    for (size_t i = 0; i < jobs.size() && i < outcomes.size(); ++i) {
        if (outcomes[i].converted())
            ++nFilesConverted;
    }

    // All, some or none converted each give their own log entry; anything short of all clears
    // bAllConverted.
    if (nFilesConverted == nFilesToConvert) {
        app_log.log_event("Requested conversions accomplished (%d)", nFilesConverted);
        return;
    }
    bAllConverted = false;
    if (nFilesConverted != 0) {
        app_log.log_kind_event(kHighlightedWarningEvent, "%d/%d files successfully converted", nFilesConverted,
                               nFilesToConvert);
    } else {
        app_log.log_kind_event(kHighlightedCriticalEvent, "Requested conversions failed");
    }
}
