#pragma once
// The command line of skarvel-cli:
//   skarvel-cli -t FORMAT [-o DIR] [-r] [-f FORMAT] [-q N] [-j N] [--log FILE] [--timeout S]
//               [--keep-extension] [--skip-existing | --newer] [--dry-run] FILE|FOLDER|@LIST...

#include <optional>
#include <string>
#include <vector>

#include "lib/dds/dds_options.h"

struct CliOptions {
    int to = 0;                   // output filter index, 1 to 6
    int from = 0;                 // input filter index; 0: each file's own extension
    std::string output_dir = "."; // destination folder
    std::optional<int> quality;   // 1 to 100, as the desktop program's leading number
    DdsOptions dds;               // what the DDS options chose; nothing by default
    int jobs = 1;                 // worker processes
    int timeout_seconds = 20;     // per file, for decoding
    std::string log_path = "Skarv.xml";
    bool recursive = false;         // descend into the subfolders of folder arguments
    bool keep_extension = false;    // a.png -> a.png.dds
    bool skip_existing = false;     // leave outputs that exist alone
    bool newer = false;             // convert only where the output is missing or older than its input
    bool dry_run = false;           // print the plan, write nothing
    std::vector<std::string> files; // files, folders and @lists, as given
};

struct CliParse {
    enum class Outcome { Run, Exit };
    Outcome outcome = Outcome::Exit;
    int exit_status = 0;
    CliOptions options;
    std::string out; // text for stdout (help, version)
    std::string err; // one-line error for stderr
};

constexpr int kExitAllConverted = 0;
constexpr int kExitSomeFailed = 1;
constexpr int kExitUsage = 2;

// Parses and checks the arguments: formats known, numbers in range. The
// files themselves are looked at by the plan: one that is missing fails
// alone.
CliParse parse_cli(int argc, const char* const* argv, int default_jobs);
