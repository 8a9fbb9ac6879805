#pragma once
// What became of one file's conversion, as a value: the step that failed and
// the few facts its reason needs. The desktop program's log entries, the
// command line's per-file lines and its log are all written from it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "lib/image/picture.h"

#include "dds_export/export_result.h"

// Why a path cannot be used on this platform.
struct PathProblem {
    enum class Kind : uint8_t { kNone, kPathTooLong, kNameTooLong };
    Kind kind = Kind::kNone;
    size_t length = 0; // characters of the whole path, or of the name too long
    size_t limit = 0;  // what the platform allows
};

// The whole path, then each of its names, against the platform's limits.
PathProblem check_path_length(const std::string& path);
// "Path too long (4096 characters; the platform allows 4095)"; "" for none.
std::string describe_path_problem(const PathProblem& problem);

enum class FileStep : uint8_t {
    kConverted,    // the output is written
    kInputPath,    // the input's path is unusable here (path_problem)
    kDecode,       // the decoder failed (decode_reason)
    kOutputPath,   // the output's path is unusable here (path_problem)
    kDdsExport,    // the DDS export refused or failed (dds)
    kSave,         // the encoder could not make the file (save_reason)
    kWrite,        // the output file could not be made or replaced (error_number)
    kInputFormat,  // the input format is none of the six
    kOutputFormat, // the output format is none of the six
    kStopped,      // the process converting it stopped before it said how it went
};

struct FileOutcome {
    FileStep step = FileStep::kConverted;
    PathProblem path_problem;
    std::string decode_reason; // the decoder's own short phrase: "timed out", "crashed" ...
    DdsExportResult dds;
    std::string save_reason; // the encoder's own short phrase: "crashed", "too large" ...
    int error_number = 0;

    bool converted() const { return step == FileStep::kConverted; }
};

// Why the file was not converted, in a phrase a user can act on ("cannot
// decode it: timed out"); "converted" for a converted file.
std::string describe_outcome(const FileOutcome& outcome);

// The warning that says why, as the program's log has always worded it
// ("Load of \"a.png\" failed: timed out"); nothing for a converted file, nor
// for a DDS refusal, which the export has logged as it happened.
// The note that a file of several pictures (a cube map, an array, a volume)
// gave its first face or slice.
void log_first_picture_taken(const std::string& input, image::Layout layout);

void log_outcome_detail(const FileOutcome& outcome, const std::string& input, const std::string& output);
