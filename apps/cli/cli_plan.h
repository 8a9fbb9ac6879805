#pragma once
// How the files of one command become passes of the desktop program's
// conversion. A pass takes what one Open dialog can return: one file, or
// one folder with names in it, all of one input format. The pass then looks
// each file of a multiple selection up under the canonical extension of its
// format (b.jpeg is looked for as b.jpg), so a file whose name does not end
// in that extension gets a pass of its own, where it loads under its own
// name. Consecutive files of one folder and format share a pass, as long as
// the Open dialog's result buffer holds them; the passes keep the order in
// which the files were given.

#include <cstddef>
#include <string>
#include <vector>

struct CliPass {
    int input_index = 0;
    std::vector<std::string> paths; // absolute, in the order given
};

// `files` absolute; `format_of` gives each file's input filter index.
// `capacity`: characters of the Open dialog's result buffer.
std::vector<CliPass> plan_passes(const std::vector<std::string>& files, const std::vector<int>& formats,
                                 size_t capacity);

// Characters the Open dialog's result takes for these paths, terminators
// and the closing empty text included.
size_t open_result_size(const std::vector<std::string>& paths);
