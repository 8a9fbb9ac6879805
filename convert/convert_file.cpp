#include "convert/convert_file.h"

#include <sys/stat.h>

#include <algorithm>

#include "convert/output_texts.h"
#include "lib/base/atomic_output.h"
#include "core/formats.h"
#include "lib/base/path_parts.h"
#include "dds_export/export_dds.h"
#include "decode/isolated_write.h"
#include "lib/image/bmp.h"
#include "lib/image/jpeg.h"
#include "lib/image/png.h"
#include "lib/image/psd.h"
#include "lib/image/tga.h"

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

image::FileType file_type_of(int filter_index)
{
    switch (filter_index) {
    case kFilterBmp: return image::FileType::Bmp;
    case kFilterDds: return image::FileType::Dds;
    case kFilterJpg: return image::FileType::Jpeg;
    case kFilterPng: return image::FileType::Png;
    case kFilterPsd: return image::FileType::Psd;
    default: return image::FileType::Tga;
    }
}

// Readers crash or hang on no file we know of, but a reader that did would
// cost that file alone: each file is decoded in the helper process.
FileOutcome decode_picture(const ConvertRequest& request, DecodeOutcome& decoded)
{
    if (format_info(request.input_format) == nullptr)
        return failed_at(FileStep::kInputFormat);
    const ConvertOptions& options = request.options;
    if (decode_timeout_ms() != options.decode_timeout_ms || decode_memory_bytes() != options.decode_memory_bytes)
        set_decode_limits(options.decode_timeout_ms, options.decode_memory_bytes);
    decoded = load_isolated(file_type_of(request.input_format), request.input_path);
    if (decoded.ok)
        return FileOutcome{};
    FileOutcome outcome = failed_at(FileStep::kDecode);
    outcome.decode_reason = decoded.reason;
    return outcome;
}

FileOutcome write_failure(int error_number)
{
    FileOutcome outcome = failed_at(FileStep::kWrite);
    outcome.error_number = error_number;
    return outcome;
}

// The input's modification time stamps a TGA output, so that a second run
// over the same inputs writes the same bytes.
int64_t modification_time(const std::string& path)
{
    struct stat facts {};
    return stat(path.c_str(), &facts) == 0 ? static_cast<int64_t>(facts.st_mtime) : 0;
}

image::tga::WriteOptions tga_options(const ConvertRequest& request)
{
    image::tga::WriteOptions options;
    options.id = kGeneratedBy;
    options.author = kAuthorWithEmail;
    options.comment = kDownloadPage;
    options.stamp = modification_time(request.input_path);
    options.rle = true;
    return options;
}

std::function<image::WriteResult()> encoder_for(const ConvertRequest& request, const image::Picture& picture)
{
    switch (request.output_format) {
    case kFilterBmp: return [&picture] { return image::bmp::write(picture); };
    case kFilterJpg: {
        image::jpeg::WriteOptions options;
        options.quality = request.options.jpeg_quality;
        return [&picture, options] { return image::jpeg::write(picture, options); };
    }
    case kFilterPng: {
        image::png::WriteOptions options{std::string(kGeneratedBy), std::string(kDownloadPage)};
        return [&picture, options] { return image::png::write(picture, options); };
    }
    case kFilterPsd: return [&picture] { return image::psd::write(picture); };
    case kFilterTga: {
        const image::tga::WriteOptions options = tga_options(request);
        return [&picture, options] { return image::tga::write(picture, options); };
    }
    default: return {};
    }
}

// The encoder writes into a temporary file beside the target, which
// replaces the target only once complete: a failed save keeps the earlier
// file (and the input itself when converting a folder into itself).
FileOutcome save_encoded(const std::function<image::WriteResult()>& encode, const std::string& path)
{
    AtomicOutput output;
    if (!output.begin(path.c_str()))
        return write_failure(output.error());
    const IsolatedWrite written = write_isolated(encode, output.fd(), kDefaultEncodeTimeoutMs);
    if (!written.ok) {
        output.discard();
        if (written.error_number != 0)
            return write_failure(written.error_number);
        FileOutcome outcome = failed_at(FileStep::kSave);
        outcome.save_reason = written.reason;
        return outcome;
    }
    if (!output.commit())
        return write_failure(output.error());
    return FileOutcome{};
}

FileOutcome export_to_dds(const ConvertRequest& request, const image::Picture& picture)
{
    const DdsExportResult result = export_dds_file(
        picture, request.output_path.c_str(), std::string(file_name_part(request.input_path)), request.options.dds);
    if (result.written())
        return FileOutcome{};
    FileOutcome outcome = failed_at(FileStep::kDdsExport);
    outcome.dds = result;
    return outcome;
}

FileOutcome save_picture(const ConvertRequest& request, const image::Picture& picture)
{
    if (request.output_format == kFilterDds)
        return export_to_dds(request, picture);
    const std::function<image::WriteResult()> encode = encoder_for(request, picture);
    if (!encode)
        return failed_at(FileStep::kOutputFormat);
    return save_encoded(encode, request.output_path);
}

} // namespace

FileOutcome convert_file(const ConvertRequest& request, const ConvertHooks& hooks)
{
    const PathProblem input_problem = check_path_length(request.input_path);
    if (input_problem.kind != PathProblem::Kind::kNone)
        return unusable_path(FileStep::kInputPath, input_problem);
    mark(hooks.decoding);
    DecodeOutcome decoded;
    FileOutcome outcome = decode_picture(request, decoded);
    if (!outcome.converted())
        return outcome;
    if (decoded.facts.layout != image::Layout::Single && hooks.first_picture_taken)
        hooks.first_picture_taken(decoded.facts.layout);
    mark(hooks.decoded);
    const PathProblem output_problem = check_path_length(request.output_path);
    if (output_problem.kind != PathProblem::Kind::kNone)
        return unusable_path(FileStep::kOutputPath, output_problem);
    mark(hooks.saving);
    return save_picture(request, decoded.picture);
}

int jpeg_quality_from_percent(int percent)
{
    return std::clamp(percent - 1, kLowestQuality, kHighestQuality);
}
