#include "apps/cli/cli_options.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <sstream>

#include "apps/cli/dds_cli_options.h"
#include "core/formats.h"
#include "core/paths.h"

namespace {

constexpr const char* kProgram = "skarvel-cli";

std::string format_names()
{
    std::string names;
    for (int index = 1; index <= kFormatCount; ++index)
        names += std::string(index > 1 ? ", " : "") + format_info(index)->name;
    return names;
}

CliParse usage_error(const std::string& message)
{
    CliParse parse;
    parse.outcome = CliParse::Outcome::Exit;
    parse.exit_status = kExitUsage;
    parse.err = std::string(kProgram) + ": " + message + " (see --help)";
    return parse;
}

// Everything that is wrong with the files, the first problem first.
std::string file_problem(const std::vector<std::string>& files, int from)
{
    namespace fs = std::filesystem;
    for (const std::string& file : files) {
        std::error_code error;
        if (!fs::exists(file, error))
            return "no such file: " + file;
        if (!fs::is_regular_file(file, error))
            return "not a file: " + file;
        if (input_format_of(file, from) == 0)
            return "unknown input format of " + file + " (give it with -f)";
    }
    return {};
}

} // namespace

int input_format_of(const std::string& file, int from)
{
    if (from != 0)
        return from;
    const char* extension = get_extension(get_file_name(file.c_str()));
    return extension != nullptr ? format_from_name(extension) : 0;
}

CliParse parse_cli(int argc, const char* const* argv, int default_jobs)
{
    CLI::App app{"Converts images between BMP, DDS, JPEG, PNG, PSD and TGA, as the Skarvel desktop program "
                 "does, without its dialogs.",
                 kProgram};
    std::string to_text, from_text;
    CliOptions options;
    options.jobs = default_jobs > 0 ? default_jobs : 1;
    int quality = 0;
    app.add_option("-t,--to", to_text, "output format: " + format_names())->required();
    app.add_option("-o,--output", options.output_dir, "destination folder (made if missing); default: the current one");
    app.add_option("-f,--from", from_text,
                   "input format of every file; default: each file's own extension (.jpeg and .jif are JPEG)");
    CLI::Option* quality_option =
        app.add_option("-q,--quality", quality, "JPEG quality, 1 to 100, as the desktop program's leading number");
    app.add_option("-j,--jobs", options.jobs, "worker processes; default: the number of cores");
    app.add_option("--log", options.log_path, "the XML log file; default: Skarv.xml in the current folder");
    app.add_option("--timeout", options.timeout_seconds,
                   "seconds a file may take to decode before it counts as failed; default: 20");
    app.add_option("files", options.files, "the images to convert")->required();
    app.set_version_flag("--version", "skarvel-cli 1.20");
    DdsCliChoices dds_choices;
    add_dds_options(app, dds_choices);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        CliParse parse;
        parse.out = app.help();
        return parse;
    } catch (const CLI::CallForVersion&) {
        CliParse parse;
        parse.out = "skarvel-cli 1.20\n";
        return parse;
    } catch (const CLI::ParseError& error) {
        return usage_error(error.what());
    }

    options.to = format_from_name(to_text);
    if (options.to == 0)
        return usage_error("unknown output format \"" + to_text + "\"; one of " + format_names());
    if (!from_text.empty()) {
        options.from = format_from_name(from_text);
        if (options.from == 0)
            return usage_error("unknown input format \"" + from_text + "\"; one of " + format_names());
    }
    if (quality_option->count() > 0) {
        if (quality < 1 || quality > 100)
            return usage_error("JPEG quality must be 1 to 100, not " + std::to_string(quality));
        options.quality = quality;
    }
    if (options.jobs < 1)
        return usage_error("at least one job is needed, not " + std::to_string(options.jobs));
    if (options.timeout_seconds < 1 || options.timeout_seconds > 3600)
        return usage_error("the time limit must be 1 to 3600 seconds, not " + std::to_string(options.timeout_seconds));
    if (options.output_dir.empty() || options.log_path.empty())
        return usage_error("an empty path was given");
    DdsCliResolution dds = resolve_dds_options(dds_choices);
    if (!dds.problem.empty())
        return usage_error(dds.problem);
    options.dds = dds.options;
    std::string problem = file_problem(options.files, options.from);
    if (!problem.empty())
        return usage_error(problem);

    CliParse parse;
    parse.outcome = CliParse::Outcome::Run;
    parse.options = std::move(options);
    return parse;
}
