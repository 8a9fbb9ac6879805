#include "core/paths.h"

#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Room for any Linux path: a caller still holding an earlier result sees
// it overwritten, as with a fixed buffer. Longer texts make the buffer grow
// rather than be cut.
constexpr size_t kResultReserve = 4096;

// The buffers live on the heap and are never destroyed, so a static object
// that logs at exit (after this file's statics are gone) still finds them.
std::string& shared_result()
{
    static std::string* buffer = new std::string;
    return *buffer;
}

std::string& folder_result()
{
    static std::string* buffer = new std::string;
    return *buffer;
}

bool has_drives(PathStyle style)
{
    return style == PathStyle::Windows;
}

// The argument may point into the buffer itself (a result passed back in),
// so the new text is built apart before it is copied over the old one.
const char* put_in(std::string& buffer, std::string_view text)
{
    const std::string fresh(text);
    if (buffer.capacity() < kResultReserve)
        buffer.reserve(kResultReserve);
    buffer.assign(fresh);
    return buffer.c_str();
}

bool is_drive_root(std::string_view text)
{
    return text.size() == 3 && text[1] == ':' && text[2] == '\\';
}

bool is_drive(std::string_view text)
{
    return text.size() == 2 && text[1] == ':';
}

// The file system's root is to a Linux path what a drive root is to a
// Windows one: it is already in folder form.
bool is_native_root(std::string_view text)
{
    return text == "/";
}

bool make_current_directory(const char* path)
{
    return path[0] != '\0' && ::chdir(path) == 0;
}

} // namespace

const char* get_folder(const char* path, PathStyle style)
{
    const std::string_view text(path);
    const char separator = path_separator(style);
    if (has_drives(style) && is_drive_root(text))
        return path;
    if (!has_drives(style) && is_native_root(text))
        return path;
    if (has_drives(style) && is_drive(text))
        return put_in(folder_result(), std::string(text) + separator);
    if (make_current_directory(path))
        return put_in(folder_result(), std::string(text) + separator);
    return put_in(shared_result(), folder_part(text, style));
}

const char* get_file_name(const char* path, PathStyle style)
{
    return put_in(shared_result(), file_name_part(path, style));
}

const char* get_extension(const char* path)
{
    const std::string_view extension = extension_part(path);
    put_in(shared_result(), extension);
    return extension.empty() ? nullptr : shared_result().c_str();
}

char* strip_extension(char* path, PathStyle style)
{
    const size_t dot = extension_dot(path, style);
    if (dot != std::string_view::npos)
        path[dot] = '\0';
    return path;
}

uint32_t get_file_size(const char* path)
{
    // Non-blocking, so that a named pipe cannot hold the caller up.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat info {};
    const bool known = ::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
    ::close(fd);
    if (!known)
        return 0;
    const auto low = static_cast<uint32_t>(static_cast<uint64_t>(info.st_size) & 0xFFFFFFFFu);
    return low == 0xFFFFFFFFu ? 0 : low;
}

void release_path_buffer()
{
    std::string().swap(shared_result());
}
