#include "apps/cli/cli_run.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "apps/cli/file_plan.h"
#include "apps/cli/progress.h"
#include "apps/cli/worker_pool.h"
#include "convert/convert_file.h"
#include "core/formats.h"
#include "core/settings.h"
#include "log/LogXML.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kProgram = "skarvel-cli";

std::string absolute_text(const std::string& path)
{
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return (error ? fs::path(path) : absolute).lexically_normal().string();
}

std::string plural(int count, const char* noun)
{
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// The conversion's settings, the desktop program's defaults where the
// command line says nothing (its settings file is never read: a script must
// not depend on, nor change, what the desktop program remembers).
ConvertOptions convert_options(const CliOptions& options)
{
    ConvertOptions convert;
    convert.jpeg_quality = options.quality ? jpeg_quality_from_percent(*options.quality) : DEFAULT_QUALITY_JPEG;
    convert.dds = options.dds;
    convert.decode_timeout_ms = options.timeout_seconds * 1000;
    return convert;
}

class CliRun {
public:
    CliRun(const CliOptions& options, FILE* out, FILE* err)
        : options_(options), convert_options_(convert_options(options)), out_(out), err_(err),
          plan_(plan_files(options)), progress_(err, isatty(fileno(err)) == 1, static_cast<int>(plan_.files.size()))
    {
    }

    CliRunResult run()
    {
        if (options_.dry_run)
            return print_plan();
        log_start();
        make_output_folders();
        PoolJobs work;
        work.count = plan_.files.size();
        work.convert = [this](size_t index) { return convert_one(plan_.files[index]); };
        work.lost = [this](size_t index) { return log_lost(plan_.files[index]); };
        work.quick = [this](size_t index) { return plan_.files[index].step != PlanStep::kConvert; };
        WorkerPoolHooks hooks;
        hooks.emit = [](const LogEntry& entry) { app_log.write_entry(entry); };
        hooks.finished = [this](size_t index, const FileOutcome&) {
            progress_.file_done(fs::path(plan_.files[index].input).filename().string());
        };
        app_log.set_entry_sink(hooks.emit);
        outcomes_ = run_in_workers(options_.jobs, work, hooks);
        app_log.set_entry_sink(nullptr);
        progress_.finish();
        const CliRunResult result = tally();
        report(result);
        return result;
    }

private:
    // What the files' entries follow: the run's choices.
    void log_start()
    {
        app_log.log_event("%s 1.20: %s to %s in \"%s\"", kProgram,
                          plural(static_cast<int>(plan_.files.size()), "file").c_str(), format_info(options_.to)->name,
                          absolute_text(options_.output_dir).c_str());
        if (options_.to == kFilterJpg)
            app_log.log_event("JPEG quality: %d%%", convert_options_.jpeg_quality + 1);
        for (const PlanNote& note : plan_.notes)
            app_log.log_kind_event(kWarningEvent, "%s", describe_note(note).c_str());
    }

    // The tree under -o mirrors the folders the files came from; a folder
    // that cannot be made fails its files only.
    void make_output_folders()
    {
        for (PlannedFile& file : plan_.files) {
            if (file.step != PlanStep::kConvert)
                continue;
            const fs::path folder = fs::path(file.output).parent_path();
            std::error_code error;
            if (folder.empty() || fs::is_directory(folder, error))
                continue;
            fs::create_directories(folder, error);
            if (error) {
                file.step = PlanStep::kRefuse;
                file.reason = PlanReason::kOutputFolder;
                file.other = folder.string();
                file.error_number = error.value();
            }
        }
    }

    // Runs in a worker: the file's entries and outcome go back to the run.
    FileOutcome convert_one(const PlannedFile& file)
    {
        if (file.step == PlanStep::kSkip) {
            app_log.log_event("Skipped \"%s\": %s", file.input.c_str(), describe_plan_reason(file).c_str());
            return FileOutcome{};
        }
        if (file.step == PlanStep::kRefuse) {
            app_log.log_kind_event(kCriticalEvent, "Cannot convert \"%s\": %s", file.input.c_str(),
                                   describe_plan_reason(file).c_str());
            return FileOutcome{};
        }
        ConvertRequest request;
        request.input_path = file.input;
        request.input_format = file.input_format;
        request.output_path = file.output;
        request.output_format = options_.to;
        request.options = convert_options_;
        ConvertHooks hooks;
        hooks.first_picture_taken = [&file](image::Layout layout) { log_first_picture_taken(file.input, layout); };
        const FileOutcome outcome = convert_file(request, hooks);
        log_outcome_detail(outcome, file.input, file.output);
        if (outcome.converted())
            app_log.log_event("Converted \"%s\" to \"%s\"", file.input.c_str(), file.output.c_str());
        else
            app_log.log_kind_event(kCriticalEvent, "Cannot convert \"%s\" to \"%s\": %s", file.input.c_str(),
                                   file.output.c_str(), describe_outcome(outcome).c_str());
        return outcome;
    }

    FileOutcome log_lost(const PlannedFile& file)
    {
        FileOutcome outcome;
        outcome.step = FileStep::kStopped;
        app_log.log_kind_event(kCriticalEvent, "Cannot convert \"%s\" to \"%s\": %s", file.input.c_str(),
                               file.output.c_str(), describe_outcome(outcome).c_str());
        return outcome;
    }

    bool failed(size_t index) const
    {
        const PlannedFile& file = plan_.files[index];
        return file.step == PlanStep::kRefuse || (file.step == PlanStep::kConvert && !outcomes_[index].converted());
    }

    std::string reason(size_t index) const
    {
        const PlannedFile& file = plan_.files[index];
        return file.step == PlanStep::kConvert ? describe_outcome(outcomes_[index]) : describe_plan_reason(file);
    }

    CliRunResult tally() const
    {
        CliRunResult result;
        result.total = static_cast<int>(plan_.files.size());
        for (size_t i = 0; i < plan_.files.size(); ++i) {
            if (plan_.files[i].step == PlanStep::kSkip)
                ++result.skipped;
            else if (failed(i))
                ++result.failed;
            else
                ++result.converted;
        }
        result.exit_status = result.failed == 0 ? kExitAllConverted : kExitSomeFailed;
        return result;
    }

    // Notes a user should see; the files merely left alone are counted here
    // and named in the log.
    void report_notes()
    {
        int not_images = 0;
        for (const PlanNote& note : plan_.notes) {
            if (note.kind == PlanNote::Kind::kNotAnImage)
                ++not_images;
            else
                std::fprintf(err_, "%s: %s\n", kProgram, describe_note(note).c_str());
        }
        if (not_images > 0)
            std::fprintf(err_, "%s: %s in the folders left alone (not images by their extension; named in the log)\n",
                         kProgram, plural(not_images, "file").c_str());
    }

    std::string counts_text(const CliRunResult& result) const
    {
        std::string text = std::to_string(result.converted) + " of " + plural(result.total, "file") + " converted";
        if (result.skipped > 0 || result.failed > 0) {
            std::string parts;
            if (result.skipped > 0)
                parts = std::to_string(result.skipped) + " skipped";
            if (result.failed > 0)
                parts += (parts.empty() ? "" : ", ") + std::to_string(result.failed) + " failed";
            text += " (" + parts + ")";
        }
        return text;
    }

    void report(const CliRunResult& result)
    {
        report_notes();
        for (size_t i = 0; i < plan_.files.size(); ++i)
            if (failed(i))
                std::fprintf(err_, "%s: failed: %s (%s)\n", kProgram, plan_.files[i].input.c_str(), reason(i).c_str());
        const std::string counts = counts_text(result);
        app_log.log_kind_event(result.failed == 0 ? kHighlightedEvent : kHighlightedCriticalEvent, "%s",
                               counts.c_str());
        app_log.log_event("Shutdown complete");
        std::fprintf(out_, "%s: %s to %s in %s; log: %s\n", kProgram, counts.c_str(), format_info(options_.to)->name,
                     absolute_text(options_.output_dir).c_str(), app_log.file_name().c_str());
        std::fflush(out_);
    }

    CliRunResult print_plan()
    {
        CliRunResult result;
        result.total = static_cast<int>(plan_.files.size());
        for (const PlannedFile& file : plan_.files) {
            if (file.step == PlanStep::kConvert) {
                std::fprintf(out_, "convert %s -> %s\n", file.input.c_str(), file.output.c_str());
                ++result.converted;
            } else if (file.step == PlanStep::kSkip) {
                std::fprintf(out_, "skip %s (%s)\n", file.input.c_str(), describe_plan_reason(file).c_str());
                ++result.skipped;
            } else {
                std::fprintf(out_, "refuse %s (%s)\n", file.input.c_str(), describe_plan_reason(file).c_str());
                ++result.failed;
            }
        }
        for (const PlanNote& note : plan_.notes)
            std::fprintf(out_, "note %s\n", describe_note(note).c_str());
        std::fflush(out_);
        result.exit_status = result.failed == 0 ? kExitAllConverted : kExitSomeFailed;
        return result;
    }

    const CliOptions& options_;
    ConvertOptions convert_options_;
    FILE* out_;
    FILE* err_;
    FilePlan plan_;
    ProgressBar progress_;
    std::vector<FileOutcome> outcomes_;
};

} // namespace

CliRunResult run_cli(const CliOptions& options, FILE* out, FILE* err)
{
    return CliRun(options, out, err).run();
}
