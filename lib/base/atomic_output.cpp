#include "lib/base/atomic_output.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "lib/base/path_parts.h"

namespace {

// Temporary names stay well below the file system's name limit however long
// the target's name is; they need to be unique, not complete.
constexpr size_t kTempStemChars = 100;
constexpr size_t kTempExtensionChars = 16;

struct PathParts {
    std::string folder; // with its trailing '/', or empty for the current folder
    std::string stem;
    std::string extension; // with its dot, or empty
};

PathParts split_path(const std::string& path)
{
    PathParts parts;
    parts.folder = directory_part(path);
    std::string name(file_name_part(path));
    const size_t dot = name_extension_dot(name);
    if (dot != std::string::npos) {
        parts.extension = name.substr(dot);
        name.resize(dot);
    }
    parts.stem = name;
    return parts;
}

std::string folder_of(const std::string& path)
{
    std::string folder = split_path(path).folder;
    return folder.empty() ? std::string(".") : folder;
}

unsigned default_file_mode()
{
    mode_t mask = umask(0);
    umask(mask);
    return 0666u & ~static_cast<unsigned>(mask);
}

} // namespace

AtomicOutput::~AtomicOutput()
{
    discard();
}

bool AtomicOutput::begin(const char* target_path)
{
    discard();
    nError = 0;
    bTargetExisted = false;
    if (target_path == nullptr || *target_path == '\0') {
        fail(ENOENT);
        return false;
    }
    if (!resolve_target(target_path) || !check_target_replaceable() || !create_temp_file())
        return false;
    apply_target_mode();
    bActive = true;
    return true;
}

bool AtomicOutput::resolve_target(const char* target_path)
{
    szTargetPath = target_path;
    struct stat link_info {};
    if (lstat(target_path, &link_info) == 0 && S_ISLNK(link_info.st_mode)) {
        // Replace the file the link points at, not the link itself.
        if (char* resolved = realpath(target_path, nullptr)) {
            szTargetPath = resolved;
            std::free(resolved);
        }
    }
    return true;
}

bool AtomicOutput::check_target_replaceable()
{
    struct stat info {};
    if (stat(szTargetPath.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            fail(errno);
            return false;
        }
        return true; // a new file; the folder is checked by creating the temporary file
    }
    if (S_ISDIR(info.st_mode)) {
        fail(EISDIR);
        return false;
    }
    // Opening a read-only file for writing fails; replacing it by rename
    // would not. Keep the refusal that the user asked for by making it read-only.
    if (access(szTargetPath.c_str(), W_OK) != 0) {
        fail(errno);
        return false;
    }
    bTargetExisted = true;
    nTargetMode = static_cast<unsigned>(info.st_mode) & 07777u;
    return true;
}

bool AtomicOutput::create_temp_file()
{
    PathParts parts = split_path(szTargetPath);
    std::string extension = parts.extension.size() <= kTempExtensionChars ? parts.extension : std::string();
    std::string name = parts.folder + "." + parts.stem.substr(0, kTempStemChars) + "-XXXXXX" + extension;
    std::vector<char> name_template(name.begin(), name.end());
    name_template.push_back('\0');
    int fd = mkostemps(name_template.data(), static_cast<int>(extension.size()), O_CLOEXEC);
    if (fd < 0) {
        fail(errno);
        return false;
    }
    nFd = fd;
    szTempPath = name_template.data();
    return true;
}

void AtomicOutput::apply_target_mode()
{
    // The new file looks as the old one did, or as any newly created file:
    // the temporary file starts private (0600).
    unsigned mode = bTargetExisted ? nTargetMode : default_file_mode();
    if (fchmod(nFd, static_cast<mode_t>(mode)) != 0)
        std::perror("AtomicOutput: fchmod");
}

int64_t AtomicOutput::temp_size() const
{
    if (!bActive)
        return -1;
    struct stat info {};
    if (stat(szTempPath.c_str(), &info) != 0)
        return -1;
    return static_cast<int64_t>(info.st_size);
}

bool AtomicOutput::close_descriptor()
{
    if (nFd < 0)
        return true;
    int fd = nFd;
    nFd = -1;
    if (close(fd) != 0) {
        fail(errno);
        return false;
    }
    return true;
}

bool AtomicOutput::commit()
{
    if (!bActive) {
        fail(EBADF);
        return false;
    }
    if (nFd >= 0 && fsync(nFd) != 0) {
        fail(errno);
        discard();
        return false;
    }
    if (!close_descriptor()) {
        discard();
        return false;
    }
    if (rename(szTempPath.c_str(), szTargetPath.c_str()) != 0) {
        fail(errno);
        discard();
        return false;
    }
    bActive = false;
    // Make the rename itself durable; the content is already on disk, so a
    // failure here loses nothing that was reported as written.
    int folder_fd = open(folder_of(szTargetPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd >= 0) {
        fsync(folder_fd);
        close(folder_fd);
    }
    return true;
}

void AtomicOutput::discard()
{
    if (nFd >= 0) {
        close(nFd);
        nFd = -1;
    }
    if (bActive) {
        unlink(szTempPath.c_str());
        bActive = false;
    }
}

void AtomicOutput::fail(int err)
{
    nError = err;
}
