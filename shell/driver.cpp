/*
 * Runs one session of the converter. It logs start-up facts, finds or creates the settings file
 * and creates the main window, then pumps queued messages until the queue first runs empty. At
 * that point a single conversion pass runs (Open dialog, Save As dialog, then single or batch
 * conversion) and the loop ends. Shut-down unregisters the window class and gives sound and
 * message-box feedback from the run's result flags. Much state lives in globals shared with other
 * units (hMainWnd, szDataFile, dialog structures, counters), and reset_for_new_pass clears them so
 * another pass can start fresh.
 */
#include "shell/driver.h"

#include <climits>
#include <cstdlib>
#include <exception>
#include <unistd.h>

#include "dds_export/export_dds.h"
#include "log/LogXML.h"
#include "convert/batch.h"
#include "convert/convert_file.h"
#include "core/paths.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "core/settings_location.h"
#include "lib/image/versions.h"
#include "ui/open_dialog.h"
#include "ui/save_dialog.h"

// Maps each common-dialog error code to its name and to the numbers logged when the Open or Save
// As dialog fails. report_dialog_failure scans it in order, and a code missing from it logs
// nothing.
const DialogErrorName dlg_errors[kDialogErrorCount] = {
    {platform::CDERR_STRUCTSIZE, "CDERR_STRUCTSIZE", 940, 794},
    {platform::CDERR_INITIALIZATION, "CDERR_INITIALIZATION", 945, 800},
    {platform::CDERR_NOTEMPLATE, "CDERR_NOTEMPLATE", 950, 806},
    {platform::CDERR_NOHINSTANCE, "CDERR_NOHINSTANCE", 955, 812},
    {platform::CDERR_LOADSTRFAILURE, "CDERR_LOADSTRFAILURE", 960, 818},
    {platform::CDERR_FINDRESFAILURE, "CDERR_FINDRESFAILURE", 965, 824},
    {platform::CDERR_LOADRESFAILURE, "CDERR_LOADRESFAILURE", 970, 830},
    {platform::CDERR_LOCKRESFAILURE, "CDERR_LOCKRESFAILURE", 975, 836},
    {platform::CDERR_MEMALLOCFAILURE, "CDERR_MEMALLOCFAILURE", 980, 842},
    {platform::CDERR_MEMLOCKFAILURE, "CDERR_MEMLOCKFAILURE", 985, 848},
    {platform::CDERR_NOHOOK, "CDERR_NOHOOK", 990, 854},
    {platform::CDERR_REGISTERMSGFAIL, "CDERR_REGISTERMSGFAIL", 995, 860},
    {platform::FNERR_SUBCLASSFAILURE, "FNERR_SUBCLASSFAILURE", 1000, 866},
    {platform::FNERR_INVALIDFILENAME, "FNERR_INVALIDFILENAME", 1005, 872},
    {platform::FNERR_BUFFERTOOSMALL, "FNERR_BUFFERTOOSMALL", 1010, 878},
    {platform::CDERR_DIALOGFAILURE, "CDERR_DIALOGFAILURE", 1015, 884},
};

namespace {

constexpr const char* kSourceFile = "Skarv";
constexpr const char* kClassName = "Skarvel";
constexpr const char* kWindowTitle = "Skarvel";
// Same value as res::IDI_SKARVEL, the program's icon resource.
constexpr int kIconId = 102;
constexpr int kWindowSide = 256;
constexpr const char* kFeedbackTitle = "[Skarvel 1.20] Feedback";
constexpr uint32_t kFeedbackFlags = platform::MB_OK | platform::MB_ICONINFORMATION;
constexpr const char* kSuccessSound = "SystemExclamation";
constexpr const char* kFailureSound = "SystemHand";
// Bounds for the JPEG quality taken from the command line.
constexpr int32_t kLowestQuality = 1;
constexpr int32_t kHighestQuality = 99;

platform::Platform& desk()
{
    return platform::current();
}

std::string current_directory()
{
    // getcwd with a null buffer and size 0 allocates a buffer of its own, which is freed after
    // copying. Failure gives an empty string.
    char* cwd = getcwd(nullptr, 0);
    if (cwd == nullptr)
        return std::string();
    std::string text(cwd);
    std::free(cwd);
    return text;
}

void log_start_up_entries()
{
    app_log.log_kind_event(kHighlightedEvent, "Skarvel 1.20 - batch image converter (BMP, DDS, JPEG, PNG, PSD, TGA)");
    app_log.log_event("Compiled on %s %s", __DATE__, __TIME__);
    app_log.log_kind_event(kWarningEvent, "Input buffer capacity: %d characters", kOpenResultCapacity);
}

void log_settings_location(const SettingsLocation& location)
{
    if (location.folder_error) {
        app_log.log_kind_event(kCriticalEvent, "Cannot make the settings folder \"%s\": %s", location.folder.c_str(),
                               location.folder_error.message().c_str());
    }
    app_log.log_event("Settings file: \"%s\"", location.path.c_str());
}

void locate_data_file()
{
    const SettingsLocation location =
        locate_settings_file(data_file_from_command_line(desk().command_line(), current_directory()));
    szDataFile = location.path;
    log_settings_location(location);
    // A default settings file is written when none exists, so the existence check in run_pass then
    // finds it and reads it.
    if (!desk().path_file_exists(szDataFile.c_str()))
        write_default_settings();
}

bool create_main_window()
{
    // A registration failure is only logged. Window creation is still attempted and decides
    // whether start-up goes on.
    if (!desk().register_class(kClassName, main_window_proc, kIconId)) {
        app_log.log_source_event(kCriticalEvent, kSourceFile, 148, "RegisterClass() failure. Code ID: 0x%.4x",
                                 desk().last_error());
    }
    hMainWnd = desk().create_window(kClassName, kWindowTitle, kWindowSide, kWindowSide);
    if (hMainWnd != nullptr)
        return true;
    app_log.log_source_event(kCriticalEvent, kSourceFile, 169, "CreateWindow() failure. Code ID: 0x%.4x",
                             desk().last_error());
    // On creation failure the class is unregistered here, because shut_down is never reached.
    desk().unregister_class(kClassName);
    return false;
}

void start_image_library()
{
    app_log.log_event("Image codecs initialized (%s)", image::codec_library_versions().c_str());
}

void choose_output_and_convert()
{
    build_file_list();
    // The read position now rests on the result's closing empty text: the
    // Save As dialog starts in a folder of its own choice.
    init_save_dialog(sfn_dlg, ofn_dlg.lpstrFile);
    if (!desk().get_save_file_name(sfn_dlg)) {
        report_dialog_failure(FileDialog::SaveAs);
        // A cancelled or failed Save As still saves the default output settings, and bSaveAccepted
        // stays false, so give_feedback stays silent.
        save_default_output();
        return;
    }
    bSaveAccepted = true;
    save_selected_output();
    // Zero or one file goes through convert_single; only more than one uses the batch path.
    if (nFilesToConvert <= 1)
        convert_single();
    else
        convert_batch();
}

void run_pass(const char* lpCmdLine)
{
    start_image_library();
    clear_dds_profile();
    // The filter indices are reset before read_settings, so stored values override them when a
    // settings file exists.
    nUserOpenFilterIndex = 1;
    nUserSaveFilterIndex = 4;
    if (desk().path_file_exists(szDataFile.c_str()))
        read_settings();
    if (lpCmdLine != nullptr)
        QUALITY_JPEG = quality_from_command_line(lpCmdLine, QUALITY_JPEG);

    init_open_dialog(ofn_dlg);
    if (desk().get_open_file_name(ofn_dlg)) {
        save_selected_input();
        choose_output_and_convert();
    } else {
        report_dialog_failure(FileDialog::Open);
        save_defaults();
    }
}

// Nothing may leave the pass: whatever stops it, the run still shuts down.
void run_pass_guarded(const char* lpCmdLine)
{
    try {
        run_pass(lpCmdLine);
    } catch (const std::exception& error) {
        app_log.log_kind_event(kHighlightedCriticalEvent, "The conversion pass stopped: %s", error.what());
    } catch (...) {
        app_log.log_kind_event(kHighlightedCriticalEvent, "The conversion pass stopped");
    }
}

// Runs the pass on the first empty queue; returns the wParam of the last
// message taken.
uintptr_t run_message_loop(const char* lpCmdLine)
{
    uintptr_t last_wparam = 0;
    bool running = true;
    while (running) {
        platform::Message message;
        // peek_message does not wait. The first time the queue is empty the pass runs once and the
        // loop ends, so messages posted during the pass, a quit included, are never taken here.
        if (desk().peek_message(message)) {
            last_wparam = message.wParam;
            if (message.message == platform::WM_QUIT)
                break;
            desk().dispatch_message(message);
        } else {
            run_pass_guarded(lpCmdLine);
            running = false;
        }
    }
    // 0 when no message was taken before the pass, otherwise the wParam of the last one, WM_QUIT
    // included.
    return last_wparam;
}

void play_feedback_sound(const char* alias, int line)
{
    if (!desk().play_sound(alias)) {
        app_log.log_source_event(kCriticalEvent, kSourceFile, line,
                                 "Unable to play the sound associated to this system event: \"%s\"", alias);
    }
}

void show_feedback_box(const std::string& text)
{
    desk().message_box(hMainWnd, text.c_str(), kFeedbackTitle, kFeedbackFlags);
}

void give_feedback()
{
    // Nothing is played or shown unless the Save As dialog was accepted.
    if (!bSaveAccepted)
        return;
    if (bAllConverted) {
        play_feedback_sound(kSuccessSound, 1138);
        if (bManyFiles)
            show_feedback_box("Requested conversions accomplished (" + std::to_string(nFilesConverted) + ")");
        return;
    }
    play_feedback_sound(kFailureSound, 1164);
    if (!bManyFiles)
        return;
    if (nFilesConverted != 0)
        show_feedback_box(std::to_string(nFilesConverted) + "/" + std::to_string(nFilesToConvert) +
                          " files successfully converted");
    else
        show_feedback_box("Requested conversions failed");
}

void shut_down()
{
    release_path_buffer();
    desk().unregister_class(kClassName);
    // Feedback comes after the class is unregistered and uses hMainWnd as the box's owner.
    give_feedback();
    app_log.log_event("Shutdown complete");
}

} // namespace

int32_t quality_from_command_line(const char* tail, int32_t current)
{
    if (tail == nullptr)
        return current;
    const char* p = tail;
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    // A minus sign makes any number ignored: "-5" keeps the current quality.
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Saturates instead of overflowing: any number above 100 gives 99.
    int64_t n = 0;
    while (*p >= '0' && *p <= '9') {
        // n is capped at INT32_MAX at each digit, so n * 10 + 9 always fits in int64_t, however
        // many digits follow.
        n = std::min<int64_t>(n * 10 + (*p - '0'), INT32_MAX);
        ++p;
    }
    if (negative || n <= 0)
        return current;
    // The number given is one above the quality. Example: "76" gives 75, "1" gives 0 and so clamps
    // to 1, "0" or no digits keeps current, and "150" gives 149 and so 99.
    const int64_t quality = n - 1;
    if (quality < kLowestQuality)
        return kLowestQuality;
    return static_cast<int32_t>(std::min<int64_t>(quality, kHighestQuality));
}

std::string data_file_from_command_line(const std::string& command_line, const std::string& start_directory)
{
    // The folder test of get_folder may change the current directory; the
    // start directory stays the program's until the pass begins.
    std::string folder = get_folder(command_line.c_str());
    if (!start_directory.empty() && chdir(start_directory.c_str()) != 0) {
        // The start directory vanished; the absolute path below still holds.
    }
    // A leading quote from a quoted folder is dropped before the file name is appended.
    if (!folder.empty() && folder.front() == '"')
        folder.erase(0, 1);
    std::string path = folder + "Skarv.dat";
    // path is never empty here, because "Skarv.dat" was appended. Example: folder "" with start
    // "/home/u" gives "/home/u/Skarv.dat", and no slash is doubled when start already ends in one.
    if (path.front() != '/' && !start_directory.empty())
        path = start_directory + (start_directory.back() == '/' ? "" : "/") + path;
    return path;
}

std::string command_line_tail(const std::string& command_line)
{
    size_t p = 0;
    // A quoted program name ends at the next quote, so spaces inside it are kept. An unmatched
    // quote consumes the whole line and leaves an empty tail.
    if (!command_line.empty() && command_line.front() == '"') {
        const size_t close = command_line.find('"', 1);
        p = close == std::string::npos ? command_line.size() : close + 1;
    } else {
        while (p < command_line.size() && command_line[p] != ' ' && command_line[p] != '\t')
            ++p;
    }
    while (p < command_line.size() && (command_line[p] == ' ' || command_line[p] == '\t'))
        ++p;
    // Example: "\"/opt/my app/skarvel\"  76" and "skarvel 76" both give "76".
    return command_line.substr(p);
}

void report_dialog_failure(FileDialog dialog)
{
    const uint32_t code = desk().comm_dlg_extended_error();
    const char* title = dialog == FileDialog::Open ? "Open" : "Save As";
    // An extended error of 0 means the user closed the dialog, which is logged as a warning rather
    // than a failure.
    if (code == 0) {
        app_log.log_kind_event(kWarningEvent, "The user cancelled the \"%s\" dialog", title);
        return;
    }
    for (const DialogErrorName& entry : dlg_errors) {
        if (entry.code != code)
            continue;
        const int line = dialog == FileDialog::Open ? entry.open_line : entry.save_line;
        app_log.log_source_event(kCriticalEvent, kSourceFile, line, "The \"%s\" dialog failed to pop up. Code ID: %s",
                                 title, entry.name);
        return;
    }
}

intptr_t main_window_proc(platform::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    switch (message) {
    case platform::WM_DESTROY:
    // Closing posts the quit message without passing WM_CLOSE to the default procedure, so the
    // window itself is not destroyed here.
    case platform::WM_CLOSE: desk().post_quit_message(0); return 0;
    case platform::WM_PAINT: {
        // An empty begin/end paint pair; nothing is drawn in between.
        platform::DeviceContext* dc = desk().begin_paint(window);
        desk().end_paint(window, dc);
        return 0;
    }
    default: return desk().def_window_proc(window, message, wParam, lParam);
    }
}

void reset_driver_state()
{
    reset_run_state();
    // Clears any batch executor installed earlier, so the next pass uses whatever is set anew.
    set_batch_executor(nullptr);
}

void reset_for_new_pass()
{
    // Run state is cleared before settings, the data file path, both dialogs' state and the DDS
    // export options, so a new pass starts as if the program had just started.
    reset_driver_state();
    reset_settings_values();
    szDataFile.clear();
    reset_open_dialog_state();
    reset_save_dialog_state();
    reset_dds_export();
}

int WinMain(const char* lpCmdLine)
{
    log_start_up_entries();
    locate_data_file();
    if (!create_main_window())
        return 1;
    const uintptr_t last_wparam = run_message_loop(lpCmdLine);
    shut_down();
    return static_cast<int>(last_wparam);
}
