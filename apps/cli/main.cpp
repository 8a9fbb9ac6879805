// skarvel-cli: the Skarvel conversion pass for scripts and terminals.

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "apps/cli/cli_options.h"
#include "apps/cli/info_command.h"
#include "apps/cli/cli_run.h"
#include "log/LogXML.h"

namespace {

// The output folder and the log exist before the first file is planned to
// run; a dry run writes neither.
int prepare_output(const CliOptions& options)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(options.output_dir, error);
    if (error || !fs::is_directory(options.output_dir, error)) {
        std::fprintf(stderr, "skarvel-cli: cannot use the output folder %s\n", options.output_dir.c_str());
        return kExitUsage;
    }
    const std::string log_path = fs::absolute(options.log_path, error).string();
    app_log.open(log_path.c_str(), "Skarvel (Skarv)");
    if (!app_log.is_open()) {
        std::fprintf(stderr, "skarvel-cli: cannot write the log %s\n", log_path.c_str());
        return kExitUsage;
    }
    return 0;
}

int run(int argc, char** argv)
{
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    CliParse parse = parse_cli(argc, argv, cores > 0 ? static_cast<int>(cores) : 1);
    if (parse.outcome == CliParse::Outcome::Exit) {
        std::fputs(parse.out.c_str(), stdout);
        if (!parse.err.empty())
            std::fprintf(stderr, "%s\n", parse.err.c_str());
        return parse.exit_status;
    }
    if (!parse.options.dry_run) {
        if (const int status = prepare_output(parse.options); status != 0)
            return status;
    }
    return run_cli(parse.options, stdout, stderr).exit_status;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        if (is_info_command(argc, argv))
            return run_info_command(argc, argv, stdout, stderr);
        return run(argc, argv);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "skarvel-cli: %s\n", failure.what());
        return 1;
    }
}
