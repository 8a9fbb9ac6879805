#pragma once
// The command line of skarvel-cli:
//   skarvel-cli -t FORMAT [-o DIR] [-f FORMAT] [-q N] [-j N] [--log FILE] [--timeout S] FILE...

#include <optional>
#include <string>
#include <vector>

#include "dds/dds_options.h"

struct CliOptions {
    int to = 0;                   // output filter index, 1 to 6
    int from = 0;                 // input filter index; 0: each file's own extension
    std::string output_dir = "."; // destination folder
    std::optional<int> quality;   // the desktop program's leading number
    int jobs = 1;                 // worker processes
    int timeout_seconds = 20;     // per file, for decoding
    std::string log_path = "Skarv.xml";
    std::vector<std::string> files;
    DdsOptions dds; // the DDS options; nothing chosen by default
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

// Parses and checks the arguments: formats known, files present and of a
// known format, numbers in range. Touches nothing but the file system's
// existence tests.
CliParse parse_cli(int argc, const char* const* argv, int default_jobs);

// Filter index for the input file: `from` when given, else by its extension.
int input_format_of(const std::string& file, int from);
