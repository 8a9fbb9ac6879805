#pragma once
// Interpolated blocks (DXT5 alpha and BC4; BC5 as two of them) against
// libsquish and stb_dxt on channels of the same photographs.

#include <vector>

#include "dxt_bench_peers.h"

void run_channel_benchmark(const std::vector<bench_peers::Image>& corpus, int runs);
