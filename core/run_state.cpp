#include "core/run_state.h"

#include <cstring>

platform::OpenFileName ofn_dlg;
platform::OpenFileName sfn_dlg;
char szOpenResult[kOpenResultCapacity];
char szOpenFileTitle[kFileTitleCapacity];
char szSaveResult[kSaveResultCapacity];

platform::Window* hMainWnd = nullptr;
bool bSaveAccepted = false;

std::vector<std::string> szFileList;
int32_t nFilesToConvert = 0;
int32_t nInputBufferLoad = 0;
bool bManyFiles = false;
int32_t nFilesConverted = 0;
bool bAllConverted = true;
bool bJpegInput = false;
bool bPngInput = false;
char* pOpenResult = nullptr;
uint32_t nOpenResultCapacity = 0;

void reset_run_state()
{
    ofn_dlg = {};
    sfn_dlg = {};
    std::memset(szOpenResult, 0, sizeof szOpenResult);
    std::memset(szOpenFileTitle, 0, sizeof szOpenFileTitle);
    std::memset(szSaveResult, 0, sizeof szSaveResult);
    hMainWnd = nullptr;
    bSaveAccepted = false;
    szFileList.clear();
    nFilesToConvert = 0;
    nInputBufferLoad = 0;
    bManyFiles = false;
    nFilesConverted = 0;
    bAllConverted = true;
    bJpegInput = false;
    bPngInput = false;
    pOpenResult = nullptr;
    nOpenResultCapacity = 0;
}
