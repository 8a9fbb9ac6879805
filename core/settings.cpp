#include "core/settings.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "log/LogXML.h"
#include "core/formats.h"
#include "core/paths.h"
#include "core/run_state.h"

uint32_t dwOpenPathLength = 0;
std::string szOpenPath;
int32_t nUserOpenFilterIndex = 1;
bool bDisablePreview = false;
int32_t nUserSaveFilterIndex = 4;
int32_t QUALITY_JPEG = DEFAULT_QUALITY_JPEG;

std::string szDataFile;
PathStyle settings_path_style = PathStyle::Native;

namespace {

constexpr const char* kSourceFile = "Skarv";
constexpr int kLowestQualityJpeg = 0;
constexpr int kHighestQualityJpeg = 99;

constexpr uint32_t kDefaultOpenFilterIndex = kFilterDds;
constexpr uint32_t kDefaultSaveFilterIndex = kFilterPng;
constexpr std::string_view kPreviewDisabled = "vrai";
constexpr std::string_view kPreviewEnabled = "faux";

// Every failure of this file names the failing step by its own line.
void report(int line, const char* text)
{
    app_log.log_source_event(kCriticalEvent, kSourceFile, line, "%s", text);
}

const char* default_open_path()
{
    return settings_path_style == PathStyle::Windows ? "c:\\" : "/";
}

const char* folder_of(const std::string& path)
{
    return get_folder(path.c_str(), settings_path_style);
}

std::string_view preview_field()
{
    return bDisablePreview ? kPreviewDisabled : kPreviewEnabled;
}

// Owns the open settings file; closes it on every way out.
class SettingsFile {
public:
    SettingsFile(const char* mode, int open_line) : file_(std::fopen(szDataFile.c_str(), mode))
    {
        if (file_ == nullptr) {
            report(open_line, "Cannot access to \"Skarv.dat\"");
            return;
        }
        // Unbuffered, so that a write that fails is seen by the step that
        // made it rather than by the close.
        if (mode[0] != 'r')
            std::setvbuf(file_, nullptr, _IONBF, 0);
    }
    ~SettingsFile()
    {
        if (file_ != nullptr)
            std::fclose(file_);
    }
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    bool is_open() const { return file_ != nullptr; }

    // A field of which only part is present leaves `value` as it was.
    bool read_u32(uint32_t& value)
    {
        unsigned char bytes[4];
        if (std::fread(bytes, 1, sizeof bytes, file_) != sizeof bytes)
            return false;
        value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
        return true;
    }

    bool read_i32(int32_t& value)
    {
        uint32_t raw = 0;
        if (!read_u32(raw))
            return false;
        value = static_cast<int32_t>(raw);
        return true;
    }

    bool read_bytes4(char (&bytes)[4])
    {
        char read[4];
        if (std::fread(read, 1, sizeof read, file_) != sizeof read)
            return false;
        std::memcpy(bytes, read, sizeof read);
        return true;
    }

    // At most `length` characters, stopping after a line feed or at the
    // end of the file; fails only when the file was already at its end.
    bool read_text(uint32_t length, std::string& text)
    {
        std::string read;
        while (read.size() < length) {
            const int c = std::fgetc(file_);
            if (c == EOF)
                break;
            read += static_cast<char>(c);
            if (c == '\n')
                break;
        }
        if (length > 0 && read.empty())
            return false;
        // The stored text is a C text: a zero byte ends it.
        text.assign(read.c_str());
        return true;
    }

    bool write_u32(uint32_t value)
    {
        const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                        static_cast<unsigned char>(value >> 16),
                                        static_cast<unsigned char>(value >> 24)};
        return std::fwrite(bytes, 1, sizeof bytes, file_) == sizeof bytes;
    }

    bool write_i32(int32_t value) { return write_u32(static_cast<uint32_t>(value)); }

    bool write_text(std::string_view text) { return std::fwrite(text.data(), 1, text.size(), file_) == text.size(); }

private:
    FILE* file_;
};

bool is_filter_index(int32_t index)
{
    return format_info(index) != nullptr;
}

// A filter index from the file names a format in the dialogs and the log
// texts; one that names none is not taken.
void take_filter_index(int32_t read, int32_t& setting, int line, const char* field, const char* direction)
{
    if (!is_filter_index(read)) {
        app_log.log_source_event(kWarningEvent, kSourceFile, line,
                                 "%s %d from \"Skarv.dat\" is not a file format; \"%s\" is kept", field,
                                 static_cast<int>(read), format_extensions(setting));
        return;
    }
    setting = read;
    app_log.log_event("Favorite %s file format setting will be restored: \"%s\"", direction,
                      format_extensions(setting));
}

void take_quality(int32_t read)
{
    int32_t quality = read;
    if (quality < kLowestQualityJpeg)
        quality = kLowestQualityJpeg;
    if (quality > kHighestQualityJpeg)
        quality = kHighestQualityJpeg;
    if (quality != read)
        app_log.log_source_event(kWarningEvent, kSourceFile, 310,
                                 "QUALITY_JPEG %d from \"Skarv.dat\" is out of range; %d is used",
                                 static_cast<int>(read), static_cast<int>(quality));
    QUALITY_JPEG = quality;
}

void read_open_path(SettingsFile& file)
{
    // A length beyond any path cannot be honoured: the folder stays as it
    // was, and the length is made to match it again.
    if (dwOpenPathLength > kMaxStoredPathLength) {
        report(251, "Cannot read szOpenPath from \"Skarv.dat\"");
        dwOpenPathLength = static_cast<uint32_t>(szOpenPath.size());
        return;
    }
    if (!file.read_text(dwOpenPathLength, szOpenPath)) {
        report(251, "Cannot read szOpenPath from \"Skarv.dat\"");
        return;
    }
    app_log.log_event("Favorite input directory will be restored: \"%s\"", folder_of(szOpenPath));
}

// The first entry of the Open dialog's result: the folder of a multiple
// selection or the full path of a single file.
std::string first_open_result()
{
    return ofn_dlg.lpstrFile != nullptr ? std::string(ofn_dlg.lpstrFile) : std::string();
}

} // namespace

void reset_settings_values()
{
    dwOpenPathLength = 0;
    szOpenPath.clear();
    nUserOpenFilterIndex = 1;
    bDisablePreview = false;
    nUserSaveFilterIndex = 4;
    QUALITY_JPEG = DEFAULT_QUALITY_JPEG;
}

void write_default_settings()
{
    SettingsFile file("wb", 1237);
    if (!file.is_open())
        return;
    const std::string_view path = default_open_path();
    if (!file.write_u32(static_cast<uint32_t>(path.size())))
        report(1247, "Cannot write dwDefaultOpenPathLength to \"Skarv.dat\"");
    if (!file.write_text(path))
        report(1252, "Cannot write szDefaultOpenPath to \"Skarv.dat\"");
    if (!file.write_u32(kDefaultOpenFilterIndex))
        report(1261, "Cannot write nDefaultUserOpenFilterIndex to \"Skarv.dat\"");
    if (!file.write_text(kPreviewEnabled))
        report(1270, "Cannot write szDefaultDisablePreview to \"Skarv.dat\"");
    if (!file.write_u32(kDefaultSaveFilterIndex))
        report(1279, "Cannot write nDefaultUserSaveFilterIndex to \"Skarv.dat\"");
    if (!file.write_i32(DEFAULT_QUALITY_JPEG))
        report(1288, "Cannot write DEFAULT_QUALITY_JPEG to \"Skarv.dat\"");
    app_log.log_event("Default data file generated: \"Skarv.dat\"");
}

void read_settings()
{
    SettingsFile file("rb", 234);
    if (!file.is_open())
        return;

    if (!file.read_u32(dwOpenPathLength))
        report(245, "Cannot read dwOpenPathLength from \"Skarv.dat\"");

    read_open_path(file);

    int32_t index = 0;
    if (file.read_i32(index))
        take_filter_index(index, nUserOpenFilterIndex, 266, "nUserOpenFilterIndex", "input");
    else
        report(266, "Cannot read nUserOpenFilterIndex from \"Skarv.dat\"");

    char preview[4];
    if (file.read_bytes4(preview))
        bDisablePreview = std::string_view(preview, sizeof preview) == kPreviewDisabled;
    else
        report(279, "Cannot read szDisablePreview from \"Skarv.dat\"");

    if (file.read_i32(index))
        take_filter_index(index, nUserSaveFilterIndex, 295, "nUserSaveFilterIndex", "output");
    else
        report(295, "Cannot read nUserSaveFilterIndex from \"Skarv.dat\"");

    int32_t quality = 0;
    if (file.read_i32(quality))
        take_quality(quality);
    else
        report(310, "Cannot read QUALYTY_JPEG from \"Skarv.dat\"");
}

void save_selected_input()
{
    SettingsFile file("wb", 358);
    if (!file.is_open())
        return;
    const std::string entry = first_open_result();
    dwOpenPathLength = static_cast<uint32_t>(entry.size());
    if (!file.write_u32(dwOpenPathLength))
        report(373, "Cannot write dwOpenPathLength to \"Skarv.dat\"");
    if (!file.write_text(entry))
        report(379, "Cannot write ofn_dlg.lpstrFile to \"Skarv.dat\"");
    else
        app_log.log_event("Selected input directory saved: \"%s\"", folder_of(entry));
    if (!file.write_u32(ofn_dlg.nFilterIndex))
        report(393, "Cannot write ofn_dlg.nFilterIndex to \"Skarv.dat\"");
    else
        app_log.log_event("Selected input file format saved: \"%s\"",
                          format_extensions(static_cast<int>(ofn_dlg.nFilterIndex)));
    if (!file.write_text(preview_field()))
        report(408, "Cannot write szDisablePreview to \"Skarv.dat\"");
}

void save_selected_output()
{
    SettingsFile file("ab", 499);
    if (!file.is_open())
        return;
    if (!file.write_u32(sfn_dlg.nFilterIndex))
        report(511, "Cannot write sfn_dlg.nFilterIndex to \"Skarv.dat\"");
    else
        app_log.log_event("Selected output file format saved: \"%s\"",
                          format_extensions(static_cast<int>(sfn_dlg.nFilterIndex)));
    if (!file.write_i32(QUALITY_JPEG))
        report(525, "Cannot write QUALITY_JPEG to \"Skarv.dat\"");
}

void save_default_output()
{
    SettingsFile file("ab", 895);
    if (!file.is_open())
        return;
    if (!file.write_i32(nUserSaveFilterIndex))
        report(906, "Cannot write nUserSaveFilterIndex to \"Skarv.dat\"");
    else
        app_log.log_event("Default output file format saved: \"%s\"", format_extensions(nUserSaveFilterIndex));
    if (!file.write_i32(QUALITY_JPEG))
        report(920, "Cannot write QUALITY_JPEG to \"Skarv.dat\"");
}

void save_defaults()
{
    SettingsFile file("wb", 1029);
    if (!file.is_open())
        return;
    if (!file.write_u32(static_cast<uint32_t>(szOpenPath.size())))
        report(1040, "Cannot write dwOpenPathLength to \"Skarv.dat\"");
    if (!file.write_text(szOpenPath))
        report(1046, "Cannot write szOpenPath to \"Skarv.dat\"");
    else
        app_log.log_event("Default input directory saved: \"%s\"", folder_of(szOpenPath));
    if (!file.write_i32(nUserOpenFilterIndex))
        report(1058, "Cannot write nUserOpenFilterIndex to \"Skarv.dat\"");
    else
        app_log.log_event("Default input file format saved: \"%s\"", format_extensions(nUserOpenFilterIndex));
    if (!file.write_text(preview_field()))
        report(1074, "Cannot write szDisablePreview to \"Skarv.dat\"");
    if (!file.write_i32(nUserSaveFilterIndex))
        report(1084, "Cannot write nUserSaveFilterIndex to \"Skarv.dat\"");
    else
        app_log.log_event("Default output file format saved: \"%s\"", format_extensions(nUserSaveFilterIndex));
    if (!file.write_i32(QUALITY_JPEG))
        report(1097, "Cannot write QUALITY_JPEG to \"Skarv.dat\"");
}
