#pragma once
// The desktop program's own options, taken off the command line before GTK
// and the driver see it: the driver's command-line tail stays the JPEG
// quality number alone.

#include <string>
#include <vector>

struct LaunchOptions {
    enum class Action { Run, ShowHelp, ShowVersion };
    Action action = Action::Run;
    // Started from the desktop menu entry: the log goes to the user's state
    // folder instead of the current one.
    bool from_menu = false;
    // The arguments left for GTK and the driver, program name first.
    std::vector<std::string> words;
};

// The option the menu entry's Exec line passes.
constexpr const char* kFromMenuOption = "--from-menu";

LaunchOptions take_launch_options(int argc, char** argv);

// What --help and --version print; the manual page is made from them.
std::string launch_help_text();
std::string launch_version_text();
