#pragma once
// Runs a list of conversions in worker processes (the run state and the log
// are per process). Each worker converts one file with the run's state as it stood
// when the worker started and reports back its outcome and log entries; the
// reports are taken in the list's order, so the log holds one entry
// sequence per file in that order, exactly as a run that converts the files
// one after another writes it. A file whose worker logged a once-per-run
// entry that an earlier file has logged meanwhile is done again here, in
// order.

#include <cstddef>
#include <functional>
#include <vector>

#include "apps/cli/job_report.h"
#include "convert/file_outcome.h"

struct WorkerPoolHooks {
    // Where the entries go, in order (the log, and whoever watches it).
    std::function<void(const LogEntry&)> emit;
    // Called as each file finishes, in the order they finish.
    std::function<void(size_t index, const FileOutcome&)> finished;
};

// Converts job `index`, writing its entries to app_log.
using JobFunction = std::function<FileOutcome(size_t index)>;
// Logs why the worker of job `index` gave no report and says what became of
// the file.
using LostJobFunction = std::function<FileOutcome(size_t index)>;
// Jobs that take no real work (a file that is only reported) run here,
// without a process of their own.
using QuickJobTest = std::function<bool(size_t index)>;

struct PoolJobs {
    size_t count = 0;
    JobFunction convert;
    LostJobFunction lost;
    QuickJobTest quick;
};

// One outcome per job, in order. With one job at a time the files run here,
// one by one.
std::vector<FileOutcome> run_in_workers(int jobs, const PoolJobs& work, const WorkerPoolHooks& hooks);

// Converts one file here, its entries collected instead of written; then
// `restore` receives the log's entries again.
JobReport run_job_here(const JobFunction& convert, size_t index, LogXML::EntrySink restore);
