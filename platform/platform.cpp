/*
 * Holds the process-wide backend pointer; current() aborts with a stderr message when set_current
 * was never called.
 */
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {
Platform* g_current = nullptr;
}

Platform& current()
{
    if (g_current == nullptr) {
        std::fputs("skarvel: no platform backend was set\n", stderr);
        std::abort();
    }
    return *g_current;
}

void set_current(Platform* backend)
{
    g_current = backend;
}

} // namespace platform
