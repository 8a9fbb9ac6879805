#pragma once
// Runs the desktop program's pass for the files of one command, with the
// Open dialog answered by the files and their input format and the Save As
// dialog by the destination folder and the output format.

#include <cstdio>
#include <string>

#include "apps/cli/cli_options.h"

struct CliRunResult {
    int exit_status = kExitAllConverted;
    int converted = 0;
    int total = 0;
};

// `program` is the running program's full path: the settings file lives
// beside it, as for the desktop program. The summary goes to `out`; the
// progress bar (when `err` is a terminal) and the failed files to `err`.
CliRunResult run_cli(const CliOptions& options, const std::string& program, FILE* out, FILE* err);
