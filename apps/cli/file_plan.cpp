#include "apps/cli/file_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <utility>

#include "core/formats.h"

namespace fs = std::filesystem;

namespace {

// A folder as the walk knows it: its identity on disk, so that a link back
// to a folder being walked is seen for the loop it is.
struct FolderId {
    dev_t device;
    ino_t inode;
    bool operator==(const FolderId&) const = default;
};

int format_by_extension(const fs::path& path)
{
    const std::string extension = path.extension().string();
    return extension.size() > 1 ? format_from_name(extension) : 0;
}

class Planner {
public:
    explicit Planner(const CliOptions& options) : options_(options)
    {
        struct stat facts {};
        if (stat(options.output_dir.c_str(), &facts) == 0)
            output_folder_ = FolderId{facts.st_dev, facts.st_ino};
    }

    FilePlan run()
    {
        for (const std::string& argument : options_.files)
            take_argument(argument);
        settle_outputs();
        if (options_.skip_existing || options_.newer)
            skip_up_to_date();
        return std::move(plan_);
    }

private:
    void take_argument(const std::string& argument)
    {
        if (argument.size() > 1 && argument.front() == '@')
            take_list(argument.substr(1), argument);
        else
            take_path(argument);
    }

    // One path a line; blank lines are ignored, and a line ending made on
    // Windows does not become part of the name.
    void take_list(const std::string& list_path, const std::string& argument)
    {
        errno = 0;
        std::ifstream list(list_path);
        if (!list) {
            refuse_input(argument, PlanReason::kCannotRead, errno != 0 ? errno : ENOENT);
            return;
        }
        std::string line;
        while (std::getline(list, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty())
                take_path(line);
        }
    }

    void take_path(const std::string& path)
    {
        struct stat facts {};
        if (stat(path.c_str(), &facts) != 0) {
            refuse_input(path, PlanReason::kCannotRead, errno);
            return;
        }
        if (S_ISDIR(facts.st_mode)) {
            std::vector<FolderId> walking;
            walk_folder(path, fs::path(), facts, walking);
            return;
        }
        const int format = options_.from != 0 ? options_.from : format_by_extension(path);
        if (format == 0) {
            refuse_input(path, PlanReason::kUnknownFormat);
            return;
        }
        add_file(path, fs::path(path).filename(), format, facts);
    }

    // `relative`: the folder's place under the output folder.
    void walk_folder(const fs::path& folder, const fs::path& relative, const struct stat& facts,
                     std::vector<FolderId>& walking)
    {
        const FolderId id{facts.st_dev, facts.st_ino};
        if (std::find(walking.begin(), walking.end(), id) != walking.end()) {
            plan_.notes.push_back(PlanNote{PlanNote::Kind::kLinkLoop, folder.string()});
            return;
        }
        std::vector<std::string> names;
        if (!list_folder(folder, names))
            return;
        walking.push_back(id);
        for (const std::string& name : names)
            take_folder_entry(folder / name, relative, walking);
        walking.pop_back();
    }

    bool list_folder(const fs::path& folder, std::vector<std::string>& names)
    {
        std::error_code error;
        fs::directory_iterator entries(folder, error);
        for (; !error && entries != fs::directory_iterator(); entries.increment(error))
            names.push_back(entries->path().filename().string());
        if (error) {
            refuse_input(folder.string(), PlanReason::kCannotRead, error.value());
            return false;
        }
        // Byte order, so that a folder gives the same plan on every machine.
        std::sort(names.begin(), names.end());
        return true;
    }

    void take_folder_entry(const fs::path& path, const fs::path& relative, std::vector<FolderId>& walking)
    {
        const int by_extension = format_by_extension(path);
        const bool wanted = by_extension != 0 && (options_.from == 0 || options_.from == by_extension);
        struct stat facts {};
        if (stat(path.c_str(), &facts) != 0) {
            // A link to nothing is only news when it was named like an image.
            if (wanted)
                refuse_input(path.string(), PlanReason::kCannotRead, errno);
            return;
        }
        if (S_ISDIR(facts.st_mode)) {
            if (output_folder_ == FolderId{facts.st_dev, facts.st_ino})
                plan_.notes.push_back(PlanNote{PlanNote::Kind::kOutputFolder, path.string()});
            else if (options_.recursive)
                walk_folder(path, relative / path.filename(), facts, walking);
            else
                plan_.notes.push_back(PlanNote{PlanNote::Kind::kFolderNotEntered, path.string()});
            return;
        }
        if (!wanted) {
            plan_.notes.push_back(PlanNote{PlanNote::Kind::kNotAnImage, path.string()});
            return;
        }
        add_file(path.string(), relative / path.filename(), by_extension, facts);
    }

    void add_file(const std::string& input, const fs::path& relative_name, int format, const struct stat& facts)
    {
        PlannedFile file;
        file.input = input;
        file.input_format = format;
        file.output = output_for(relative_name);
        if (!S_ISREG(facts.st_mode)) {
            file.step = PlanStep::kRefuse;
            file.reason = PlanReason::kNotAFile;
        } else if (access(input.c_str(), R_OK) != 0) {
            file.step = PlanStep::kRefuse;
            file.reason = PlanReason::kCannotRead;
            file.error_number = errno;
        }
        plan_.files.push_back(std::move(file));
    }

    std::string output_for(const fs::path& relative_name) const
    {
        fs::path name = relative_name;
        const std::string extension = format_extensions(options_.to);
        if (options_.keep_extension)
            name += extension;
        else
            name.replace_extension(extension);
        return (fs::path(options_.output_dir) / name).lexically_normal().string();
    }

    void refuse_input(const std::string& input, PlanReason reason, int error_number = 0)
    {
        PlannedFile file;
        file.input = input;
        file.step = PlanStep::kRefuse;
        file.reason = reason;
        file.error_number = error_number;
        plan_.files.push_back(std::move(file));
    }

    static std::string identity(const std::string& path)
    {
        std::error_code error;
        const fs::path absolute = fs::absolute(path, error);
        return (error ? fs::path(path) : absolute).lexically_normal().string();
    }

    static bool same_file(const std::string& a, const std::string& b)
    {
        std::error_code error;
        return fs::equivalent(a, b, error) && !error;
    }

    void refuse(PlannedFile& file, PlanReason reason, const std::string& other = std::string())
    {
        file.step = PlanStep::kRefuse;
        file.reason = reason;
        file.other = other;
    }

    // Every output has one writer, and no output replaces an input of the
    // run: the first file to claim an output keeps it, whatever -j is.
    void settle_outputs()
    {
        std::map<std::string, std::string> inputs; // identity -> input as given
        for (const PlannedFile& file : plan_.files)
            if (file.step == PlanStep::kConvert)
                inputs.emplace(identity(file.input), file.input);
        std::map<std::string, const PlannedFile*> claimed;
        std::map<std::string, std::string> named;
        for (PlannedFile& file : plan_.files) {
            if (file.step != PlanStep::kConvert)
                continue;
            const std::string input_id = identity(file.input);
            const std::string output_id = identity(file.output);
            if (auto earlier = named.find(input_id); earlier != named.end()) {
                refuse(file, PlanReason::kDuplicate, earlier->second);
            } else if (output_id == input_id || same_file(file.input, file.output)) {
                refuse(file, PlanReason::kOverwritesItself);
            } else if (auto input = inputs.find(output_id); input != inputs.end()) {
                refuse(file, PlanReason::kOverwritesInput, input->second);
            } else if (auto owner = claimed.find(output_id); owner != claimed.end()) {
                refuse(file, PlanReason::kCollision, owner->second->input);
            } else {
                claimed.emplace(output_id, &file);
            }
            named.emplace(input_id, file.input);
        }
    }

    static bool older(const struct timespec& a, const struct timespec& b)
    {
        return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
    }

    void skip_up_to_date()
    {
        for (PlannedFile& file : plan_.files) {
            struct stat output {
            }, input{};
            if (file.step != PlanStep::kConvert || stat(file.output.c_str(), &output) != 0)
                continue;
            if (options_.skip_existing) {
                file.step = PlanStep::kSkip;
                file.reason = PlanReason::kOutputExists;
            } else if (stat(file.input.c_str(), &input) == 0 && !older(output.st_mtim, input.st_mtim)) {
                file.step = PlanStep::kSkip;
                file.reason = PlanReason::kOutputUpToDate;
            }
        }
    }

    const CliOptions& options_;
    std::optional<FolderId> output_folder_;
    FilePlan plan_;
};

std::string error_text(int error_number)
{
    return error_number != 0 ? std::strerror(error_number) : "unknown error";
}

} // namespace

FilePlan plan_files(const CliOptions& options)
{
    return Planner(options).run();
}

std::string describe_plan_reason(const PlannedFile& file)
{
    switch (file.reason) {
    case PlanReason::kNone: return std::string();
    case PlanReason::kOutputExists: return "its output " + file.output + " exists";
    case PlanReason::kOutputUpToDate: return "its output " + file.output + " is up to date";
    case PlanReason::kCannotRead: return "cannot read it: " + error_text(file.error_number);
    case PlanReason::kNotAFile: return "not a regular file";
    case PlanReason::kUnknownFormat: return "unknown image format by its extension (name the format with -f)";
    case PlanReason::kCollision:
        return "its output " + file.output + " is also the output of " + file.other +
               ", named before it; --keep-extension keeps both";
    case PlanReason::kDuplicate: return "named twice; converted once, as " + file.other;
    case PlanReason::kOverwritesItself:
        return "its output " + file.output + " would replace it; choose another folder with -o";
    case PlanReason::kOverwritesInput:
        return "its output " + file.output + " would replace " + file.other + ", an input of this run";
    case PlanReason::kOutputFolder:
        return "cannot make the folder " + file.other + ": " + error_text(file.error_number);
    }
    return std::string();
}

std::string describe_note(const PlanNote& note)
{
    switch (note.kind) {
    case PlanNote::Kind::kNotAnImage: return "left alone (not an image by its extension): " + note.path;
    case PlanNote::Kind::kFolderNotEntered: return "subfolder not entered (use -r): " + note.path;
    case PlanNote::Kind::kLinkLoop: return "symbolic link loop not followed: " + note.path;
    case PlanNote::Kind::kOutputFolder: return "the output folder is not converted again: " + note.path;
    }
    return note.path;
}
