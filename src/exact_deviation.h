// SPDX-License-Identifier: MIT
// --snr's measure of a channel: the population standard deviation of its
// values about their exact mean, rounded once to the nearest double, the
// same on every processor. Rounding sums in point order is not good enough:
// an offset with a small variation (gravity on an accelerometer) loses the
// variation to the mean's last bits, and the deviation comes out several
// times too large. How the exact value is had is at the head of
// exact_deviation.cpp.
#ifndef BRELLUM_EXACT_DEVIATION_H
#define BRELLUM_EXACT_DEVIATION_H

#include <cstdint>

enum exact_deviation_outcome {
    deviation_exact,       // *deviation is set: the nearest double, 0.0 where it rounds to 0
    deviation_no_variation,  // every value is the same (-0.0 is 0.0; a single value too): no deviation
    deviation_not_finite,  // a value is infinite or not a number
};

// The double nearest to sqrt(sum of (v - m)^2 / count), m the exact mean of
// values[0 .. count - 1] (count >= 1), ties to even, into *deviation.
exact_deviation_outcome exact_standard_deviation(const double* values, std::int32_t count, double* deviation);

#endif
