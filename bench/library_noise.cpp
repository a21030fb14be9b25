// SPDX-License-Identifier: MIT
// libbrellum's noise against the tools' own noise stage, in paired rounds in
// one process: for each count of points, a round times the tools' stage
// (table build, draws, scaling, on the shared data) and brellum_noise on an
// array of its own, in turn, and checks the two give the same bits. Then two
// realisations of max_points points made by two threads at once, against one
// after the other. Medians of the rounds; the library's first call, which
// builds its tables once, is timed apart.
//
// usage: brellum_library_noise [rounds]

#include <brellum/brellum.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "magnitude_table.h"
#include "noise.h"
#include "shared_data.h"
#include "uniform_source.h"

namespace {

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point start)
{
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double tools_noise_stage(std::int32_t points)
{
    uniform_source = 1;
    time_history.point_count = points;
    requested_sigma = 0.05;
    const auto start = clock_type::now();
    build_magnitude_table();
    draw_raw_noise();
    scale_noise();
    return ms_since(start);
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 21;
    std::vector<double> noise(max_points);
    auto start = clock_type::now();
    brellum_noise(1, 0.05, 0, noise.data());
    std::printf("library's first call (its tables built once): %.2f ms\n", ms_since(start));
    for (const std::int32_t points : {1559, max_points}) {
        std::vector<double> tools;
        std::vector<double> library;
        for (int r = 0; r < rounds; ++r) {
            tools.push_back(tools_noise_stage(points));
            start = clock_type::now();
            brellum_noise(points, 0.05, 0, noise.data());
            library.push_back(ms_since(start));
            if (std::memcmp(noise.data(), noise_buffer, sizeof(double) * static_cast<std::size_t>(points)) != 0) {
                std::printf("the library's noise differs from the tools'\n");
                return 1;
            }
        }
        std::printf("%d points: tools' noise stage %.3f ms, library's noise %.3f ms (medians of %d rounds)\n",
                    static_cast<int>(points), median(tools), median(library), rounds);
    }
    std::vector<double> second(max_points);
    std::vector<double> together;
    std::vector<double> in_turn;
    for (int r = 0; r < rounds; ++r) {
        start = clock_type::now();
        std::thread other([&second] { brellum_noise(max_points, 0.05, 2, second.data()); });
        brellum_noise(max_points, 0.05, 1, noise.data());
        other.join();
        together.push_back(ms_since(start));
        start = clock_type::now();
        brellum_noise(max_points, 0.05, 1, noise.data());
        brellum_noise(max_points, 0.05, 2, second.data());
        in_turn.push_back(ms_since(start));
    }
    std::printf("two realisations of %d points: two threads at once %.2f ms, one after the other %.2f ms "
                "(medians of %d rounds)\n", static_cast<int>(max_points), median(together), median(in_turn), rounds);
    return 0;
}
