#pragma once
// Shared pieces of the DDS export tests: a private scratch folder, images
// made by ImageMagick, loading through our readers as the batch conversion does,
// the captured log, and a small reader for the DDS files written.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "dds_export/compress_dds.h"
#include "lib/image/file_type.h"
#include "log/LogXML.h"

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed at the end.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path& path() const { return root; }
    std::string file(const std::string& name) const { return (root / name).string(); }
    // Names of everything in the folder, sorted.
    std::vector<std::string> listing() const;

private:
    fs::path root;
};

// Runs a shell command; its exit status (-1 when it could not run).
int run_command(const std::string& command);
// Runs a shell command and returns what it printed on stdout.
std::string command_output(const std::string& command, int* status = nullptr);
// Quotes a text for the shell.
std::string shell_quote(const std::string& text);
// Makes an image with ImageMagick: `convert <arguments> <output>`; fails the test when convert fails.
void make_image(const std::string& arguments, const std::string& output);
// A python3 that has Pillow (Debian's /usr/bin/python3 first).
std::string pillow_python();

std::vector<uint8_t> read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes);

// The log entries written during a test, captured through the log's sink.
struct CapturedLog {
    std::vector<LogEntry> entries;
    int count(int kind, const std::string& text) const;
    int count_text(const std::string& text) const;
    // Index of the first entry with this text, or -1.
    int index_of(const std::string& text) const;
    std::string dump() const;
};

// What a DDS file says about itself and its first level.
struct DdsFileFacts {
    bool valid = false;
    uint32_t header_flags = 0;
    uint32_t height = 0;
    uint32_t width = 0;
    uint32_t linear_size = 0;
    uint32_t mip_count = 0;
    uint32_t pixel_flags = 0;
    uint32_t four_cc = 0;
    uint32_t rgb_bit_count = 0;
    uint32_t caps = 0;
    size_t file_size = 0;
    std::vector<uint8_t> bytes;

    bool is_dxt3() const { return pixel_flags == 0x4 && four_cc == 0x33545844u; }
    bool is_a8r8g8b8() const { return pixel_flags == 0x41 && rgb_bit_count == 32; }
    // Red, green, blue, alpha of a pixel of the top level of an A8R8G8B8 file.
    std::vector<int> argb_pixel(uint32_t x, uint32_t y) const;
};
DdsFileFacts read_dds_file(const std::string& path);

// Size of a whole file as the layout gives it: header plus every level.
size_t expected_dds_size(bool dxt3, uint32_t width, uint32_t height, bool chain);
// Levels of a full chain: bit length of the larger side.
uint32_t chain_levels(uint32_t width, uint32_t height);

// Base of the export tests: a clean export state, the picture loaded last,
// the log captured, a scratch folder.
class ExportTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads a file as the batch conversion does (its reader, in this
    // process), with the input path in the Open dialog's buffer.
    bool load_input(const std::string& path, image::FileType type);
    // Loads and exports; the export's result.
    bool convert(const std::string& input, image::FileType type, const std::string& output);
    // The export as the desktop pass calls it, of the picture loaded last,
    // naming the input whose path load_input left in the Open dialog's buffer.
    bool export_dds(const char* output_path, const DdsOptions& options = {});

    ScratchFolder scratch;
    CapturedLog log;
    std::vector<char> input_path_buffer;
    image::Picture picture;
};
