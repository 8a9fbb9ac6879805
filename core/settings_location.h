#pragma once
// Where Skarv.dat lives. Beside the program when the user may write there (a
// build tree, a portable copy); otherwise, as for an installed program, in
// the user's configuration folder, made on first use. Both programs ask here.

#include <string>
#include <system_error>

#include "core/user_dirs.h"

enum class SettingsPlace { BesideProgram, UserConfig };

struct SettingsLocation {
    std::string path; // full path of Skarv.dat
    SettingsPlace place = SettingsPlace::BesideProgram;
    std::string folder;           // the user folder that was to be made
    std::error_code folder_error; // why it could not be made
};

// `beside_program` is Skarv.dat's full path beside the program; the
// program's own folder is writable or not as the caller found it.
SettingsLocation choose_settings_file(const std::string& beside_program, bool program_folder_writable,
                                      const UserEnvironment& environment);

// Whether Skarv.dat may stay beside the program at `beside_program`: its
// folder is writable, and is not the folder programs are installed to, which
// belongs to the package manager even for root.
bool may_keep_settings_beside(const std::string& beside_program);

// choose_settings_file for this process, with the user folder made.
SettingsLocation locate_settings_file(const std::string& beside_program);
