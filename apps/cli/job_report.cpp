#include "apps/cli/job_report.h"

#include <cstring>

#include "dds_export/export_dds.h"
#include "core/run_state.h"

namespace {

class Writer {
public:
    void u8(uint8_t value) { bytes.push_back(static_cast<char>(value)); }
    void u32(uint32_t value) { raw(&value, sizeof value); }
    void text(const std::string& value)
    {
        u32(static_cast<uint32_t>(value.size()));
        bytes += value;
    }
    void raw(const void* data, size_t count) { bytes.append(static_cast<const char*>(data), count); }
    std::string bytes;
};

class Reader {
public:
    explicit Reader(const std::string& source) : bytes(source) {}
    bool u8(uint8_t& value) { return raw(&value, 1); }
    bool u32(uint32_t& value) { return raw(&value, sizeof value); }
    bool text(std::string& value)
    {
        uint32_t size = 0;
        if (!u32(size) || size > bytes.size() - at)
            return false;
        value.assign(bytes, at, size);
        at += size;
        return true;
    }
    bool raw(void* data, size_t count)
    {
        if (count > bytes.size() - at)
            return false;
        std::memcpy(data, bytes.data() + at, count);
        at += count;
        return true;
    }
    bool done() const { return at == bytes.size(); }

private:
    const std::string& bytes;
    size_t at = 0;
};

void write_outcome(Writer& out, const FileOutcome& outcome)
{
    out.u8(static_cast<uint8_t>(outcome.step));
    out.u8(static_cast<uint8_t>(outcome.path_problem.kind));
    out.u32(static_cast<uint32_t>(outcome.path_problem.length));
    out.u32(static_cast<uint32_t>(outcome.path_problem.limit));
    out.text(outcome.decode_reason);
    const DdsExportResult& dds = outcome.dds;
    out.u8(static_cast<uint8_t>(dds.failure));
    for (uint32_t value :
         {dds.width, dds.height, static_cast<uint32_t>(dds.bytes_per_pixel), static_cast<uint32_t>(dds.limit),
          static_cast<uint32_t>(dds.code), static_cast<uint32_t>(dds.error_number)})
        out.u32(value);
    out.text(dds.detail);
    out.text(outcome.save_reason);
    out.u32(static_cast<uint32_t>(outcome.error_number));
}

template <typename Enum>
bool read_enum(Reader& in, Enum& value, Enum last)
{
    uint8_t raw = 0;
    if (!in.u8(raw) || raw > static_cast<uint8_t>(last))
        return false;
    value = static_cast<Enum>(raw);
    return true;
}

bool read_outcome(Reader& in, FileOutcome& outcome)
{
    uint32_t length = 0, limit = 0;
    if (!read_enum(in, outcome.step, FileStep::kStopped) ||
        !read_enum(in, outcome.path_problem.kind, PathProblem::Kind::kNameTooLong) || !in.u32(length) ||
        !in.u32(limit) || !in.text(outcome.decode_reason))
        return false;
    outcome.path_problem.length = length;
    outcome.path_problem.limit = limit;
    DdsExportResult& dds = outcome.dds;
    uint32_t values[6];
    if (!read_enum(in, dds.failure, DdsExportFailure::kException))
        return false;
    for (uint32_t& value : values)
        if (!in.u32(value))
            return false;
    dds.width = values[0];
    dds.height = values[1];
    dds.bytes_per_pixel = static_cast<int>(values[2]);
    dds.limit = static_cast<int>(values[3]);
    dds.code = static_cast<int>(values[4]);
    dds.error_number = static_cast<int>(values[5]);
    uint32_t error_number = 0;
    if (!in.text(dds.detail) || !in.text(outcome.save_reason) || !in.u32(error_number))
        return false;
    outcome.error_number = static_cast<int>(error_number);
    return true;
}

bool newly_set(bool before, bool after, bool in_order)
{
    return !before && after && in_order;
}

} // namespace

RunFlags current_run_flags()
{
    RunFlags flags;
    flags.profile_ready = bDdsProfileReady;
    flags.dxt_explained = bDxtExplained;
    flags.mipmaps_explained = bMipmapsExplained;
    flags.jpeg_input = bJpegInput;
    flags.png_input = bPngInput;
    flags.profile = dds_profile;
    return flags;
}

void set_run_flags(const RunFlags& flags)
{
    bDdsProfileReady = flags.profile_ready;
    bDxtExplained = flags.dxt_explained;
    bMipmapsExplained = flags.mipmaps_explained;
    bJpegInput = flags.jpeg_input;
    bPngInput = flags.png_input;
    dds_profile = flags.profile;
}

void apply_run_flags(const RunFlags& flags)
{
    // The profile's run-wide fields come from the first export of the run.
    if (!bDdsProfileReady && flags.profile_ready)
        dds_profile = flags.profile;
    bDdsProfileReady = bDdsProfileReady || flags.profile_ready;
    bDxtExplained = bDxtExplained || flags.dxt_explained;
    bMipmapsExplained = bMipmapsExplained || flags.mipmaps_explained;
    bJpegInput = bJpegInput || flags.jpeg_input;
    bPngInput = bPngInput || flags.png_input;
}

bool diverges(const RunFlags& before, const RunFlags& after, const RunFlags& in_order)
{
    return newly_set(before.profile_ready, after.profile_ready, in_order.profile_ready) ||
           newly_set(before.dxt_explained, after.dxt_explained, in_order.dxt_explained) ||
           newly_set(before.mipmaps_explained, after.mipmaps_explained, in_order.mipmaps_explained);
}

std::string encode_report(const JobReport& report)
{
    Writer out;
    write_outcome(out, report.outcome);
    const RunFlags& f = report.flags;
    for (bool flag : {f.profile_ready, f.dxt_explained, f.mipmaps_explained, f.jpeg_input, f.png_input})
        out.u8(flag ? 1 : 0);
    out.raw(&f.profile, sizeof f.profile);
    out.u32(static_cast<uint32_t>(report.entries.size()));
    for (const LogEntry& entry : report.entries) {
        out.text(entry.time);
        out.u32(static_cast<uint32_t>(entry.kind));
        out.u8(entry.has_source_file ? 1 : 0);
        out.text(entry.source_file);
        out.u32(static_cast<uint32_t>(entry.line));
        out.text(entry.text);
    }
    return out.bytes;
}

std::optional<JobReport> decode_report(const std::string& bytes)
{
    Reader in(bytes);
    JobReport report;
    if (!read_outcome(in, report.outcome))
        return std::nullopt;
    uint8_t flags[5];
    for (uint8_t& flag : flags)
        if (!in.u8(flag) || flag > 1)
            return std::nullopt;
    report.flags.profile_ready = flags[0] == 1;
    report.flags.dxt_explained = flags[1] == 1;
    report.flags.mipmaps_explained = flags[2] == 1;
    report.flags.jpeg_input = flags[3] == 1;
    report.flags.png_input = flags[4] == 1;
    uint32_t count = 0;
    if (!in.raw(&report.flags.profile, sizeof report.flags.profile) || !in.u32(count))
        return std::nullopt;
    for (uint32_t i = 0; i < count; ++i) {
        LogEntry entry;
        uint32_t kind = 0, line = 0;
        uint8_t has_source = 0;
        if (!in.text(entry.time) || !in.u32(kind) || !in.u8(has_source) || has_source > 1 ||
            !in.text(entry.source_file) || !in.u32(line) || !in.text(entry.text))
            return std::nullopt;
        entry.kind = static_cast<int>(kind);
        entry.has_source_file = has_source == 1;
        entry.line = static_cast<int>(line);
        report.entries.push_back(std::move(entry));
    }
    if (!in.done())
        return std::nullopt;
    return report;
}
