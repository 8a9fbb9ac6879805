#pragma once
// The desktop program's pass: the Open dialog's result becomes the file list,
// and each chosen file goes through convert_file into the Save As folder,
// under its own name stem with the output format's extension; the pass keeps
// the log entries, counters and flags of the run.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <string_view>

#include "convert/file_outcome.h"
#include "convert/output_texts.h"

// Capacity the buffer-load percentage is measured against.
constexpr int kInputBufferCapacity = 40000;

void build_file_list();
void convert_single();
void convert_batch();

// One file of a multiple-file run.
struct BatchJob {
    int k = 0; // 1 for the first file of the run
    std::string input_path;
    std::string output_path;
};

// The files of a multiple-file run, in order, with their paths as the
// conversion looks for and writes them. Shortens the name slots of
// szFileList to their stems, as the conversion itself does.
std::vector<BatchJob> build_batch_jobs();

// Load, save and that file's log entries; what became of the file.
FileOutcome convert_batch_file(const BatchJob& job);

// A front end may run the jobs elsewhere (worker processes, which keep each
// file's run state and log entries apart). The executor runs every job through convert_batch_file, makes
// sure their log entries reach app_log in the jobs' order, and returns one
// outcome per job, in order. Without one, the jobs run here, one by one.
using BatchExecutor = std::function<std::vector<FileOutcome>(const std::vector<BatchJob>& jobs)>;
void set_batch_executor(BatchExecutor executor);

// Why a path cannot be used on this platform ("" when it can): the whole path
// or one of its names is longer than the platform allows.
std::string path_length_problem(const std::string& path);
