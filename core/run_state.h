#pragma once
// Run-wide state of the driver and the batch conversion, one instance each,
// living for the whole process. Tests reset it with reset_run_state().

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

// Capacity of the Open dialog's result buffer, in characters.
constexpr uint32_t kOpenResultCapacity = 40000;
// Capacity of the Save As dialog's result buffer and of the file-title buffer.
constexpr uint32_t kSaveResultCapacity = 40000;
constexpr uint32_t kFileTitleCapacity = 40000;

// The two dialog records and their buffers. The Open result buffer holds
// the dialog's result until build_file_list has copied it, and from then on
// the full path of the input being converted; the Save As buffer holds the
// output path being written.
extern platform::OpenFileName ofn_dlg;
extern platform::OpenFileName sfn_dlg;
extern char szOpenResult[kOpenResultCapacity];
extern char szOpenFileTitle[kFileTitleCapacity];
extern char szSaveResult[kSaveResultCapacity];

// Driver.
extern platform::Window* hMainWnd;
extern bool bSaveAccepted;

// Batch conversion.
extern std::vector<std::string> szFileList; // slot 0: folder or full path; then the names
extern int32_t nFilesToConvert;
extern int32_t nInputBufferLoad;
extern bool bManyFiles;
extern int32_t nFilesConverted;
extern bool bAllConverted;
extern bool bJpegInput;
extern bool bPngInput;
// Start and capacity of the Open dialog's result buffer, kept by
// build_file_list before it moves ofn_dlg.lpstrFile on: the conversion writes
// each input path there.
extern char* pOpenResult;
extern uint32_t nOpenResultCapacity;

void reset_run_state();
