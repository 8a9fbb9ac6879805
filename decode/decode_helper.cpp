// skarvel-decode: reads one image file and hands the picture back on stdout.
// It runs as a child of the converter so that a reader's crash, a hang or a
// runaway allocation costs one file instead of the whole run. It limits
// itself before a reader sees a byte of the file.

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <vector>

#include "decode/decode_protocol.h"
#include "decode/pipe_io.h"
#include "lib/image/file_type.h"

namespace {

void apply_limits(const decode::Request& request)
{
    // A crash here is an expected outcome: no core file for each one.
    prctl(PR_SET_DUMPABLE, 0);
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    // The parent kills us on its own deadline; this only covers a parent that died.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (request.memory_bytes > 0) {
        rlimit memory{request.memory_bytes, request.memory_bytes};
        setrlimit(RLIMIT_AS, &memory);
    }
    if (request.cpu_seconds > 0) {
        rlimit cpu{request.cpu_seconds, request.cpu_seconds + 1};
        setrlimit(RLIMIT_CPU, &cpu);
    }
}

bool write_all(const void* bytes, size_t count)
{
    return pipe_io::write_all(STDOUT_FILENO, bytes, count);
}

std::optional<std::vector<uint8_t>> read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return std::nullopt;
    // Room for the whole file from the start: grown a chunk at a time, the
    // buffer was copied and its pages faulted in again at every doubling.
    std::vector<uint8_t> bytes;
    const std::streamoff size = in.tellg();
    if (size > 0)
        bytes.reserve(static_cast<size_t>(size));
    in.seekg(0);
    char chunk[1 << 16];
    while (in) {
        in.read(chunk, sizeof chunk);
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    }
    if (in.bad())
        return std::nullopt;
    return bytes;
}

bool send_refusal(const std::string& reason)
{
    const std::string text = reason.substr(0, decode::kMaxReasonBytes);
    decode::ReplyHeader header = make_reply(decode::ReplyStatus::Refused);
    header.reason_bytes = static_cast<uint32_t>(text.size());
    return write_all(&header, sizeof header) && write_all(text.data(), text.size());
}

bool send_picture(const image::ReadResult& result)
{
    const image::Picture& picture = result.picture;
    decode::ReplyHeader header = make_reply(decode::ReplyStatus::Decoded);
    header.width = picture.width;
    header.height = picture.height;
    header.channels = picture.channels;
    header.sample_type = static_cast<uint32_t>(picture.type);
    header.srgb = picture.srgb ? 1 : 0;
    header.bits_per_pixel = result.facts.bits_per_pixel;
    header.palette_colours = result.facts.palette_colours;
    header.mipmaps = result.facts.mipmaps;
    header.layout = static_cast<uint32_t>(result.facts.layout);
    header.alpha_in_file = result.facts.alpha_in_file ? 1 : 0;
    header.data_bytes = picture.samples.size();
    return write_all(&header, sizeof header) && write_all(picture.samples.data(), picture.samples.size());
}

// The reader the request names, else the one the extension names, else the
// one the first bytes name.
std::optional<image::FileType> reader_for(const decode::Request& request, std::span<const uint8_t> bytes)
{
    if (request.type)
        return request.type;
    if (auto by_extension = image::type_from_extension(std::filesystem::path(request.path).extension().string()))
        return by_extension;
    return image::sniff_type(bytes);
}

bool decode_and_send(const decode::Request& request)
{
    std::optional<std::vector<uint8_t>> bytes = read_all(request.path);
    if (!bytes)
        return send_refusal("could not be opened");
    const std::optional<image::FileType> type = reader_for(request, *bytes);
    if (!type)
        return send_refusal("not a supported format");
    const image::ReadResult result = image::read_picture(*type, *bytes);
    bytes.reset();
    if (!result.ok())
        return send_refusal(result.error);
    return send_picture(result);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::optional<decode::Request> request = decode::request_from_arguments(arguments);
    if (!request) {
        decode::ReplyHeader header = make_reply(decode::ReplyStatus::BadRequest);
        return write_all(&header, sizeof header) ? 2 : 3;
    }
    apply_limits(*request);
    signal(SIGPIPE, SIG_IGN);
    bool sent = false;
    try {
        sent = decode_and_send(*request);
    } catch (const std::bad_alloc&) {
        sent = send_refusal("too large");
    }
    // No cleanup: the process ends here and the kernel frees it all faster.
    _exit(sent ? 0 : 3);
}
