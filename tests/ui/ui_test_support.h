#pragma once
// Shared pieces of the dialogs' tests: a scripted desktop whose calls can be
// made to fail, the captured log, small image files written byte by byte,
// and a scratch folder per test.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "log/LogXML.h"
#include "platform/scripted/scripted_platform.h"

namespace ui_test {

// The scripted desktop with the failures the dialogs must survive.
class FaultyPlatform : public platform::scripted::ScriptedPlatform {
public:
    bool fail_get_dc = false;
    bool fail_release_dc = false;
    bool fail_create_font = false;
    bool fail_select_font = false;
    int fail_text_out_y = -1; // drawing text at this height fails

    platform::DeviceContext* get_dc(platform::Window* window) override;
    bool release_dc(platform::Window* window, platform::DeviceContext* dc) override;
    platform::Font* create_font(const char* face, int height) override;
    bool select_font(platform::DeviceContext* dc, platform::Font* font) override;
    bool text_out(platform::DeviceContext* dc, int x, int y, const char* text, int length) override;
};

// Every entry written to app_log while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    const std::vector<LogEntry>& entries() const { return entries_; }
    std::vector<LogEntry> with_source(const std::string& source) const;
    void clear() { entries_.clear(); }

private:
    std::vector<LogEntry> entries_;
};

// Uncompressed BMP (24 or 32 bits) and TGA (24 or 32 bits) files.
std::vector<uint8_t> make_bmp(int width, int height, int bpp);
std::vector<uint8_t> make_tga(int width, int height, int bpp);
void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// A fresh folder under the build tree, removed again at the end.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& name);
    ~ScratchDir();
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_cwd_;
};

// Every piece of dialog state back to its start value.
void reset_dialog_state();

} // namespace ui_test
