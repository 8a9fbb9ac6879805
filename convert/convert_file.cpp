#include "convert/convert_file.h"

#include <IL/il.h>

#include <algorithm>

#include "convert/output_texts.h"
#include "core/atomic_output.h"
#include "core/formats.h"
#include "core/path_parts.h"
#include "dds/export_dds.h"

namespace {

// The range of the settings file's JPEG quality that a number given by the
// user may set.
constexpr int kLowestQuality = 1;
constexpr int kHighestQuality = 99;

FileOutcome failed_at(FileStep step)
{
    FileOutcome outcome;
    outcome.step = step;
    return outcome;
}

FileOutcome unusable_path(FileStep step, const PathProblem& problem)
{
    FileOutcome outcome = failed_at(step);
    outcome.path_problem = problem;
    return outcome;
}

void mark(const std::function<void()>& hook)
{
    if (hook)
        hook();
}

void clear_devil_errors()
{
    while (ilGetError() != IL_NO_ERROR) {
    }
}

// DevIL crashes or hangs on some malformed files, so each one is decoded in
// a helper process where one is built; either way a load that leaves an
// error behind has failed.
FileOutcome decode_into_bound_image(const ConvertRequest& request, decode::SourceLayout& layout)
{
    const FormatInfo* format = format_info(request.input_format);
    if (format == nullptr)
        return failed_at(FileStep::kInputFormat);
    // DDS files keep the row order DevIL gives them (the export turns the
    // rows top first itself); every other format is read top row first.
    if (request.input_format != kFilterDds)
        ilOriginFunc(IL_ORIGIN_UPPER_LEFT);
    FileOutcome outcome = failed_at(FileStep::kDecode);
#ifdef SKARVEL_ISOLATED_DECODE
    const ConvertOptions& options = request.options;
    if (decode_timeout_ms() != options.decode_timeout_ms || decode_memory_bytes() != options.decode_memory_bytes)
        set_decode_limits(options.decode_timeout_ms, options.decode_memory_bytes);
    const DecodeOutcome decoded = load_isolated(format->devil_type, request.input_path.c_str());
    layout = decoded.layout;
    if (decoded.ok)
        return FileOutcome{};
    outcome.decode_reason = decoded.reason;
    return outcome;
#else
    clear_devil_errors();
    const bool loaded = ilLoad(format->devil_type, request.input_path.c_str()) == IL_TRUE;
    const bool clean = ilGetError() == IL_NO_ERROR;
    if (loaded && clean)
        return FileOutcome{};
    outcome.decode_reason = loaded ? "left an error behind" : "not a valid image";
    return outcome;
#endif
}

FileOutcome write_failure(int error_number)
{
    FileOutcome outcome = failed_at(FileStep::kWrite);
    outcome.error_number = error_number;
    return outcome;
}

// DevIL writes into a temporary file beside the target, which replaces the
// target only once complete: a failed save keeps the earlier file (and the
// input itself when converting a folder into itself).
FileOutcome save_with_devil(ILenum type, const std::string& path)
{
    AtomicOutput output;
    if (!output.begin(path.c_str()))
        return write_failure(output.error());
    clear_devil_errors();
    if (ilSave(type, output.temp_path().c_str()) != IL_TRUE) {
        FileOutcome outcome = failed_at(FileStep::kSave);
        outcome.devil_error = static_cast<uint32_t>(ilGetError());
        output.discard();
        return outcome;
    }
    if (!output.commit())
        return write_failure(output.error());
    return FileOutcome{};
}

void store_png_texts()
{
    if (!kStoreOutputTexts)
        return;
    ilSetString(IL_PNG_TITLE_STRING, kGeneratedBy.data());
    ilSetString(IL_PNG_AUTHNAME_STRING, kDownloadPage.data());
}

void store_tga_texts()
{
    if (kStoreOutputTexts) {
        ilSetString(IL_TGA_ID_STRING, kGeneratedBy.data());
        ilSetString(IL_TGA_AUTHNAME_STRING, kAuthorWithEmail.data());
        ilSetString(IL_TGA_AUTHCOMMENT_STRING, kDownloadPage.data());
    }
    // DevIL 1.7.8's run-length writer breaks runs that cross its 128-pixel
    // packet limit into packets no reader can decode, so TGA files are
    // written uncompressed.
    ilSetInteger(IL_TGA_RLE, 0);
    ilSetInteger(IL_TGA_CREATE_STAMP, 1);
}

FileOutcome export_to_dds(const ConvertRequest& request)
{
    const DdsExportResult result = export_dds_file(
        request.output_path.c_str(), std::string(file_name_part(request.input_path)), request.options.dds);
    if (result.written())
        return FileOutcome{};
    FileOutcome outcome = failed_at(FileStep::kDdsExport);
    outcome.dds = result;
    return outcome;
}

FileOutcome save_bound_image(const ConvertRequest& request)
{
    switch (request.output_format) {
    case kFilterBmp: return save_with_devil(IL_BMP, request.output_path);
    case kFilterDds: return export_to_dds(request);
    case kFilterJpg:
        ilSetInteger(IL_JPG_QUALITY, request.options.jpeg_quality);
        return save_with_devil(IL_JPG, request.output_path);
    case kFilterPng: store_png_texts(); return save_with_devil(IL_PNG, request.output_path);
    case kFilterPsd: return save_with_devil(IL_PSD, request.output_path);
    case kFilterTga: store_tga_texts(); return save_with_devil(IL_TGA, request.output_path);
    default: return failed_at(FileStep::kOutputFormat);
    }
}

} // namespace

void start_conversion_library()
{
    ilInit();
    ilHint(IL_MEM_SPEED_HINT, IL_FASTEST);
    ilHint(IL_COMPRESSION_HINT, IL_USE_COMPRESSION);
}

uint32_t bind_conversion_image()
{
    ilEnable(IL_FILE_OVERWRITE);
    ilEnable(IL_ORIGIN_SET);
    ILuint image = 0;
    ilGenImages(1, &image);
    ilBindImage(image);
    return image;
}

FileOutcome convert_file(const ConvertRequest& request, const ConvertHooks& hooks)
{
    const PathProblem input_problem = check_path_length(request.input_path);
    if (input_problem.kind != PathProblem::Kind::kNone)
        return unusable_path(FileStep::kInputPath, input_problem);
    mark(hooks.decoding);
    decode::SourceLayout layout = decode::SourceLayout::Single;
    FileOutcome decoded = decode_into_bound_image(request, layout);
    if (!decoded.converted())
        return decoded;
    if (layout != decode::SourceLayout::Single && hooks.first_picture_taken)
        hooks.first_picture_taken(layout);
    mark(hooks.decoded);
    const PathProblem output_problem = check_path_length(request.output_path);
    if (output_problem.kind != PathProblem::Kind::kNone)
        return unusable_path(FileStep::kOutputPath, output_problem);
    mark(hooks.saving);
    return save_bound_image(request);
}

int jpeg_quality_from_percent(int percent)
{
    return std::clamp(percent - 1, kLowestQuality, kHighestQuality);
}
