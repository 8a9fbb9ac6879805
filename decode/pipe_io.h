#pragma once
// Whole-buffer reads and writes on the pipes between this process and its
// helpers, and the reaping of a helper: what the decoding helper, its client
// and the isolated encoder all need, written once.

#include <sys/types.h>

#include <chrono>
#include <cstddef>

namespace pipe_io {

using Clock = std::chrono::steady_clock;

// Writes all `count` bytes, retrying short and interrupted writes; false
// (errno set) when the descriptor refuses them.
bool write_all(int fd, const void* bytes, size_t count);

enum class ReadStatus { Complete, EndOfFile, TimedOut, Failed };

// Reads exactly `count` bytes unless the writer closes its end or the
// deadline passes.
ReadStatus read_exactly(int fd, void* bytes, size_t count, Clock::time_point deadline);

// After its last byte the writer must close its end: anything more is
// garbage (Failed); the end of the pipe is Complete.
ReadStatus read_end(int fd, Clock::time_point deadline);

// The child's wait status once it has ended, or -1.
int reap(pid_t pid);

} // namespace pipe_io
