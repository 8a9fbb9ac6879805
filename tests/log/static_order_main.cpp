// A program with the global log and one static object made after it, as
// the preview holder is: the log must be open before that object is made
// and still open when it is destroyed, and close last.

#include "log/LogXML.h"

#include <unistd.h>

LogXML app_log("Skarv.xml", "Skarvel (Skarv)");

namespace {

struct LaterStatic {
    LaterStatic() { app_log.log_event("Later static made: log %s", app_log.is_open() ? "open" : "closed"); }
    ~LaterStatic() { app_log.log_event("Later static destroyed: log %s", app_log.is_open() ? "open" : "closed"); }
};

LaterStatic later_static;

} // namespace

// With a folder argument, main moves there: the log must not follow.
int main(int argc, char** argv)
{
    app_log.log_event("main started");
    if (argc > 1 && ::chdir(argv[1]) != 0)
        return 2;
    app_log.log_event("main returns");
    return 0;
}
