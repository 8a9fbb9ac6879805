#include "ui_test_support.h"

#include <fstream>
#include <stdexcept>

#include <unistd.h>

#include "core/run_state.h"
#include "core/settings.h"
#include "ui/image_res.h"
#include "ui/info_panel.h"
#include "ui/open_dialog.h"
#include "ui/save_dialog.h"

LogXML app_log __attribute__((init_priority(200))){LogXML::Deferred{}};

namespace ui_test {

platform::DeviceContext* FaultyPlatform::get_dc(platform::Window* window)
{
    return fail_get_dc ? nullptr : ScriptedPlatform::get_dc(window);
}

bool FaultyPlatform::release_dc(platform::Window* window, platform::DeviceContext* dc)
{
    return fail_release_dc ? false : ScriptedPlatform::release_dc(window, dc);
}

platform::Font* FaultyPlatform::create_font(const char* face, int height)
{
    return fail_create_font ? nullptr : ScriptedPlatform::create_font(face, height);
}

bool FaultyPlatform::select_font(platform::DeviceContext* dc, platform::Font* font)
{
    return fail_select_font ? false : ScriptedPlatform::select_font(dc, font);
}

bool FaultyPlatform::text_out(platform::DeviceContext* dc, int x, int y, const char* text, int length)
{
    if (y == fail_text_out_y) {
        return false;
    }
    return ScriptedPlatform::text_out(dc, x, y, text, length);
}

LogCapture::LogCapture()
{
    app_log.set_entry_sink([this](const LogEntry& entry) { entries_.push_back(entry); });
}

LogCapture::~LogCapture()
{
    app_log.set_entry_sink(nullptr);
}

std::vector<LogEntry> LogCapture::with_source(const std::string& source) const
{
    std::vector<LogEntry> found;
    for (const LogEntry& entry : entries_) {
        if (entry.has_source_file && entry.source_file == source) {
            found.push_back(entry);
        }
    }
    return found;
}

namespace {

void put16(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    out[at] = static_cast<uint8_t>(value & 0xFF);
    out[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

void put32(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    put16(out, at, value & 0xFFFF);
    put16(out, at + 2, value >> 16);
}

} // namespace

std::vector<uint8_t> make_bmp(int width, int height, int bpp)
{
    const size_t bytes_per_pixel = static_cast<size_t>(bpp / 8);
    const size_t row = (static_cast<size_t>(width) * bytes_per_pixel + 3) & ~size_t{3};
    const size_t pixels = row * static_cast<size_t>(height);
    std::vector<uint8_t> out(54 + pixels, 0);
    out[0] = 'B';
    out[1] = 'M';
    put32(out, 2, static_cast<uint32_t>(out.size()));
    put32(out, 10, 54);
    put32(out, 14, 40);
    put32(out, 18, static_cast<uint32_t>(width));
    put32(out, 22, static_cast<uint32_t>(height));
    put16(out, 26, 1);
    put16(out, 28, static_cast<uint32_t>(bpp));
    put32(out, 34, static_cast<uint32_t>(pixels));
    // A few colours, so that the colour count has something to count.
    for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
        for (size_t x = 0; x < static_cast<size_t>(width); ++x) {
            uint8_t* p = &out[54 + y * row + x * bytes_per_pixel];
            p[0] = static_cast<uint8_t>((x % 2) * 200);
            p[1] = static_cast<uint8_t>((y % 2) * 100);
            p[2] = 50;
            if (bytes_per_pixel == 4) {
                p[3] = 255;
            }
        }
    }
    return out;
}

std::vector<uint8_t> make_tga(int width, int height, int bpp)
{
    const size_t bytes_per_pixel = static_cast<size_t>(bpp / 8);
    std::vector<uint8_t> out(18 + static_cast<size_t>(width) * static_cast<size_t>(height) * bytes_per_pixel, 0);
    out[2] = 2; // uncompressed true colour
    put16(out, 12, static_cast<uint32_t>(width));
    put16(out, 14, static_cast<uint32_t>(height));
    out[16] = static_cast<uint8_t>(bpp);
    out[17] = bpp == 32 ? 8 : 0; // alpha bits
    for (size_t i = 18; i < out.size(); i += bytes_per_pixel) {
        out[i] = static_cast<uint8_t>(i % 251);
        out[i + 1] = 128;
        out[i + 2] = 30;
        if (bytes_per_pixel == 4) {
            out[i + 3] = static_cast<uint8_t>(i % 7 * 30);
        }
    }
    return out;
}

void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

namespace {

// Tests of one executable run in parallel processes: each gets its own
// folder. The test's name stays out of it: a path containing "bmp" changes
// what the preview reports.
std::string scratch_name(const std::string& name)
{
    return "ui-scratch-" + name + "-" + std::to_string(::getpid());
}

} // namespace

ScratchDir::ScratchDir(const std::string& name)
    : path_(std::filesystem::current_path() / scratch_name(name)), previous_cwd_(std::filesystem::current_path())
{
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir()
{
    // The folder test of the dialogs changes the current directory.
    std::error_code ignored;
    std::filesystem::current_path(previous_cwd_, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void reset_dialog_state()
{
    reset_open_dialog_state();
    reset_save_dialog_state();
    reset_info_panel();
    reset_run_state();
    reset_settings_values();
    img_res.release_picture();
    img_res.hDC = nullptr;
    img_res.hWnd = nullptr;
    img_res.bRedrawParent = false;
    img_res.nWidth = img_res.nHeight = img_res.nMipmaps = 0;
    img_res.nBitsPerPixel = 0;
    img_res.nColoursUsed = 0;
    img_res.bAlpha = false;
    img_res.fWeight = 0.0f;
    img_res.nBufferSize = img_res.nDataSize = 0;
}

} // namespace ui_test
