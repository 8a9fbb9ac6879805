/*
 * Supports the driver tests with temporary sandbox folders, a run of the program's WinMain against
 * a scripted platform, and parsing of the XML log it writes. run_program resets state, moves into
 * the start folder, installs the platform and opens the log, then calls WinMain, finishes the log
 * and reads it back as entries; open_log and close_log do the same around direct calls that skip
 * WinMain. find_in_order and count_text then check those entries. Images are made and inspected by
 * running ImageMagick and Python with Pillow through the shell, and a file size limit is set for
 * the whole process when it starts.
 */
#include "driver_harness.h"

#include <array>
#include <csignal>
#include <sys/resource.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <unistd.h>

#include "dds_export/export_dds.h"
#include "log/LogXML.h"
#include "platform/scripted/embedded_resources.h"
#include "shell/driver.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "ui/open_dialog.h"
#include "ui/save_dialog.h"

namespace driver_test {

namespace {

// A writer gone wrong must fail its file, not fill the disk.
const bool kFileSizeLimited = [] {
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
    // process.
    std::signal(SIGXFSZ, SIG_IGN);
    // 64u << 20 is 67108864 bytes, 64 MiB, used as both the soft and the hard limit.
    const rlimit limit{64u << 20, 64u << 20};
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}();

} // namespace

bool file_size_limited()
{
    return kFileSizeLimited;
}

Sandbox::Sandbox()
{
    std::string pattern = (fs::temp_directory_path() / "skarvel-driver-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why the string's own writable storage is
    // passed.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder");
    root = pattern;
    program_dir = root / "prog";
    start_dir = root / "start";
    in_dir = root / "in";
    out_dir = root / "out";
    for (const fs::path& dir : {program_dir, start_dir, in_dir, out_dir})
        fs::create_directories(dir);
}

Sandbox::~Sandbox()
{
    std::error_code ignored;
    // Tests move into start_dir inside root, so the working folder is moved out before root is
    // removed; the error_code overloads keep the destructor from throwing.
    fs::current_path(fs::temp_directory_path(), ignored);
    fs::remove_all(root, ignored);
}

void give_resources(platform::scripted::ScriptedPlatform& desk)
{
    platform::scripted::use_embedded_resources(desk);
}

namespace {

std::string read_text(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string unescape(std::string text)
{
    const std::array<std::pair<const char*, const char*>, 3> table = {{{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}};
    // "&amp;" is replaced last, so "&amp;lt;" becomes "&lt;" and not "<".
    for (const auto& [from, to] : table) {
        size_t p = 0;
        while ((p = text.find(from, p)) != std::string::npos) {
            text.replace(p, std::strlen(from), to);
            // Skipping past the replacement stops the inserted text from being scanned again.
            p += std::strlen(to);
        }
    }
    return text;
}

} // namespace

RunResult run_program(Sandbox& box, platform::scripted::ScriptedPlatform& desk, const std::string& tail,
                      const std::string& command_line)
{
    reset_for_new_pass();
    fs::current_path(box.start_dir);
    // An explicit command_line takes over completely; otherwise it is the program path, followed
    // by a space and the tail when there is one.
    desk.set_command_line(command_line.empty() ? box.program().string() + (tail.empty() ? "" : " " + tail)
                                               : command_line);
    desk.set_module_file_name(box.program().string());
    platform::set_current(&desk);
    app_log.open(box.log_file().c_str(), "Skarvel (Skarv)");

    RunResult result;
    // WinMain gets only the tail, while the full command line comes from the scripted platform.
    result.exit_status = WinMain(tail.c_str());

    app_log.finish();
    platform::set_current(nullptr);
    // The program may have changed the working folder, so it is set back before the log is read by
    // a relative path.
    fs::current_path(box.start_dir);
    result.log_text = read_text(box.log_file());
    result.entries = parse_log(result.log_text);
    result.log_well_formed = xmllint_accepts(box.log_file());
    return result;
}

void open_log(Sandbox& box)
{
    reset_for_new_pass();
    fs::current_path(box.start_dir);
    app_log.open(box.log_file().c_str(), "Skarvel (Skarv)");
}

RunResult close_log(Sandbox& box)
{
    app_log.finish();
    fs::current_path(box.start_dir);
    RunResult result;
    result.log_text = read_text(box.log_file());
    result.entries = parse_log(result.log_text);
    result.log_well_formed = xmllint_accepts(box.log_file());
    return result;
}

std::string pillow_corners(const fs::path& file)
{
    const std::string script = "import sys\n"
                               "from PIL import Image\n"
                               "im = Image.open(sys.argv[1]).convert('RGB')\n"
                               "w, h = im.size\n"
                               "a = im.getpixel((0, 0)); b = im.getpixel((0, h - 1))\n"
                               "print('%d,%d,%d %d,%d,%d %dx%d' % (a + b + (w, h)))\n";
    std::string text =
        run_text(std::string(SKARVEL_TEST_PYTHON) + " -c \"" + script + "\" '" + file.string() + "' 2>/dev/null");
    // Trailing newlines are stripped; when Python fails, the text comes back empty and the
    // caller's sscanf finds no values.
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

std::vector<LoggedEntry> parse_log(const std::string& text)
{
    std::vector<LoggedEntry> entries;
    const std::regex item(R"(<LogItem>([\s\S]*?)</LogItem>)");
    const std::regex source(R"(<SourceFile>([^<]*)</SourceFile>)");
    const std::regex line(R"(<SourceLine>line (\d+)</SourceLine>)");
    // The backreference makes the closing tag match whichever of the six event names opened it,
    // and the lazy body stops at the first closing tag.
    const std::regex body(R"(<((?:Highlighted)?(?:Warning|Critical)?Event)>([\s\S]*?)</\1>)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), item); it != std::sregex_iterator(); ++it) {
        const std::string inner = (*it)[1];
        LoggedEntry entry;
        std::smatch m;
        if (std::regex_search(inner, m, source))
            entry.source = unescape(m[1]);
        if (std::regex_search(inner, m, line))
            entry.line = std::stoi(m[1]);
        if (std::regex_search(inner, m, body)) {
            entry.element = m[1];
            entry.text = unescape(m[2]);
        }
        // An entry is added for every LogItem even when a part is missing, leaving line at 0 and
        // element or text empty.
        entries.push_back(entry);
    }
    return entries;
}

bool xmllint_accepts(const fs::path& file)
{
    const std::string command = "xmllint --noout '" + file.string() + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

std::string find_in_order(const std::vector<LoggedEntry>& entries, const std::vector<Expected>& expected)
{
    size_t at = 0;
    for (const Expected& e : expected) {
        bool found = false;
        // at is shared across expectations and moved past each match, so each expected entry must
        // come after the one matched before it.
        for (; at < entries.size(); ++at) {
            const LoggedEntry& got = entries[at];
            if (got.text == e.text && (e.element.empty() || got.element == e.element) &&
                (e.line == 0 || (got.line == e.line && got.source == "Skarv,"))) {
                found = true;
                ++at;
                break;
            }
        }
        if (!found)
            return "missing (in order): <" + e.element + "> \"" + e.text + "\" line " + std::to_string(e.line);
    }
    return std::string();
}

int count_text(const std::vector<LoggedEntry>& entries, const std::string& text)
{
    int n = 0;
    for (const LoggedEntry& e : entries)
        n += e.text == text ? 1 : 0;
    return n;
}

std::string dump(const std::vector<LoggedEntry>& entries)
{
    std::string out;
    for (const LoggedEntry& e : entries) {
        out += "  <" + e.element + ">";
        if (e.line != 0)
            out += " [" + e.source + ":" + std::to_string(e.line) + "]";
        out += " " + e.text + "\n";
    }
    return out;
}

std::vector<uint8_t> settings_bytes(const Settings& s)
{
    std::vector<uint8_t> out;
    // Writes each value as four bytes, least significant first: a path of "ab" becomes 02 00 00 00
    // 'a' 'b'.
    auto put32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put32(static_cast<uint32_t>(s.open_path.size()));
    out.insert(out.end(), s.open_path.begin(), s.open_path.end());
    put32(static_cast<uint32_t>(s.open_index));
    // The flag is stored as a four-character text chosen by its value, with no length before it.
    const char* preview = s.preview_disabled ? "vrai" : "faux";
    out.insert(out.end(), preview, preview + 4);
    put32(static_cast<uint32_t>(s.save_index));
    put32(static_cast<uint32_t>(s.quality));
    return out;
}

std::vector<uint8_t> read_bytes(const fs::path& file)
{
    const std::string text = read_text(file);
    return std::vector<uint8_t>(text.begin(), text.end());
}

int make_image(const fs::path& file, int width, int height, const std::string& pattern)
{
    // The classic 40-byte BMP header, the most common; truecolour, as
    // photographs are; a palette would be a test of its own.
    const std::string prefix = file.extension() == ".bmp" ? "BMP3:" : file.extension() == ".png" ? "PNG24:" : "";
    const std::string command = std::string(SKARVEL_TEST_CONVERT) + " -size " + std::to_string(width) + "x" +
                                std::to_string(height) + " " + pattern + " -type TrueColor -depth 8 '" + prefix +
                                file.string() + "'";
    // Returns the shell's status for the command, which is 0 when it succeeds.
    return std::system(command.c_str());
}

std::string run_text(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    size_t n = 0;
    // Reads the command's standard output to the end in chunks; its exit status is not checked.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

std::string identify(const fs::path& file)
{
    // Only the first line is kept, so a file with several images reports the first, for example
    // "BMP3 8x8".
    std::string text = run_text("identify -format '%m %wx%h\\n' '" + file.string() + "' 2>/dev/null | head -1");
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace driver_test
