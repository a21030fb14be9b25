// SPDX-License-Identifier: MIT
// Times the noise stage alone (table build, draws, scaling) on max_points
// points, or on the number of points given, the way a run does it once: one
// pass, fresh process. It also prints a digest of the final noise and the
// generator's end state, so that two builds can be compared bit for bit.
//
// usage: brellum_noise_stage [points]

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "magnitude_table.h"
#include "noise.h"
#include "platform.h"
#include "shared_data.h"
#include "uniform_source.h"

int main(int argc, char** argv)
{
    std::int32_t points = max_points;
    if (argc > 1) {
        const long asked = std::strtol(argv[1], nullptr, 10);
        if (asked < 0 || asked > max_points) {
            std::fprintf(stderr, "points must be 0 to %d\n", static_cast<int>(max_points));
            return 2;
        }
        points = static_cast<std::int32_t>(asked);
    }
    advise_huge_pages(noise_buffer, sizeof noise_buffer);
    time_history.point_count = points;
    requested_sigma = 0.05;
    const auto start = std::chrono::steady_clock::now();
    build_magnitude_table();
    const auto built = std::chrono::steady_clock::now();
    draw_raw_noise();
    const auto drawn = std::chrono::steady_clock::now();
    scale_noise();
    const auto scaled = std::chrono::steady_clock::now();
    const auto ms = [](auto from, auto to) {
        return std::chrono::duration<double, std::milli>(to - from).count();
    };
    std::printf("%d points: table %.2f ms, draws %.2f ms, scaling %.2f ms, noise stage %.2f ms\n",
                static_cast<int>(points), ms(start, built), ms(built, drawn), ms(drawn, scaled),
                ms(start, scaled));
    // FNV-1a over the bytes of every final value, then the end state.
    std::uint64_t digest = 14695981039346656037u;
    for (std::int32_t i = 0; i < points; ++i) {
        unsigned char bytes[sizeof(double)];
        std::memcpy(bytes, &noise_buffer[i], sizeof bytes);
        for (const unsigned char b : bytes) {
            digest = (digest ^ b) * 1099511628211u;
        }
    }
    std::printf("digest %016llx, generator state %08lx\n", static_cast<unsigned long long>(digest),
                static_cast<unsigned long>(uniform_source));
    return 0;
}
