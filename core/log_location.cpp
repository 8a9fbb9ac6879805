#include "core/log_location.h"

#include <filesystem>

namespace {

constexpr const char* kLogName = "Skarv.xml";

// Skarv.xml itself for 0, else Skarv.N.xml beside it.
std::filesystem::path numbered_log(const std::filesystem::path& path, int number)
{
    if (number == 0)
        return path;
    std::filesystem::path numbered = path;
    numbered.replace_extension(std::to_string(number) + path.extension().string());
    return numbered;
}

} // namespace

RunLogLocation choose_run_log(bool from_menu, const UserEnvironment& environment)
{
    RunLogLocation location;
    location.path = kLogName;
    if (!from_menu)
        return location;
    location.folder = user_state_dir(environment);
    if (location.folder.empty())
        return location;
    location.folder_error = make_user_directory(location.folder);
    if (!location.folder_error)
        location.path = location.folder + "/" + kLogName;
    return location;
}

void keep_recent_logs(const std::string& path, int kept)
{
    std::error_code error;
    for (int number = kept - 1; number > 0; --number) {
        const std::filesystem::path older = numbered_log(path, number - 1);
        if (std::filesystem::exists(older, error))
            std::filesystem::rename(older, numbered_log(path, number), error);
    }
}
