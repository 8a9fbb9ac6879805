#include "apps/cli/cli_options.h"

#include <CLI/CLI.hpp>

#include "apps/cli/dds_cli_options.h"
#include "core/formats.h"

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

} // namespace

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
    app.add_option("-o,--output", options.output_dir,
                   "destination folder (made if missing); default: the current one. Each output is named after "
                   "its input with the output format's extension");
    app.add_flag("-r,--recursive", options.recursive,
                 "also convert the images in the subfolders of a folder argument, recreating its tree under -o");
    app.add_option("-f,--from", from_text,
                   "input format of every file (in folders: only files of that format); default: each file's own "
                   "extension, in any letter case (.jpeg and .jif are JPEG)");
    CLI::Option* quality_option = app.add_option(
        "-q,--quality", quality, "JPEG quality, 1 to 100 (as the desktop program takes it); default: 100");
    app.add_option("-j,--jobs", options.jobs, "worker processes; default: the number of cores");
    app.add_option("--log", options.log_path, "the XML log file; default: Skarv.xml in the current folder");
    app.add_option("--timeout", options.timeout_seconds,
                   "seconds a file may take to decode before it counts as failed; default: 20");
    app.add_flag("--keep-extension", options.keep_extension,
                 "keep the input's extension in the output's name (a.png -> a.png.dds), so that a.png and a.jpg "
                 "of one folder do not both become a.dds");
    app.add_flag("--skip-existing", options.skip_existing, "leave a file alone when its output already exists");
    app.add_flag("--newer", options.newer,
                 "convert a file only when its output is missing or older than it, to keep a folder of "
                 "textures up to date like a build");
    app.add_flag("--dry-run", options.dry_run, "print what would be converted, skipped or refused; write nothing");
    app.add_option("files", options.files, "images, folders of images, and @LIST files naming one path a line")
        ->required();
    app.set_version_flag("--version", "skarvel-cli 1.20");
    app.footer(
        "Exit status: 0 when every file converted or was skipped, 1 when any failed (or, with --dry-run, "
        "would fail), 2 for a mistake on the command line. Each failed file gets one line on stderr with "
        "its reason; the log has every step.\n\nTo see what a file holds (size, format, mip-map levels, cube map or "
        "array, alpha, colours): skarvel-cli info FILE... [--json]");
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
    if (options.skip_existing && options.newer)
        return usage_error("--skip-existing and --newer exclude each other");
    const DdsCliResolution dds = resolve_dds_options(dds_choices);
    if (!dds.problem.empty())
        return usage_error(dds.problem);
    options.dds = dds.options;

    CliParse parse;
    parse.outcome = CliParse::Outcome::Run;
    parse.options = std::move(options);
    return parse;
}
