#pragma once
// What one command will do with each file: the files behind its arguments
// (files, folders, @lists), each with its output path and what becomes of
// it: converted, skipped (its output is up to date) or refused before any
// work (missing, unreadable, of no known format, colliding with another
// output, overwriting an input). Built before anything is written, so a
// refusal never costs a file, and the same arguments give the same plan.

#include <cstdint>
#include <string>
#include <vector>

#include "apps/cli/cli_options.h"

enum class PlanStep : uint8_t { kConvert, kSkip, kRefuse };

enum class PlanReason : uint8_t {
    kNone,
    kOutputExists,     // skip: --skip-existing and the output is there
    kOutputUpToDate,   // skip: --newer and the output is not older than the input
    kCannotRead,       // the input (or a folder, or a list) cannot be read (error_number)
    kNotAFile,         // a device, a pipe ... where an image was named
    kUnknownFormat,    // no known extension and no -f
    kCollision,        // an earlier file of the run writes the same output (other)
    kDuplicate,        // the same input named again (other)
    kOverwritesItself, // the output is the input
    kOverwritesInput,  // the output is another input of the run (other)
    kOutputFolder,     // the output's folder cannot be made (error_number, other: the folder)
};

struct PlannedFile {
    std::string input;
    std::string output;
    int input_format = 0;
    PlanStep step = PlanStep::kConvert;
    PlanReason reason = PlanReason::kNone;
    std::string other;
    int error_number = 0;
};

// What the walk met and left alone: not a failure, but worth a word.
struct PlanNote {
    enum class Kind : uint8_t {
        kNotAnImage,       // a file in a folder whose extension names no image format (of -f)
        kFolderNotEntered, // a subfolder, without -r
        kLinkLoop,         // a symbolic link back to a folder being walked
        kOutputFolder,     // the output folder inside a walked tree: its files are this run's outputs
    };
    Kind kind;
    std::string path;
};

struct FilePlan {
    std::vector<PlannedFile> files; // in the order of the arguments; a folder's names sorted
    std::vector<PlanNote> notes;
};

FilePlan plan_files(const CliOptions& options);

// "its output a.dds is also the output of b.png (use --keep-extension)" ...;
// the reason a file is skipped or refused, as a user reads it.
std::string describe_plan_reason(const PlannedFile& file);
std::string describe_note(const PlanNote& note);
