// SPDX-License-Identifier: MIT
// Times a channel's noise (the raw noise with its sums, then the scaling)
// of the classic noise and of seeded noise, the seeded in one piece and in
// two on two threads, on 5,000,000 points or the count given, in paired
// rounds in one process (the order turned round each round), checking
// that one piece and two give the same bits. Prints each one's median
// milliseconds and the medians of the ratios.
//
// usage: brellum_seeded_noise [ROUNDS [POINTS]]

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "noise_steps.h"

namespace {

// One channel's noise as make_channel_noise makes it, in the pieces given;
// milliseconds.
double time_channel(const noise_stream& stream, int pieces, std::vector<double>* values)
{
    const auto start = std::chrono::steady_clock::now();
    noise_statistics_data s{};
    const std::int32_t n = static_cast<std::int32_t>(values->size());
    draw_channel_raw_noise(shared_noise_tables().magnitude_of_draw, stream, values->data(), n, pieces, &s.raw_sum,
                           &s.raw_square_sum);
    scale_raw_noise(values->data(), n, 0.05, &s);
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(end - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 == 1 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 21;
    const long points = argc > 2 ? std::atol(argv[2]) : 5000000;
    if (rounds < 1 || points < 1 || points > 2147483647L) {
        std::fprintf(stderr, "usage: brellum_seeded_noise [ROUNDS [POINTS]]\n");
        return 2;
    }
    shared_noise_tables();
    const noise_stream classic = classic_stream(1u);
    const noise_stream seeded = seeded_stream(2026, 1, 0);
    std::vector<double> a(static_cast<std::size_t>(points));
    std::vector<double> b(static_cast<std::size_t>(points));
    std::vector<double> c(static_cast<std::size_t>(points));
    std::vector<double> classic_ms, one_ms, two_ms, one_over_classic, two_over_one;
    for (int r = 0; r < rounds; ++r) {
        double t[3];
        // Turned round each round: a, b, c, then c, b, a.
        const int order[2][3] = {{0, 1, 2}, {2, 1, 0}};
        for (const int which : order[r % 2]) {
            t[which] = which == 0 ? time_channel(classic, 1, &a)
                                  : time_channel(seeded, which, which == 1 ? &b : &c);
        }
        if (std::memcmp(b.data(), c.data(), b.size() * sizeof(double)) != 0) {
            std::fprintf(stderr, "one piece and two differ\n");
            return 1;
        }
        classic_ms.push_back(t[0]);
        one_ms.push_back(t[1]);
        two_ms.push_back(t[2]);
        one_over_classic.push_back(t[1] / t[0]);
        two_over_one.push_back(t[2] / t[1]);
    }
    std::printf("%ld points, %d rounds: classic %.1f ms, seeded one piece %.1f ms, two pieces %.1f ms\n", points,
                rounds, median(classic_ms), median(one_ms), median(two_ms));
    std::printf("medians of the ratios: seeded one piece / classic %.2f, two pieces / one %.2f\n",
                median(one_over_classic), median(two_over_one));
    return 0;
}
