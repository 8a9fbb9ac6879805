#include "convert/file_outcome.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "decode/isolated_decode.h"
#include "log/LogXML.h"

PathProblem check_path_length(const std::string& path)
{
    if (path.size() >= PATH_MAX)
        return PathProblem{PathProblem::Kind::kPathTooLong, path.size(), PATH_MAX - 1};
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end - start > NAME_MAX)
            return PathProblem{PathProblem::Kind::kNameTooLong, end - start, NAME_MAX};
        start = end + 1;
    }
    return PathProblem{};
}

std::string describe_path_problem(const PathProblem& problem)
{
    const std::string counts = " (" + std::to_string(problem.length) + " characters; the platform allows " +
                               std::to_string(problem.limit) + ")";
    switch (problem.kind) {
    case PathProblem::Kind::kNone: return std::string();
    case PathProblem::Kind::kPathTooLong: return "Path too long" + counts;
    case PathProblem::Kind::kNameTooLong: return "File name too long" + counts;
    }
    return std::string();
}

std::string describe_outcome(const FileOutcome& outcome)
{
    switch (outcome.step) {
    case FileStep::kConverted: return "converted";
    case FileStep::kInputPath: return "cannot read it: " + describe_path_problem(outcome.path_problem);
    case FileStep::kDecode: return outcome.decode_reason;
    case FileStep::kOutputPath: return "cannot write the output: " + describe_path_problem(outcome.path_problem);
    case FileStep::kDdsExport: return "refused by the DDS export: " + describe_dds_failure(outcome.dds);
    case FileStep::kSave: return "cannot encode the output: " + outcome.save_reason;
    case FileStep::kWrite:
        return std::string("cannot write the output: ") +
               (outcome.error_number != 0 ? std::strerror(outcome.error_number) : "unknown error");
    case FileStep::kInputFormat: return "unknown input format";
    case FileStep::kOutputFormat: return "unknown output format";
    case FileStep::kStopped: return "the conversion stopped unexpectedly";
    }
    return "not converted";
}

void log_outcome_detail(const FileOutcome& outcome, const std::string& input, const std::string& output)
{
    switch (outcome.step) {
    case FileStep::kConverted:
    case FileStep::kDdsExport:
    case FileStep::kInputFormat:
    case FileStep::kOutputFormat:
    case FileStep::kStopped: return;
    case FileStep::kInputPath:
    case FileStep::kOutputPath: {
        const std::string& path = outcome.step == FileStep::kInputPath ? input : output;
        app_log.log_kind_event(kWarningEvent, "%s: \"%s\"", describe_path_problem(outcome.path_problem).c_str(),
                               path.c_str());
        return;
    }
    case FileStep::kDecode:
        app_log.log_kind_event(kWarningEvent, "Load of \"%s\" failed: %s", input.c_str(),
                               outcome.decode_reason.c_str());
        return;
    case FileStep::kSave:
        app_log.log_kind_event(kWarningEvent, "Can't encode \"%s\": %s", output.c_str(), outcome.save_reason.c_str());
        return;
    case FileStep::kWrite:
        app_log.log_kind_event(kWarningEvent, "Can't write to \"%s\": %s", output.c_str(),
                               std::strerror(outcome.error_number));
        return;
    }
}

void log_first_picture_taken(const std::string& input, image::Layout layout)
{
    if (const char* taken = first_picture_taken(layout))
        app_log.log_kind_event(kPlainEvent, "\"%s\" holds several pictures: %s was taken", input.c_str(), taken);
}
