#include "core/program_path.h"

#include <filesystem>
#include <system_error>

std::string running_program_path()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.string();
}
