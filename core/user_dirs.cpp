#include "core/user_dirs.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

std::string environment_value(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// A session without $HOME (a service, `env -i`) still has an account.
std::string account_home()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    return found != nullptr && found->pw_dir != nullptr ? std::string(found->pw_dir) : std::string();
}

std::string app_dir(const std::string& base_variable, const std::string& home, const char* default_below_home)
{
    if (!base_variable.empty() && base_variable.front() == '/')
        return base_variable + "/skarvel";
    if (home.empty())
        return std::string();
    return home + default_below_home + "/skarvel";
}

} // namespace

UserEnvironment UserEnvironment::from_process()
{
    UserEnvironment environment;
    environment.xdg_config_home = environment_value("XDG_CONFIG_HOME");
    environment.xdg_state_home = environment_value("XDG_STATE_HOME");
    environment.home = environment_value("HOME");
    if (environment.home.empty())
        environment.home = account_home();
    return environment;
}

std::string user_config_dir(const UserEnvironment& environment)
{
    return app_dir(environment.xdg_config_home, environment.home, "/.config");
}

std::string user_state_dir(const UserEnvironment& environment)
{
    return app_dir(environment.xdg_state_home, environment.home, "/.local/state");
}

std::error_code make_user_directory(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::is_directory(folder, error))
        return {};
    const fs::path parent = fs::path(folder).parent_path();
    if (!parent.empty() && parent != fs::path(folder)) {
        if (std::error_code parent_error = make_user_directory(parent.string()))
            return parent_error;
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {errno, std::generic_category()};
    if (!fs::is_directory(folder, error))
        return error ? error : std::make_error_code(std::errc::not_a_directory);
    return {};
}
