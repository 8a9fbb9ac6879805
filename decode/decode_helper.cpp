// skarvel-decode: loads one image file with DevIL and hands the pixels back
// on stdout. It runs as a child of the converter so that a decoder crash, a
// hang or a runaway allocation costs one file instead of the whole run. It
// limits itself before the library sees a byte of the file.

#include <IL/il.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "decode/decode_protocol.h"
#include "decode/helper_bmp.h"
#include "decode/helper_dds.h"
#include "decode/helper_jpeg.h"
#include "decode/helper_psd.h"

namespace {

// Set when an allocation of the library failed under our address-space
// limit. Some of its loaders go on with the null pointer and crash; such a
// crash is reported as a picture too large for the limit.
volatile sig_atomic_t allocation_failed = 0;
decode::ReplyHeader too_large_reply;

void* ILAPIENTRY tracked_alloc(const ILsizei size)
{
    void* block = std::malloc(size);
    if (block == nullptr)
        allocation_failed = 1;
    return block;
}

void ILAPIENTRY tracked_free(const void* block)
{
    std::free(const_cast<void*>(block));
}

void on_fatal_signal(int number)
{
    if (allocation_failed) {
        ssize_t ignored = write(STDOUT_FILENO, &too_large_reply, sizeof too_large_reply);
        (void)ignored;
        _exit(4);
    }
    signal(number, SIG_DFL);
    raise(number);
}

void watch_fatal_signals()
{
    static char alternate_stack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof alternate_stack;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (int number : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL})
        sigaction(number, &action, nullptr);
}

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
    const char* at = static_cast<const char*>(bytes);
    while (count > 0) {
        ssize_t written = write(STDOUT_FILENO, at, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        at += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

decode::ReplyHeader empty_reply(decode::ReplyStatus status, uint32_t il_error)
{
    decode::ReplyHeader header{};
    std::memcpy(header.magic, decode::kReplyMagic, sizeof header.magic);
    header.version = decode::kProtocolVersion;
    header.status = static_cast<uint32_t>(status);
    header.il_error = il_error;
    return header;
}

// Everything the library left on its stack; the first is the cause.
uint32_t drain_errors()
{
    uint32_t first = IL_NO_ERROR;
    for (ILenum error = ilGetError(); error != IL_NO_ERROR; error = ilGetError())
        if (first == IL_NO_ERROR)
            first = error;
    return first;
}

void start_library(const decode::Request& request)
{
    ilSetMemory(tracked_alloc, tracked_free);
    ilInit();
    if (request.origin_set) {
        ilEnable(IL_ORIGIN_SET);
        ilOriginFunc(request.origin_mode);
    } else {
        ilDisable(IL_ORIGIN_SET);
    }
    ILuint image = 0;
    ilGenImages(1, &image);
    ilBindImage(image);
    drain_errors();
}

bool load(const decode::Request& request)
{
    return request.il_type == IL_TYPE_UNKNOWN ? ilLoadImage(request.path.c_str()) == IL_TRUE
                                              : ilLoad(request.il_type, request.path.c_str()) == IL_TRUE;
}

// `ours` carries what our own reader learnt about the file, if one read it.
bool send_image(const decode::ReplyHeader& ours)
{
    decode::ReplyHeader header = ours;
    header.status = static_cast<uint32_t>(decode::ReplyStatus::Decoded);
    header.il_error = IL_NO_ERROR;
    header.width = static_cast<uint32_t>(ilGetInteger(IL_IMAGE_WIDTH));
    header.height = static_cast<uint32_t>(ilGetInteger(IL_IMAGE_HEIGHT));
    header.depth = static_cast<uint32_t>(ilGetInteger(IL_IMAGE_DEPTH));
    // IL_IMAGE_BPP counts bytes, two a channel for 16-bit images; the reply
    // and ilTexImage take channels.
    header.bpp = static_cast<uint32_t>(ilGetInteger(IL_IMAGE_CHANNELS));
    header.format = static_cast<uint32_t>(ilGetInteger(IL_IMAGE_FORMAT));
    header.type = static_cast<uint32_t>(ilGetInteger(IL_IMAGE_TYPE));
    header.origin = static_cast<uint32_t>(ilGetInteger(IL_IMAGE_ORIGIN));
    if (ours.reader == static_cast<uint32_t>(decode::Reader::DevIL))
        header.mipmaps = static_cast<uint32_t>(ilGetInteger(IL_NUM_MIPMAPS));
    header.data_bytes = static_cast<uint32_t>(ilGetInteger(IL_IMAGE_SIZE_OF_DATA));
    const ILubyte* palette = nullptr;
    if (header.format == IL_COLOUR_INDEX) {
        header.palette_type = static_cast<uint32_t>(ilGetInteger(IL_PALETTE_TYPE));
        uint32_t colours = static_cast<uint32_t>(ilGetInteger(IL_PALETTE_NUM_COLS));
        uint32_t bytes_per_colour = static_cast<uint32_t>(ilGetInteger(IL_PALETTE_BPP));
        palette = ilGetPalette();
        header.palette_bytes = palette != nullptr ? colours * bytes_per_colour : 0;
    }
    const ILubyte* data = ilGetData();
    if (data == nullptr) {
        decode::ReplyHeader failed = empty_reply(decode::ReplyStatus::LoadFailed, IL_INTERNAL_ERROR);
        return write_all(&failed, sizeof failed);
    }
    return write_all(&header, sizeof header) && write_all(palette, header.palette_bytes) &&
           write_all(data, header.data_bytes);
}

// Runs one of our own readers, which fills in the bound image or says why not.
using OwnLoad = bool (*)(const decode::Request&, decode::ReplyHeader&);
bool send_own_load(OwnLoad own_load, const decode::Request& request)
{
    decode::ReplyHeader reply = empty_reply(decode::ReplyStatus::Decoded, IL_NO_ERROR);
    bool loaded = false;
    try {
        loaded = own_load(request, reply);
    } catch (const std::bad_alloc&) {
        reply = empty_reply(decode::ReplyStatus::LoadFailed, IL_OUT_OF_MEMORY);
    }
    if (loaded && drain_errors() != IL_NO_ERROR)
        reply = empty_reply(decode::ReplyStatus::LoadFailed, IL_OUT_OF_MEMORY);
    else if (loaded)
        return send_image(reply);
    return write_all(&reply, sizeof reply);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::optional<decode::Request> request = decode::request_from_arguments(arguments);
    if (!request) {
        decode::ReplyHeader header = empty_reply(decode::ReplyStatus::BadRequest, IL_NO_ERROR);
        return write_all(&header, sizeof header) ? 2 : 3;
    }
    apply_limits(*request);
    signal(SIGPIPE, SIG_IGN);
    too_large_reply = empty_reply(decode::ReplyStatus::LoadFailed, IL_OUT_OF_MEMORY);
    watch_fatal_signals();

    start_library(*request);
    if (helper_dds::wanted(*request))
        _exit(send_own_load(helper_dds::load, *request) ? 0 : 3);
    if (helper_bmp::wanted(*request))
        _exit(send_own_load(helper_bmp::load, *request) ? 0 : 3);
    if (helper_psd::wanted(*request))
        _exit(send_own_load(helper_psd::load, *request) ? 0 : 3);
    if (helper_jpeg::wanted(*request))
        _exit(send_own_load(helper_jpeg::load, *request) ? 0 : 3);

    bool loaded = load(*request);
    uint32_t left_behind = drain_errors();
    bool sent = false;
    if (!loaded) {
        decode::ReplyHeader header = empty_reply(decode::ReplyStatus::LoadFailed, left_behind);
        sent = write_all(&header, sizeof header);
    } else if (left_behind != IL_NO_ERROR) {
        decode::ReplyHeader header = empty_reply(decode::ReplyStatus::ErrorLeftBehind, left_behind);
        sent = write_all(&header, sizeof header);
    } else {
        sent = send_image(empty_reply(decode::ReplyStatus::Decoded, IL_NO_ERROR));
    }
    // No library shutdown: the process ends here and the kernel frees it all
    // faster than DevIL would.
    _exit(sent ? 0 : 3);
}
