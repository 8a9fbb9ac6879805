#pragma once
// Runs the files of a multiple-file pass in worker processes (DevIL cannot
// run in threads). Each worker converts one file with the pass's state as it
// stood when the worker started and reports back; the reports are taken in
// the files' order, so the log holds one entry sequence per file in that
// order, exactly as a run that converts the files one after another writes
// it. A file whose worker logged a once-per-run entry that an earlier file
// has logged meanwhile is done again here, in order.

#include <functional>
#include <vector>

#include "apps/cli/job_report.h"
#include "convert/batch.h"

struct WorkerPoolHooks {
    // Where the entries go, in order (the log, and whoever watches it).
    std::function<void(const LogEntry&)> emit;
    // Called as each file finishes, in the order they finish.
    std::function<void(const BatchJob&, bool converted)> finished;
};

// A BatchExecutor for set_batch_executor. With one job the files run here,
// one by one.
BatchExecutor make_worker_pool(int jobs, WorkerPoolHooks hooks);

// Converts one file here, its entries collected instead of written; then
// `restore` receives the log's entries again.
JobReport run_job_here(const BatchJob& job, LogXML::EntrySink restore);
