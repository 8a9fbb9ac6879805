#include "apps/cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace {

std::string clock_text(double seconds)
{
    long whole = std::lround(std::max(0.0, seconds));
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

int terminal_width(FILE* stream)
{
    winsize size{};
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 20)
        return size.ws_col;
    return 80;
}

} // namespace

std::string progress_line(int done, int total, const std::string& current, double elapsed_seconds, int width)
{
    total = std::max(total, 1);
    done = std::clamp(done, 0, total);
    char numbers[96];
    const double rate = elapsed_seconds > 0 ? done / elapsed_seconds : 0.0;
    const std::string left = done > 0 && rate > 0 ? clock_text((total - done) / rate) : "--:--";
    std::snprintf(numbers, sizeof numbers, " %d/%d %.1f files/s %s left ", done, total, rate, left.c_str());

    const int bar_width = 20;
    const int filled = done * bar_width / total;
    std::string line = "[" + std::string(static_cast<size_t>(filled), '#') +
                       std::string(static_cast<size_t>(bar_width - filled), '.') + "]" + numbers;
    const int room = width - static_cast<int>(line.size());
    if (room > 3 && !current.empty()) {
        // The end of a long name says more than its start.
        line += static_cast<int>(current.size()) <= room ? current : "..." + current.substr(current.size() - room + 3);
    }
    if (static_cast<int>(line.size()) > width)
        line.resize(static_cast<size_t>(std::max(width, 0)));
    return line;
}

ProgressBar::ProgressBar(FILE* stream, bool enabled, int total)
    : stream_(stream), enabled_(enabled), total_(total), start_(std::chrono::steady_clock::now())
{
}

void ProgressBar::file_done(const std::string& name)
{
    ++done_;
    if (!enabled_)
        return;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const int width = terminal_width(stream_) - 1;
    std::fprintf(stream_, "\r%-*s", width, progress_line(done_, total_, name, elapsed, width).c_str());
    std::fflush(stream_);
}

void ProgressBar::finish()
{
    if (!enabled_ || done_ == 0)
        return;
    std::fprintf(stream_, "\r%*s\r", terminal_width(stream_) - 1, "");
    std::fflush(stream_);
}
