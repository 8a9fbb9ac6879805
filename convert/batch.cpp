#include "convert/batch.h"

#include <IL/il.h>
#include <climits>
#include <cmath>
#include <cstring>
#include <string_view>

#include "core/atomic_output.h"
#include "dds/export_dds.h"
#include "log/LogXML.h"
#include "core/formats.h"
#include "core/paths.h"
#include "core/run_state.h"
#include "core/settings.h"

#ifdef SKARVEL_ISOLATED_DECODE
#include "decode/isolated_decode.h"
#endif

namespace {

constexpr const char* kSourceFile = "Skarv";
constexpr int kManyFilesThreshold = 50;

BatchExecutor batch_executor;

// Copies `text` into a dialog buffer when it fits; a text that does not fit
// leaves the buffer as it was (callers have checked the length already).
void store_text(char* buffer, size_t capacity, const std::string& text)
{
    if (buffer != nullptr && text.size() < capacity)
        std::memcpy(buffer, text.c_str(), text.size() + 1);
}

// The Open result buffer holds the input being converted, where the DDS
// export reads its name from.
void set_current_input(const std::string& path)
{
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
    const size_t capacity = sfn_dlg.lpstrFile == szSaveResult ? kSaveResultCapacity : sfn_dlg.nMaxFile;
    store_text(sfn_dlg.lpstrFile, capacity, path);
}

// A path the platform cannot take fails its file, with the reason logged.
bool check_path_length(const std::string& path)
{
    const std::string problem = path_length_problem(path);
    if (problem.empty())
        return true;
    app_log.log_kind_event(kWarningEvent, "%s: \"%s\"", problem.c_str(), path.c_str());
    return false;
}

void set_upper_left_origin()
{
    ilOriginFunc(IL_ORIGIN_UPPER_LEFT);
}

// Every load of the run goes through here. DevIL crashes or hangs on some
// malformed files, so each one is decoded in a helper process where one is
// built; either way a load that leaves an error behind has failed.
bool decode_into_bound_image(ILenum type, const char* path)
{
#ifdef SKARVEL_ISOLATED_DECODE
    const DecodeOutcome outcome = load_isolated(type, path);
    if (!outcome.ok)
        app_log.log_kind_event(kWarningEvent, "Load of \"%s\" failed: %s", path, outcome.reason.c_str());
    else if (const char* taken = first_picture_taken(outcome.layout))
        app_log.log_kind_event(kPlainEvent, "\"%s\" holds several pictures: %s was taken", path, taken);
    return outcome.ok;
#else
    while (ilGetError() != IL_NO_ERROR) {
    }
    const bool loaded = ilLoad(type, path) == IL_TRUE;
    const ILenum error = ilGetError();
    if (loaded && error != IL_NO_ERROR)
        app_log.log_kind_event(kWarningEvent, "Load of \"%s\" failed: left an error behind", path);
    return loaded && error == IL_NO_ERROR;
#endif
}

// DevIL writes into a temporary file beside the target, which replaces the
// target only once complete: a failed save keeps the earlier file (and the
// input itself when converting a folder into itself).
bool save_with_devil(ILenum type, const char* path)
{
    AtomicOutput output;
    if (!output.begin(path)) {
        app_log.log_kind_event(kWarningEvent, "Can't write to \"%s\": %s", path, std::strerror(output.error()));
        return false;
    }
    while (ilGetError() != IL_NO_ERROR) {
    }
    if (ilSave(type, output.temp_path().c_str()) != IL_TRUE) {
        const ILenum error = ilGetError();
        output.discard();
        app_log.log_kind_event(kWarningEvent, "DevIL could not write \"%s\" (error 0x%04x)", path,
                               static_cast<unsigned>(error));
        return false;
    }
    if (!output.commit()) {
        app_log.log_kind_event(kWarningEvent, "Can't write to \"%s\": %s", path, std::strerror(output.error()));
        return false;
    }
    return true;
}

std::string output_folder()
{
    const char* folder = get_folder(sfn_dlg.lpstrFile != nullptr ? sfn_dlg.lpstrFile : "");
    return folder != nullptr ? std::string(folder) : std::string();
}

const char* output_extension()
{
    return format_extensions(static_cast<int>(sfn_dlg.nFilterIndex));
}

int input_index()
{
    return static_cast<int>(ofn_dlg.nFilterIndex);
}

int output_index()
{
    return static_cast<int>(sfn_dlg.nFilterIndex);
}

// Percent of the buffer, rounded to the nearest whole number, halves upward.
double load_percentage(int load)
{
    return std::floor(static_cast<double>(load) * 100.0 / kInputBufferCapacity + 0.5);
}

} // namespace

std::string path_length_problem(const std::string& path)
{
    if (path.size() >= PATH_MAX) {
        return "Path too long (" + std::to_string(path.size()) + " characters; the platform allows " +
               std::to_string(PATH_MAX - 1) + ")";
    }
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end - start > NAME_MAX) {
            return "File name too long (" + std::to_string(end - start) + " characters; the platform allows " +
                   std::to_string(NAME_MAX) + ")";
        }
        start = end + 1;
    }
    return std::string();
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
    size_t position = 0;
    const size_t capacity = ofn_dlg.nMaxFile;
    do {
        const size_t length = strnlen(start + position, capacity - position);
        szFileList.emplace_back(start + position, length);
        position += length + 1;
        nInputBufferLoad += static_cast<int32_t>(length + 1);
    } while (position < capacity && start[position] != '\0');
    ofn_dlg.lpstrFile = start + std::min(position, capacity - 1);

    nFilesToConvert = static_cast<int32_t>(szFileList.size()) - 1;
    if (nFilesToConvert == 0)
        nFilesToConvert = 1;
    app_log.log_event("Number of files to convert: %d", nFilesToConvert);
    bManyFiles = nFilesToConvert > kManyFilesThreshold;
    nInputBufferLoad += 1;
    app_log.log_kind_event(kWarningEvent,
                           nInputBufferLoad < 2 ? "Input buffer load: %d character (%.f%%)"
                                                : "Input buffer load: %d characters (%.f%%)",
                           nInputBufferLoad, load_percentage(nInputBufferLoad));
}

bool load_input(int filter_index, const char* path)
{
    ILenum type = IL_TYPE_UNKNOWN;
    switch (filter_index) {
    case kFilterBmp:
        set_upper_left_origin();
        type = IL_BMP;
        break;
    case kFilterDds: type = IL_DDS; break;
    case kFilterJpg:
        bJpegInput = true;
        set_upper_left_origin();
        type = IL_JPG;
        break;
    case kFilterPng:
        bPngInput = true;
        set_upper_left_origin();
        type = IL_PNG;
        break;
    case kFilterPsd:
        set_upper_left_origin();
        type = IL_PSD;
        break;
    case kFilterTga:
        set_upper_left_origin();
        type = IL_TGA;
        break;
    default: return false;
    }
    return decode_into_bound_image(type, path);
}

bool save_output(int filter_index, const char* path, bool log_quality)
{
    switch (filter_index) {
    case kFilterBmp: return save_with_devil(IL_BMP, path);
    case kFilterDds: return export_dds(path);
    case kFilterJpg:
        ilSetInteger(IL_JPG_QUALITY, QUALITY_JPEG);
        if (log_quality)
            app_log.log_event("JPEG quality: %d%%", QUALITY_JPEG + 1);
        return save_with_devil(IL_JPG, path);
    case kFilterPng:
        if (kStoreOutputTexts) {
            ilSetString(IL_PNG_TITLE_STRING, kGeneratedBy.data());
            ilSetString(IL_PNG_AUTHNAME_STRING, kDownloadPage.data());
        }
        return save_with_devil(IL_PNG, path);
    case kFilterPsd: return save_with_devil(IL_PSD, path);
    case kFilterTga:
        if (kStoreOutputTexts) {
            ilSetString(IL_TGA_ID_STRING, kGeneratedBy.data());
            ilSetString(IL_TGA_AUTHNAME_STRING, kAuthorWithEmail.data());
            ilSetString(IL_TGA_AUTHCOMMENT_STRING, kDownloadPage.data());
        }
        // DevIL 1.7.8's run-length writer breaks runs that cross its
        // 128-pixel packet limit into packets no reader can decode, so TGA
        // files are written uncompressed.
        ilSetInteger(IL_TGA_RLE, 0);
        ilSetInteger(IL_TGA_CREATE_STAMP, 1);
        return save_with_devil(IL_TGA, path);
    default: return false;
    }
}

void convert_single()
{
    const std::string input = szFileList.empty() ? std::string() : szFileList.front();
    // The chosen file's own name; a result without a title falls back on the
    // name in the path.
    std::string name = ofn_dlg.lpstrFileTitle != nullptr ? ofn_dlg.lpstrFileTitle : "";
    if (name.empty())
        name = get_file_name(input.c_str());
    const std::string output = output_folder() + strip_extension(name.data()) + output_extension();

    set_current_input(input);
    set_current_output(output);
    bool converted = false;
    if (!check_path_length(input) || !load_input(input_index(), input.c_str())) {
        app_log.log_source_event(kCriticalEvent, kSourceFile, 725, "Cannot load \"%s\"", input.c_str());
    } else {
        app_log.log_event("Working...");
        converted = check_path_length(output) && save_output(output_index(), output.c_str());
    }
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
    const char* input_extension = format_extensions(input_index());
    for (int k = 1; k <= nFilesToConvert && static_cast<size_t>(k) < szFileList.size(); ++k) {
        std::string& slot = szFileList[static_cast<size_t>(k)];
        strip_extension(slot.data());
        slot.resize(std::strlen(slot.c_str()));
        BatchJob job;
        job.k = k;
        job.output_path = folder + slot + output_extension();
        job.input_path = szFileList.front() + "/" + slot + input_extension;
        jobs.push_back(std::move(job));
    }
    return jobs;
}

bool convert_batch_file(const BatchJob& job)
{
    const bool first = job.k == 1;
    set_current_input(job.input_path);
    set_current_output(job.output_path);
    bool converted = false;
    if (!check_path_length(job.input_path) || !load_input(input_index(), job.input_path.c_str())) {
        app_log.log_source_event(kCriticalEvent, kSourceFile, 592, "Cannot load \"%s\"", job.input_path.c_str());
    } else {
        if (first)
            app_log.log_event("Working...");
        converted = check_path_length(job.output_path) && save_output(output_index(), job.output_path.c_str(), first);
    }
    if (!converted) {
        app_log.log_source_event(kCriticalEvent, kSourceFile, 648, "Cannot convert \"%s\" to \"%s\"",
                                 job.input_path.c_str(), job.output_path.c_str());
    }
    return converted;
}

void set_batch_executor(BatchExecutor executor)
{
    batch_executor = std::move(executor);
}

void convert_batch()
{
    const std::vector<BatchJob> jobs = build_batch_jobs();
    std::vector<bool> results;
    if (batch_executor) {
        results = batch_executor(jobs);
    } else {
        for (const BatchJob& job : jobs)
            results.push_back(convert_batch_file(job));
    }
    for (size_t i = 0; i < jobs.size() && i < results.size(); ++i) {
        if (results[i])
            ++nFilesConverted;
    }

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
