#pragma once
// Runs the whole program (WinMain) against the scripted desktop in a fresh
// temporary folder, and reads back what a user would see afterwards: the
// log entries, the settings file, the files written, the sounds and boxes.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/scripted/scripted_platform.h"

namespace driver_test {

namespace fs = std::filesystem;

// True once the process may not write files above 64 MiB.
bool file_size_limited();

struct LoggedEntry {
    std::string element; // Event, WarningEvent, CriticalEvent ...
    std::string source;  // SourceFile, when given
    int line = 0;        // SourceLine, when given
    std::string text;
};

// What one entry must look like; line 0 and an empty element match any.
struct Expected {
    std::string element;
    std::string text;
    int line = 0;
};

// A temporary folder with the program's folder, a start folder, an input and
// an output folder; removed at the end.
class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    fs::path root;
    fs::path program_dir; // holds the program and Skarv.dat
    fs::path start_dir;   // the current directory at start; holds Skarv.xml
    fs::path in_dir;
    fs::path out_dir;

    fs::path program() const { return program_dir / "skarvel"; }
    fs::path data_file() const { return program_dir / "Skarv.dat"; }
    fs::path log_file() const { return start_dir / "Skarv.xml"; }
};

struct RunResult {
    int exit_status = -1;
    std::vector<LoggedEntry> entries;
    bool log_well_formed = false;
    std::string log_text;
};

// Everything back to a fresh process, then WinMain with `tail` while `desk`
// answers; the log goes to the sandbox's start folder. The command line is
// the sandbox's program path and the tail unless one is given.
RunResult run_program(Sandbox& box, platform::scripted::ScriptedPlatform& desk, const std::string& tail,
                      const std::string& command_line = "");

// Resets the run's state and opens the log in the start folder, for tests
// that call the batch operations directly; close_log() ends it.
void open_log(Sandbox& box);
RunResult close_log(Sandbox& box);

// Pixel colours at the top-left and bottom-left corners, and the size, as
// Pillow reads the file: "r,g,b r,g,b WxH"; "" when it cannot read it.
std::string pillow_corners(const fs::path& file);

// The scripted desktop with the program's own strings and pictures.
void give_resources(platform::scripted::ScriptedPlatform& desk);

std::vector<LoggedEntry> parse_log(const std::string& text);
bool xmllint_accepts(const fs::path& file);

// Failure text naming the first expected entry not found after the previous
// one; empty when all are found in order.
std::string find_in_order(const std::vector<LoggedEntry>& entries, const std::vector<Expected>& expected);
int count_text(const std::vector<LoggedEntry>& entries, const std::string& text);
std::string dump(const std::vector<LoggedEntry>& entries);

// The settings file's bytes for these values.
struct Settings {
    std::string open_path;
    int32_t open_index = 0;
    bool preview_disabled = false;
    int32_t save_index = 0;
    int32_t quality = 0;
};
std::vector<uint8_t> settings_bytes(const Settings& s);
std::vector<uint8_t> read_bytes(const fs::path& file);

// Images made by ImageMagick; 0 on success.
int make_image(const fs::path& file, int width, int height, const std::string& pattern = "gradient:red-blue");
std::string run_text(const std::string& command); // stdout of a shell command
std::string identify(const fs::path& file);       // "FORMAT WIDTHxHEIGHT"

} // namespace driver_test
