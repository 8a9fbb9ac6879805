// The program's one log, made before every other static object (resources,
// preview holders) so that they can log while they are made and destroyed.
// It starts unnamed: each program opens it where it wants it, the desktop
// program before those objects are made, the command line once its
// arguments are read. A test that needs its own clock or place defines
// app_log itself, and the linker then leaves this definition out.

#include "log/LogXML.h"

LogXML app_log __attribute__((init_priority(199))){LogXML::Deferred{}};
