#pragma once
// Runs one command: plans the files, converts them through the conversion
// core (in worker processes under -j), writes one log entry sequence per
// file in the order given and a summary, and says on stderr why each file
// that failed did.

#include <cstdio>

#include "apps/cli/cli_options.h"

struct CliRunResult {
    int exit_status = kExitAllConverted;
    int converted = 0;
    int skipped = 0;
    int failed = 0;
    int total = 0;
};

// The summary goes to `out`; the progress bar (when `err` is a terminal),
// the notes and the failed files to `err`. With --dry-run the plan goes to
// `out` and nothing is written.
CliRunResult run_cli(const CliOptions& options, FILE* out, FILE* err);
