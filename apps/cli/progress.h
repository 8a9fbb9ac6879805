#pragma once
// The progress bar on stderr: done/total, the file last finished, the rate
// and the time left. Shown only when stderr is a terminal.

#include <chrono>
#include <cstdio>
#include <string>

// One line of at most `width` columns. `elapsed_seconds` since the start.
std::string progress_line(int done, int total, const std::string& current, double elapsed_seconds, int width);

class ProgressBar {
public:
    ProgressBar(FILE* stream, bool enabled, int total);
    void file_done(const std::string& name);
    // Clears the bar so the lines after it start on a clean line.
    void finish();

private:
    FILE* stream_;
    bool enabled_;
    int total_;
    int done_ = 0;
    std::chrono::steady_clock::time_point start_;
};
