#include "apps/skarvel/launch_options.h"

#include <string_view>

#include "core/log_location.h"

LaunchOptions take_launch_options(int argc, char** argv)
{
    LaunchOptions options;
    for (int i = 0; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (i > 0 && word == "--help")
            options.action = LaunchOptions::Action::ShowHelp;
        else if (i > 0 && word == "--version")
            options.action = LaunchOptions::Action::ShowVersion;
        else if (i > 0 && word == kFromMenuOption)
            options.from_menu = true;
        else
            options.words.emplace_back(word);
    }
    return options;
}

std::string launch_help_text()
{
    return "Usage: skarvel [--from-menu] [N]\n"
           "Convert pictures between BMP, DDS, JPEG, PNG, PSD and TGA, in batches, on the desktop.\n"
           "\n"
           "An Open dialog shows each picture with a preview and its facts (size, colours,\n"
           "format); choose one or many files, then the destination folder and the output\n"
           "format in the Save As dialog. Every chosen file is converted; a sound, and for\n"
           "more than 50 files a message, says how it went. DDS textures are DXT3 with a\n"
           "full mip-map chain when both sides are powers of two of at least 16, else\n"
           "uncompressed 32-bit. For scripts and terminals use skarvel-cli.\n"
           "\n"
           "Options:\n"
           "  N              JPEG quality, 1 to 100: higher keeps more detail and makes\n"
           "                 bigger files. It is remembered for later runs; without N\n"
           "                 the remembered one is used (100 at first).\n"
           "  --from-menu    write the log to the user's state folder and keep the\n"
           "                 logs of the last " +
           std::to_string(kKeptMenuLogs) +
           " runs there; the desktop menu entry\n"
           "                 starts skarvel this way\n"
           "  --help         display this help and exit\n"
           "  --version      output version information and exit\n"
           "\n"
           "Files:\n"
           "  Skarv.dat      the remembered input folder, formats, preview choice and\n"
           "                 JPEG quality: beside the program when its folder is\n"
           "                 writable, else $XDG_CONFIG_HOME/skarvel/Skarv.dat\n"
           "                 (~/.config/skarvel/ by default), made on first use.\n"
           "  Skarv.xml      the log of the run, every step, warning and failure: in\n"
           "                 the current folder; with --from-menu\n"
           "                 $XDG_STATE_HOME/skarvel/Skarv.xml (~/.local/state/skarvel/\n"
           "                 by default), the older runs as Skarv.1.xml, Skarv.2.xml ...\n"
           "\n"
           "Exit status: 0 after the run, 1 when no window could be made (no display).\n";
}

std::string launch_version_text()
{
    return std::string("skarvel ") + SKARVEL_VERSION + "\n";
}
