#pragma once
// skarvel-cli info FILE... [--json]: what a texture artist asks first about
// each file (size, format, mip levels, layout, alpha, colours, file size),
// as text for people or as JSON for scripts. Files are read the way the
// conversion reads them: DDS by our own reader, the rest in the isolated
// decoding helper.

#include <cstdio>

// The command line asks for `info`.
bool is_info_command(int argc, char** argv);

// Runs `info` on argv[2...]; 0 when every file was read, 1 when some could
// not be, 2 for a command-line mistake.
int run_info_command(int argc, char** argv, FILE* out, FILE* err);
