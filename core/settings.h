#pragma once
// The settings file Skarv.dat: the last input folder, the last input and
// output formats, whether the preview was switched off, and the JPEG quality.

#include <cstdint>
#include <string>

#include "core/paths.h"

constexpr int DEFAULT_QUALITY_JPEG = 99;

// Settings values, one instance each for the run.
extern uint32_t dwOpenPathLength;
extern std::string szOpenPath;
extern int32_t nUserOpenFilterIndex;
extern bool bDisablePreview;
extern int32_t nUserSaveFilterIndex;
extern int32_t QUALITY_JPEG;

// Full path of Skarv.dat (set by the driver at start-up).
extern std::string szDataFile;

// The separator style of the stored folder and of the default file: the
// native "/" by default, or the Windows style with its "c:\" default.
extern PathStyle settings_path_style;

// The longest stored input folder accepted (the platform's path limit).
constexpr uint32_t kMaxStoredPathLength = 4095;

void write_default_settings();
void read_settings();
void save_selected_input();
void save_selected_output();
void save_default_output();
void save_defaults();

// The in-memory start values, as before the first read (tests and the
// command-line front end start each run from them).
void reset_settings_values();
