#include "core/settings_location.h"

#include <unistd.h>

#include <filesystem>

namespace {

std::string folder_of(const std::string& file)
{
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

bool is_install_folder(const std::string& folder)
{
#ifdef SKARVEL_INSTALL_BINDIR
    std::error_code error;
    return std::filesystem::equivalent(folder, SKARVEL_INSTALL_BINDIR, error);
#else
    (void)folder;
    return false;
#endif
}

} // namespace

SettingsLocation choose_settings_file(const std::string& beside_program, bool program_folder_writable,
                                      const UserEnvironment& environment)
{
    SettingsLocation location;
    location.path = beside_program;
    if (program_folder_writable)
        return location;
    location.folder = user_config_dir(environment);
    // Without any home folder there is nowhere better: the run reports the
    // file it cannot open, and goes on.
    if (location.folder.empty())
        return location;
    location.place = SettingsPlace::UserConfig;
    location.path = location.folder + "/Skarv.dat";
    return location;
}

bool may_keep_settings_beside(const std::string& beside_program)
{
    const std::string folder = folder_of(beside_program);
    return ::access(folder.c_str(), W_OK | X_OK) == 0 && !is_install_folder(folder);
}

SettingsLocation locate_settings_file(const std::string& beside_program)
{
    SettingsLocation location =
        choose_settings_file(beside_program, may_keep_settings_beside(beside_program), UserEnvironment::from_process());
    if (location.place == SettingsPlace::UserConfig)
        location.folder_error = make_user_directory(location.folder);
    return location;
}
