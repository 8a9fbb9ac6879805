#pragma once
// The program's entry and its one-shot driver: start-up entries, the
// settings file's place, a hidden window with its message loop, the single
// conversion pass on the first empty queue, and the shutdown with its sound
// and message box. Every platform service comes from platform::current(),
// which the program sets before calling WinMain.

#include <cstdint>
#include <string>

#include "platform/platform.h"

// The command-line tail: the arguments after the program's own name.
int WinMain(const char* lpCmdLine);

// Names of the common-dialog failure codes and the line each dialog's
// failure is logged with.
struct DialogErrorName {
    uint32_t code;
    const char* name;
    int open_line;
    int save_line;
};
constexpr int kDialogErrorCount = 16;
extern const DialogErrorName dlg_errors[kDialogErrorCount];

enum class FileDialog { Open, SaveAs };
// Logs why a dialog returned no choice: a cancel, a known failure code, or
// nothing for a code outside dlg_errors.
void report_dialog_failure(FileDialog dialog);

// The window procedure of the hidden window.
intptr_t main_window_proc(platform::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// The JPEG quality after the command-line tail: its leading number N (blanks
// and one sign allowed) sets N - 1, kept within 1 to 99; no number, 0 or a
// negative number keeps `current`.
int32_t quality_from_command_line(const char* tail, int32_t current);

// Where Skarv.dat lives: beside the program as its command line names it,
// made absolute against the directory the program was started in, so that
// later changes of the current directory cannot move it.
std::string data_file_from_command_line(const std::string& command_line, const std::string& start_directory);

// The tail that WinMain takes: the command line without the program's own
// name (quoted or not) and the blanks after it.
std::string command_line_tail(const std::string& command_line);

// Driver state back to that of a fresh process (tests, front ends).
void reset_driver_state();

// Every subsystem's run-wide state back to that of a fresh process: the
// driver's, the settings values and data file, both dialogs and the DDS
// export. For front ends and tests that run several passes in one process.
void reset_for_new_pass();
