#pragma once
// Where the desktop program writes Skarv.xml. Started from a terminal, in the
// current folder, where the user looks for it. Started from the desktop menu,
// whose current folder is the home folder, in the user's state folder, with
// the logs of the last few runs kept beside the new one.

#include <string>
#include <system_error>

#include "core/user_dirs.h"

// The new log and the previous ones: Skarv.xml, Skarv.1.xml ... Skarv.4.xml.
constexpr int kKeptMenuLogs = 5;

struct RunLogLocation {
    std::string path;
    std::string folder;           // the state folder, when it is used
    std::error_code folder_error; // why it could not be made
};

RunLogLocation choose_run_log(bool from_menu, const UserEnvironment& environment);

// Makes room for a new log at `path` (".../Skarv.xml"): each older log moves
// one name down, and the oldest beyond `kept` in all is dropped.
void keep_recent_logs(const std::string& path, int kept);
