#include "decode/pipe_io.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace pipe_io {

namespace {

int milliseconds_left(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

} // namespace

bool write_all(int fd, const void* bytes, size_t count)
{
    const char* at = static_cast<const char*>(bytes);
    while (count > 0) {
        ssize_t written = write(fd, at, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        at += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

ReadStatus read_exactly(int fd, void* bytes, size_t count, Clock::time_point deadline)
{
    char* at = static_cast<char*>(bytes);
    while (count > 0) {
        pollfd waiting{fd, POLLIN, 0};
        int ready = poll(&waiting, 1, milliseconds_left(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return ReadStatus::Failed;
        if (ready == 0)
            return ReadStatus::TimedOut;
        ssize_t got = read(fd, at, count);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return ReadStatus::Failed;
        if (got == 0)
            return ReadStatus::EndOfFile;
        at += got;
        count -= static_cast<size_t>(got);
    }
    return ReadStatus::Complete;
}

ReadStatus read_end(int fd, Clock::time_point deadline)
{
    char extra;
    ReadStatus result = read_exactly(fd, &extra, 1, deadline);
    return result == ReadStatus::Complete    ? ReadStatus::Failed
           : result == ReadStatus::EndOfFile ? ReadStatus::Complete
                                             : result;
}

int reap(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return status;
}

} // namespace pipe_io
