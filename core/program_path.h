#pragma once
// The running program's own file, as the kernel names it (/proc/self/exe):
// where the programs find their helper and their resources.

#include <string>

// "" when the kernel does not say.
std::string running_program_path();
