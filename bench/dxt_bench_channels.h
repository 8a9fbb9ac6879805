#pragma once
// Interpolated blocks (DXT5 alpha and BC4; BC5 as two of them) against
// libsquish and stb_dxt on channels of the same photographs.

#include <string>
#include <vector>

#include "dxt_bench_peers.h"

// With `only` set, just the encoders named in it (see bench_peers::named_in).
void run_channel_benchmark(const std::vector<bench_peers::Image>& corpus, int runs, const std::string& only);
