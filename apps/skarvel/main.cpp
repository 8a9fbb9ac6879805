// skarvel: the desktop program. One pass of Open dialog, Save As dialog and
// conversion, on the GTK desktop.

#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <vector>

#include "log/LogXML.h"
#include "platform/gtk/gtk_platform.h"
#include "shell/driver.h"

namespace {

// Opens the log before img_res and everything else is made (app_log itself
// is made first, and closed after them all).
struct LogOpener {
    LogOpener() { app_log.open("Skarv.xml", "Skarvel (Skarv)"); }
};
LogOpener log_opener __attribute__((init_priority(200)));

} // namespace

int main(int argc, char** argv)
{
    // GTK takes its own options (--display ...) off the argument list first.
    const bool display_open = gtk_init_check(&argc, &argv) == TRUE;
    if (!display_open) {
        std::fprintf(stderr, "%s\n", gtk_backend::no_display_message("skarvel").c_str());
    }
    // The backend serves the static objects' destructors after main returns
    // too (the preview picture is released then), so it is never destroyed.
    auto* desktop = new gtk_backend::GtkPlatform(std::vector<std::string>(argv, argv + argc), display_open);
    platform::set_current(desktop);
    const std::string tail = command_line_tail(desktop->command_line());
    return WinMain(tail.c_str());
}
