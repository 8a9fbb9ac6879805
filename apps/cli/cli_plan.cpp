#include "apps/cli/cli_plan.h"

#include "core/formats.h"

namespace {

std::string folder_of(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

std::string name_of(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ends_with(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Whether a multiple selection finds this file again under its stem.
bool found_by_canonical_name(const std::string& path, int input_index)
{
    const std::string name = name_of(path);
    const std::string extension = format_extensions(input_index);
    // "x.tar.png" is found as x.tar + .png; ".png" alone has no stem to look up.
    return name.size() > extension.size() && ends_with(name, extension);
}

bool joins(const CliPass& pass, const std::string& path, int input_index, size_t capacity)
{
    if (pass.input_index != input_index || !found_by_canonical_name(pass.paths.front(), input_index) ||
        !found_by_canonical_name(path, input_index) || folder_of(pass.paths.front()) != folder_of(path))
        return false;
    std::vector<std::string> grown = pass.paths;
    grown.push_back(path);
    return open_result_size(grown) <= capacity;
}

} // namespace

size_t open_result_size(const std::vector<std::string>& paths)
{
    if (paths.empty())
        return 1;
    if (paths.size() == 1)
        return paths.front().size() + 2;
    size_t size = folder_of(paths.front()).size() + 1;
    for (const std::string& path : paths)
        size += name_of(path).size() + 1;
    return size + 1;
}

std::vector<CliPass> plan_passes(const std::vector<std::string>& files, const std::vector<int>& formats,
                                 size_t capacity)
{
    std::vector<CliPass> passes;
    for (size_t i = 0; i < files.size() && i < formats.size(); ++i) {
        if (!passes.empty() && joins(passes.back(), files[i], formats[i], capacity)) {
            passes.back().paths.push_back(files[i]);
            continue;
        }
        passes.push_back(CliPass{formats[i], {files[i]}});
    }
    return passes;
}
