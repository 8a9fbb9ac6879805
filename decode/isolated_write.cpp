#include "decode/isolated_write.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>

#include "decode/pipe_io.h"

namespace {

using pipe_io::Clock;
using pipe_io::reap;
using pipe_io::write_all;

// What the child says before it exits: a status, an errno, then the reason.
struct ChildReport {
    uint32_t ok = 0;
    int32_t error_number = 0;
    uint32_t reason_bytes = 0;
};
constexpr uint32_t kMaxReasonBytes = 1024;

void report_and_exit(int pipe_fd, bool ok, int error_number, std::string reason)
{
    reason.resize(std::min<size_t>(reason.size(), kMaxReasonBytes));
    ChildReport report{ok ? 1u : 0u, error_number, static_cast<uint32_t>(reason.size())};
    const bool sent = write_all(pipe_fd, &report, sizeof report) && write_all(pipe_fd, reason.data(), reason.size());
    _exit(sent ? 0 : 3);
}

[[noreturn]] void run_child(const std::function<image::WriteResult()>& encode, int fd, int pipe_fd)
{
    signal(SIGPIPE, SIG_IGN);
    image::WriteResult result;
    try {
        result = encode();
    } catch (const std::bad_alloc&) {
        report_and_exit(pipe_fd, false, 0, "too large");
    }
    if (!result.ok())
        report_and_exit(pipe_fd, false, 0, result.error);
    if (!write_all(fd, result.bytes.data(), result.bytes.size()))
        report_and_exit(pipe_fd, false, errno != 0 ? errno : EIO, "could not write the file");
    report_and_exit(pipe_fd, true, 0, {});
    _exit(0);
}

bool read_exactly(int fd, void* bytes, size_t count, Clock::time_point deadline, bool& timed_out)
{
    const pipe_io::ReadStatus status = pipe_io::read_exactly(fd, bytes, count, deadline);
    timed_out = status == pipe_io::ReadStatus::TimedOut;
    return status == pipe_io::ReadStatus::Complete;
}

IsolatedWrite receive_report(int pipe_fd, Clock::time_point deadline, bool& timed_out)
{
    IsolatedWrite outcome;
    ChildReport report;
    if (!read_exactly(pipe_fd, &report, sizeof report, deadline, timed_out) || report.reason_bytes > kMaxReasonBytes) {
        outcome.reason = timed_out ? "timed out" : "crashed";
        return outcome;
    }
    std::string reason(report.reason_bytes, '\0');
    if (!read_exactly(pipe_fd, reason.data(), reason.size(), deadline, timed_out)) {
        outcome.reason = timed_out ? "timed out" : "crashed";
        return outcome;
    }
    outcome.ok = report.ok != 0;
    outcome.error_number = report.error_number;
    outcome.reason = std::move(reason);
    return outcome;
}

} // namespace

IsolatedWrite write_isolated(const std::function<image::WriteResult()>& encode, int fd, int timeout_ms)
{
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0)
        return IsolatedWrite{false, "could not start the encoder", errno};
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    const pid_t pid = fork();
    if (pid < 0) {
        const int error_number = errno;
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        return IsolatedWrite{false, "could not start the encoder", error_number};
    }
    if (pid == 0) {
        close(pipe_ends[0]);
        run_child(encode, fd, pipe_ends[1]);
    }
    close(pipe_ends[1]);
    bool timed_out = false;
    IsolatedWrite outcome = receive_report(pipe_ends[0], deadline, timed_out);
    close(pipe_ends[0]);
    if (timed_out)
        kill(pid, SIGKILL);
    const int status = reap(pid);
    const bool exited_cleanly = status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (outcome.ok && !exited_cleanly) {
        outcome.ok = false;
        outcome.reason = "crashed";
    }
    return outcome;
}
