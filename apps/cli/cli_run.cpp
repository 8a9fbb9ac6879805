#include "apps/cli/cli_run.h"

#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <vector>

#include "apps/cli/cli_plan.h"
#include "apps/cli/progress.h"
#include "apps/cli/worker_pool.h"
#include "dds/export_dds.h"
#include "log/LogXML.h"
#include "platform/scripted/embedded_resources.h"
#include "platform/scripted/scripted_platform.h"
#include "shell/driver.h"
#include "core/formats.h"
#include "decode/isolated_decode.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "ui/open_dialog.h"
#include "ui/save_dialog.h"

namespace fs = std::filesystem;
using platform::scripted::DialogAnswer;
using platform::scripted::ScriptedPlatform;

namespace {

constexpr const char* kProgram = "skarvel-cli";

std::string absolute_text(const std::string& path)
{
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

std::string name_of(const std::string& path)
{
    return fs::path(path).filename().string();
}

std::string stem_of(const std::string& path)
{
    return fs::path(path).stem().string();
}

// What the log says about each file, for the lines on stderr.
class LogWatcher {
public:
    void see(const LogEntry& entry)
    {
        static const std::regex load_failed("^Load of \"(.*)\" failed: (.*)$");
        std::smatch match;
        if (std::regex_match(entry.text, match, load_failed))
            reasons_[match[1].str()] = match[2].str();
        else if (entry.kind == kWarningEvent && !current_.empty() && reasons_.count(current_) == 0 &&
                 entry.text.find(current_) != std::string::npos)
            reasons_[current_] = entry.text;
    }
    void set_current(const std::string& path) { current_ = path; }
    std::string reason(const std::string& path) const
    {
        auto found = reasons_.find(path);
        return found != reasons_.end() ? found->second : "see the log";
    }

private:
    std::map<std::string, std::string> reasons_;
    std::string current_;
};

class CliRun {
public:
    CliRun(const CliOptions& options, const std::string& program, FILE* out, FILE* err)
        : options_(options), program_(program), output_dir_(absolute_text(options.output_dir)), out_(out), err_(err),
          progress_(err, isatty(fileno(err)) == 1, static_cast<int>(options.files.size()))
    {
    }

    CliRunResult run()
    {
        CliRunResult result;
        result.total = static_cast<int>(options_.files.size());
        set_decode_limits(options_.timeout_seconds * 1000, kDefaultDecodeMemoryBytes);
        std::vector<std::string> files;
        std::vector<int> formats;
        for (const std::string& file : options_.files) {
            files.push_back(absolute_text(file));
            formats.push_back(input_format_of(file, options_.from));
        }
        for (const CliPass& pass : plan_passes(files, formats, kOpenResultCapacity))
            run_pass(pass);
        progress_.finish();

        for (const std::string& failed : failed_)
            std::fprintf(err_, "%s: failed: %s (%s)\n", kProgram, failed.c_str(), watcher_.reason(failed).c_str());
        result.converted = result.total - static_cast<int>(failed_.size());
        result.exit_status = failed_.empty() ? kExitAllConverted : kExitSomeFailed;
        print_summary(result);
        return result;
    }

private:
    void run_pass(const CliPass& pass)
    {
        reset_for_new_pass();
        ScriptedPlatform desk;
        platform::scripted::use_embedded_resources(desk);
        const std::string tail = options_.quality ? std::to_string(*options_.quality) : std::string();
        desk.set_command_line("\"" + program_ + "\"" + (tail.empty() ? "" : " " + tail));
        desk.set_module_file_name(program_);
        desk.answer_open(DialogAnswer::confirm(pass.paths, static_cast<uint32_t>(pass.input_index)));
        const std::string shown_name = stem_of(pass.paths.front()) + format_extensions(options_.to);
        desk.answer_save(
            DialogAnswer::confirm({(fs::path(output_dir_) / shown_name).string()}, static_cast<uint32_t>(options_.to)));
        platform::set_current(&desk);

        size_t batch_failures = 0;
        WorkerPoolHooks hooks;
        hooks.emit = [this](const LogEntry& entry) {
            watcher_.see(entry);
            app_log.write_entry(entry);
        };
        hooks.finished = [this, &batch_failures](const BatchJob& job, bool converted) {
            if (!converted) {
                failed_.push_back(job.input_path);
                ++batch_failures;
            }
            progress_.file_done(name_of(job.input_path));
        };
        set_batch_executor(make_worker_pool(options_.jobs, hooks));
        app_log.set_entry_sink(hooks.emit);
        watcher_.set_current(pass.paths.size() == 1 ? pass.paths.front() : std::string());

        const int status = WinMain(tail.c_str());

        app_log.set_entry_sink(nullptr);
        set_batch_executor(nullptr);
        platform::set_current(nullptr);
        if (pass.paths.size() == 1) {
            if (status != 0 || !bSaveAccepted || !bAllConverted)
                failed_.push_back(pass.paths.front());
            progress_.file_done(name_of(pass.paths.front()));
        } else if (status != 0 || !bSaveAccepted || nFilesConverted + batch_failures != pass.paths.size()) {
            // The pass never reached (some of) its files.
            for (size_t i = nFilesConverted + batch_failures; i < pass.paths.size(); ++i)
                failed_.push_back(pass.paths[i]);
        }
    }

    void print_summary(const CliRunResult& result)
    {
        const std::string format = format_info(options_.to)->name;
        std::fprintf(out_, "%s: %d of %d file%s converted to %s in %s", kProgram, result.converted, result.total,
                     result.total == 1 ? "" : "s", format.c_str(), output_dir_.c_str());
        if (result.converted != result.total)
            std::fprintf(out_, " (%d failed)", result.total - result.converted);
        std::fprintf(out_, "; log: %s\n", app_log.file_name().c_str());
        std::fflush(out_);
    }

    const CliOptions& options_;
    std::string program_;
    std::string output_dir_; // absolute: the pass changes the current directory
    FILE* out_;
    FILE* err_;
    ProgressBar progress_;
    LogWatcher watcher_;
    std::vector<std::string> failed_;
};

} // namespace

CliRunResult run_cli(const CliOptions& options, const std::string& program, FILE* out, FILE* err)
{
    dds_run_options = options.dds;
    return CliRun(options, program, out, err).run();
}
