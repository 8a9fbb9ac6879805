#include "decode/isolated_decode.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/program_path.h"
#include "decode/decode_protocol.h"
#include "decode/pipe_io.h"

extern char** environ;

namespace {

using pipe_io::Clock;
using pipe_io::read_end;
using pipe_io::read_exactly;
using pipe_io::ReadStatus;
using pipe_io::reap;

struct DecoderSettings {
    int timeout_ms = kDefaultDecodeTimeoutMs;
    uint64_t memory_bytes = kDefaultDecodeMemoryBytes;
    std::string program; // empty: found on first use
};

DecoderSettings decoder_settings;

std::string default_decoder_program()
{
    std::error_code error;
    const std::string self = running_program_path();
    if (!self.empty()) {
        const std::filesystem::path folder = std::filesystem::path(self).parent_path();
        std::filesystem::path beside = folder / "skarvel-decode";
        if (std::filesystem::exists(beside, error))
            return beside.string();
#ifdef SKARVEL_DECODER_FROM_BINDIR
        // Installed, the helper lives in the package's private folder.
        std::filesystem::path installed = (folder / SKARVEL_DECODER_FROM_BINDIR).lexically_normal();
        if (std::filesystem::exists(installed, error))
            return installed.string();
#endif
    }
#ifdef SKARVEL_DECODER_BUILD_PATH
    return SKARVEL_DECODER_BUILD_PATH;
#else
    return "skarvel-decode";
#endif
}

// The helper process and the read end of its stdout.
struct Helper {
    pid_t pid = -1;
    int output = -1;
};

bool spawn_helper(const decode::Request& request, Helper& helper)
{
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    // The codecs' own warnings would only clutter the caller's terminal.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    std::string program = decoder_program();
    std::vector<std::string> arguments = decode::request_to_arguments(request);
    std::vector<char*> argv;
    argv.push_back(program.data());
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int status = posix_spawn(&helper.pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    if (status != 0) {
        close(pipe_ends[0]);
        return false;
    }
    helper.output = pipe_ends[0];
    return true;
}

// Why a helper that did not deliver a full reply stopped.
std::string reason_for_exit(int status)
{
    if (WIFSIGNALED(status))
        return WTERMSIG(status) == SIGXCPU ? "timed out" : "crashed";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "sent a corrupt reply" : "crashed";
}

struct Reply {
    decode::ReplyHeader header{};
    std::string reason;
    std::vector<uint8_t> samples;
};

// Reads the whole reply; empty on success, else the reason.
std::string receive_reply(int fd, Clock::time_point deadline, uint64_t memory_bytes, Reply& reply)
{
    ReadStatus result = read_exactly(fd, &reply.header, sizeof reply.header, deadline);
    if (result == ReadStatus::Complete) {
        std::string problem = decode::check_reply_header(reply.header, memory_bytes);
        if (!problem.empty())
            return problem;
        reply.reason.resize(reply.header.reason_bytes);
        result = read_exactly(fd, reply.reason.data(), reply.reason.size(), deadline);
        if (result == ReadStatus::Complete &&
            reply.header.status == static_cast<uint32_t>(decode::ReplyStatus::Decoded)) {
            reply.samples.resize(reply.header.data_bytes);
            result = read_exactly(fd, reply.samples.data(), reply.samples.size(), deadline);
        }
        if (result == ReadStatus::Complete)
            result = read_end(fd, deadline);
    }
    switch (result) {
    case ReadStatus::Complete: return {};
    case ReadStatus::TimedOut: return "timed out";
    case ReadStatus::EndOfFile: return "crashed"; // refined from the exit status
    case ReadStatus::Failed: return "sent a corrupt reply";
    }
    return "sent a corrupt reply";
}

std::string reason_for_status(const Reply& reply)
{
    switch (static_cast<decode::ReplyStatus>(reply.header.status)) {
    case decode::ReplyStatus::Decoded: return {};
    case decode::ReplyStatus::Refused: return reply.reason.empty() ? "not a valid image" : reply.reason;
    case decode::ReplyStatus::BadRequest: return "could not start the decoder";
    }
    return "sent a corrupt reply";
}

void take_picture(Reply& reply, DecodeOutcome& outcome)
{
    const decode::ReplyHeader& header = reply.header;
    image::Picture& picture = outcome.picture;
    picture.width = header.width;
    picture.height = header.height;
    picture.channels = header.channels;
    picture.type = static_cast<image::SampleType>(header.sample_type);
    picture.srgb = header.srgb != 0;
    picture.samples = std::move(reply.samples);
    outcome.facts.bits_per_pixel = header.bits_per_pixel;
    outcome.facts.palette_colours = header.palette_colours;
    outcome.facts.mipmaps = header.mipmaps;
    outcome.facts.layout = static_cast<image::Layout>(header.layout);
    outcome.facts.alpha_in_file = header.alpha_in_file != 0;
}

decode::Request request_for(std::optional<image::FileType> type, const std::string& path)
{
    decode::Request request;
    request.type = type;
    request.memory_bytes = decoder_settings.memory_bytes;
    request.cpu_seconds = static_cast<uint32_t>(decoder_settings.timeout_ms / 1000 + 2);
    request.path = path;
    return request;
}

} // namespace

DecodeOutcome load_isolated(std::optional<image::FileType> type, const std::string& path)
{
    DecodeOutcome outcome;
    if (path.empty()) {
        outcome.reason = "could not be opened";
        return outcome;
    }
    decode::Request request = request_for(type, path);
    Helper helper;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(decoder_settings.timeout_ms);
    if (!spawn_helper(request, helper)) {
        outcome.reason = "could not start the decoder";
        return outcome;
    }
    Reply reply;
    std::string problem = receive_reply(helper.output, deadline, request.memory_bytes, reply);
    close(helper.output);
    // Whatever went wrong, the helper must not outlive this call.
    if (!problem.empty())
        kill(helper.pid, SIGKILL);
    int status = reap(helper.pid);

    if (problem == "crashed")
        problem = reason_for_exit(status);
    if (problem.empty())
        problem = reason_for_status(reply);
    outcome.ok = problem.empty();
    outcome.reason = problem;
    if (outcome.ok)
        take_picture(reply, outcome);
    return outcome;
}

const char* first_picture_taken(image::Layout layout)
{
    switch (layout) {
    case image::Layout::Single: return nullptr;
    case image::Layout::CubeMap: return "the first face of the cube map";
    case image::Layout::Array: return "the first slice of the texture array";
    case image::Layout::Volume: return "the first slice of the volume texture";
    }
    return nullptr;
}

void set_decode_limits(int timeout_ms, uint64_t memory_bytes)
{
    decoder_settings.timeout_ms = timeout_ms > 0 ? timeout_ms : kDefaultDecodeTimeoutMs;
    decoder_settings.memory_bytes = memory_bytes > 0 ? memory_bytes : kDefaultDecodeMemoryBytes;
}

int decode_timeout_ms()
{
    return decoder_settings.timeout_ms;
}

uint64_t decode_memory_bytes()
{
    return decoder_settings.memory_bytes;
}

void set_decoder_program(std::string path)
{
    decoder_settings.program = std::move(path);
}

std::string decoder_program()
{
    if (decoder_settings.program.empty())
        decoder_settings.program = default_decoder_program();
    return decoder_settings.program;
}
