/*
 * Test support for the export tests. ScratchFolder creates a private temporary folder and deletes
 * it with its contents when destroyed. Shell helpers run commands and return their output and exit
 * status. CapturedLog counts and finds log entries, and read_dds_file plus the size arithmetic
 * check written files. ExportTest resets run and export state around each test and routes app_log
 * entries into its CapturedLog; load_input must come before export_dds, since it sets
 * ofn_dlg.lpstrFile and picture, which export_dds reads.
 */
#include "export_support.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/wait.h>

#include "dds_export/export_dds.h"
#include "lib/base/path_parts.h"
#include "core/run_state.h"

ScratchFolder::ScratchFolder()
{
    const char* base = std::getenv("TMPDIR");
    // TMPDIR is used when set and non-empty, else /tmp. mkdtemp rewrites the six X's in place, so
    // it needs a writable, null-terminated buffer rather than the string's own data.
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/skarvel-dds-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        // root stays empty here, so the destructor skips removal.
        ADD_FAILURE() << "cannot create a scratch folder from " << pattern;
        return;
    }
    root = name.data();
}

ScratchFolder::~ScratchFolder()
{
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ignored;
    if (!root.empty())
        fs::remove_all(root, ignored);
}

std::vector<std::string> ScratchFolder::listing() const
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

int run_command(const std::string& command)
{
    int status = std::system(command.c_str());
    // system gives -1 when no shell could start, and a command ended by a signal is not WIFEXITED;
    // both become -1, otherwise the command's exit code is returned.
    if (status == -1 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

std::string command_output(const std::string& command, int* status)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        if (status != nullptr)
            *status = -1;
        return output;
    }
    std::array<char, 4096> chunk{};
    size_t got = 0;
    // Reading in fixed chunks keeps output whole even without newlines or with null bytes.
    while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
        output.append(chunk.data(), got);
    int raw = pclose(pipe);
    if (status != nullptr)
        *status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return output;
}

std::string shell_quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        // Each single quote closes the quoting, adds an escaped quote and reopens it, so it's
        // becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

void make_image(const std::string& arguments, const std::string& output)
{
    // stderr is merged into the captured output so a failing convert's message shows in the
    // assertion.
    std::string command = "convert " + arguments + " " + shell_quote(output) + " 2>&1";
    int status = 0;
    std::string said = command_output(command, &status);
    ASSERT_EQ(status, 0) << command << "\n" << said;
}

std::string pillow_python()
{
    // The static is initialised once per process, so the probe runs only on the first call. The
    // first candidate that can import PIL wins; the result is an empty string when neither can.
    static std::string chosen = [] {
        for (const char* candidate : {"/usr/bin/python3", "python3"}) {
            std::string probe = std::string(candidate) + " -c 'import PIL' >/dev/null 2>&1";
            if (run_command(probe) == 0)
                return std::string(candidate);
        }
        return std::string();
    }();
    return chosen;
}

std::vector<uint8_t> read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // ASSERT in a void function returns from this function only, not from the calling test.
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

int CapturedLog::count(int kind, const std::string& text) const
{
    return static_cast<int>(std::count_if(entries.begin(), entries.end(), [&](const LogEntry& entry) {
        return entry.kind == kind && entry.text == text;
    }));
}

int CapturedLog::count_text(const std::string& text) const
{
    return static_cast<int>(
        std::count_if(entries.begin(), entries.end(), [&](const LogEntry& entry) { return entry.text == text; }));
}

int CapturedLog::index_of(const std::string& text) const
{
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].text == text)
            return static_cast<int>(i);
    }
    // The index is that of the first matching entry; -1 means no entry has this text.
    return -1;
}

std::string CapturedLog::dump() const
{
    std::ostringstream out;
    for (const LogEntry& entry : entries)
        out << "  [" << entry.kind << "] " << entry.text << "\n";
    return out.str();
}

namespace {

uint32_t le32(const std::vector<uint8_t>& bytes, size_t offset)
{
    return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

} // namespace

DdsFileFacts read_dds_file(const std::string& path)
{
    DdsFileFacts facts;
    facts.bytes = read_bytes(path);
    facts.file_size = facts.bytes.size();
    // A file needs the 4-byte magic plus the 124-byte header, and the header's size field must
    // read 124; otherwise valid stays false and only bytes and file_size are filled.
    if (facts.bytes.size() < 128 || std::memcmp(facts.bytes.data(), "DDS ", 4) != 0 || le32(facts.bytes, 4) != 124)
        return facts;
    facts.valid = true;
    facts.header_flags = le32(facts.bytes, 8);
    facts.height = le32(facts.bytes, 12);
    facts.width = le32(facts.bytes, 16);
    facts.linear_size = le32(facts.bytes, 20);
    facts.mip_count = le32(facts.bytes, 28);
    facts.pixel_flags = le32(facts.bytes, 80);
    facts.four_cc = le32(facts.bytes, 84);
    facts.rgb_bit_count = le32(facts.bytes, 88);
    facts.caps = le32(facts.bytes, 108);
    return facts;
}

std::vector<int> DdsFileFacts::argb_pixel(uint32_t x, uint32_t y) const
{
    // The top level starts right after the 128-byte header at 4 bytes per texel. An empty vector
    // means the surface is not A8R8G8B8 or the texel lies past the end.
    size_t offset = 128 + (static_cast<size_t>(y) * width + x) * 4;
    if (!is_a8r8g8b8() || offset + 4 > bytes.size())
        return {};
    // Stored blue, green, red, alpha.
    return {bytes[offset + 2], bytes[offset + 1], bytes[offset], bytes[offset + 3]};
}

uint32_t chain_levels(uint32_t width, uint32_t height)
{
    // The count is the bit length of the larger side: 256x128 gives 9 levels, down to 1x1; 0x0
    // gives 0.
    uint32_t larger = std::max(width, height);
    uint32_t levels = 0;
    while (larger != 0) {
        ++levels;
        larger >>= 1;
    }
    return levels;
}

size_t expected_dds_size(bool dxt3, uint32_t width, uint32_t height, bool chain)
{
    uint32_t levels = chain ? chain_levels(width, height) : 1;
    size_t size = 128;
    for (uint32_t k = 0; k < levels; ++k) {
        size_t w = std::max<uint32_t>(1, width >> k);
        size_t h = std::max<uint32_t>(1, height >> k);
        // DXT3 stores 16 bytes per 4x4 block, rounded up, so 256x128 with a chain gives 128 +
        // 32768 + 8192 + 2048 + 512 + 128 + 32 + 16 + 16 + 16 = 43856.
        size += dxt3 ? ((w + 3) / 4) * ((h + 3) / 4) * 16 : w * h * 4;
    }
    return size;
}

void ExportTest::SetUp()
{
    // State is reset before the log is hooked, so each test starts clean and captures only its own
    // entries.
    reset_run_state();
    reset_dds_export();
    app_log.set_entry_sink([this](const LogEntry& entry) { log.entries.push_back(entry); });
}

void ExportTest::TearDown()
{
    // The sink is unhooked before the resets, so entries they log are not captured.
    app_log.set_entry_sink(nullptr);
    reset_dds_export();
    reset_run_state();
}

bool ExportTest::export_dds(const char* output_path, const DdsOptions& options)
{
    // Only the file-name part of the input path is passed, empty when no input was loaded.
    const char* input = ofn_dlg.lpstrFile != nullptr ? ofn_dlg.lpstrFile : "";
    return export_dds_file(picture, output_path, std::string(file_name_part(input)), options).written();
}

bool ExportTest::load_input(const std::string& path, image::FileType type)
{
    // The buffer keeps a null-terminated copy alive for ofn_dlg.lpstrFile. Assigning may
    // reallocate, so the pointer is taken afterwards.
    input_path_buffer.assign(path.begin(), path.end());
    input_path_buffer.push_back('\0');
    ofn_dlg.lpstrFile = input_path_buffer.data();
    const std::vector<uint8_t> bytes = read_bytes(path);
    image::ReadResult result = image::read_picture(type, bytes);
    picture = std::move(result.picture);
    return result.ok();
}

bool ExportTest::convert(const std::string& input, image::FileType type, const std::string& output)
{
    // EXPECT reports a failed load but still attempts the export.
    EXPECT_TRUE(load_input(input, type)) << "cannot load " << input;
    return export_dds(output.c_str());
}
