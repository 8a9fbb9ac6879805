#pragma once
// What a worker process sends back about one file of a batch: what became
// of it, its log entries, and the run-wide flags the conversion may have
// set (the DDS profile, filled once per run, and the rules explained once
// per run), so the run goes on exactly as if the file had been done here.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert/file_outcome.h"
#include "dds_export/compress_dds.h"
#include "log/LogXML.h"

struct RunFlags {
    bool profile_ready = false;
    bool dxt_explained = false;
    bool mipmaps_explained = false;
    bool jpeg_input = false;
    bool png_input = false;
    DdsProfile profile{};
};

// The flags as they stand in this process; setting them exactly; and adding
// what a file set (the profile is taken only when the run has none yet).
RunFlags current_run_flags();
void set_run_flags(const RunFlags& flags);
void apply_run_flags(const RunFlags& flags);

// True when a file done from the state `before`, ending with `after`, logged
// a once-per-run entry that, done in order after state `in_order`, it would
// not have: the file must then be done again.
bool diverges(const RunFlags& before, const RunFlags& after, const RunFlags& in_order);

struct JobReport {
    FileOutcome outcome;
    RunFlags flags;
    std::vector<LogEntry> entries;
};

std::string encode_report(const JobReport& report);
// nullopt when the bytes are cut short or malformed.
std::optional<JobReport> decode_report(const std::string& bytes);
