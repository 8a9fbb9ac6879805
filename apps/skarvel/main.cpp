// skarvel: the desktop program. One pass of Open dialog, Save As dialog and
// conversion, on the GTK desktop.

#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <vector>

#include "apps/skarvel/launch_options.h"
#include "core/log_location.h"
#include "core/program_path.h"
#include "log/LogXML.h"
#include "platform/gtk/gtk_platform.h"
#include "shell/driver.h"

namespace {

void open_run_log(bool from_menu)
{
    const RunLogLocation location = choose_run_log(from_menu, UserEnvironment::from_process());
    if (from_menu && location.folder_error)
        std::fprintf(stderr, "skarvel: cannot make the log folder %s: %s\n", location.folder.c_str(),
                     location.folder_error.message().c_str());
    if (from_menu && !location.folder_error)
        keep_recent_logs(location.path, kKeptMenuLogs);
    app_log.open(location.path.c_str(), "Skarvel (Skarv)");
}

// Started by name from the PATH, argv[0] has no folder; the settings file
// goes beside the program itself, wherever it was found.
std::string running_program(const std::string& argv0)
{
    const std::string self = running_program_path();
    return self.empty() ? argv0 : self;
}

} // namespace

int main(int argc, char** argv)
{
    LaunchOptions launch = take_launch_options(argc, argv);
    if (launch.action == LaunchOptions::Action::ShowHelp) {
        std::fputs(launch_help_text().c_str(), stdout);
        return 0;
    }
    if (launch.action == LaunchOptions::Action::ShowVersion) {
        std::fputs(launch_version_text().c_str(), stdout);
        return 0;
    }
    open_run_log(launch.from_menu);

    std::vector<char*> gtk_argv;
    for (std::string& word : launch.words)
        gtk_argv.push_back(word.data());
    gtk_argv.push_back(nullptr);
    int gtk_argc = static_cast<int>(launch.words.size());
    char** gtk_args = gtk_argv.data();
    // GTK takes its own options (--display ...) off the argument list first.
    const bool display_open = gtk_init_check(&gtk_argc, &gtk_args) == TRUE;
    if (!display_open) {
        std::fprintf(stderr, "%s\n", gtk_backend::no_display_message("skarvel").c_str());
    }
    std::vector<std::string> words(gtk_args, gtk_args + gtk_argc);
    words.front() = running_program(words.front());
    // The backend serves the static objects' destructors after main returns
    // too (the preview picture is released then), so it is never destroyed.
    auto* desktop = new gtk_backend::GtkPlatform(words, display_open);
    platform::set_current(desktop);
    const std::string tail = command_line_tail(desktop->command_line());
    return WinMain(tail.c_str());
}
