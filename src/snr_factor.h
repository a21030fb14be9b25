// SPDX-License-Identifier: MIT
// --snr DB: the factor F that turns a channel's standard deviation into the
// noise's, for a signal-to-noise ratio of DB decibels: F is the double
// nearest to the real 10^(-DB/20), ties to even, for DB the double its text
// reads as. The platform's pow is not used: C libraries differ in its last
// bit, and F must be the same double on every target. How it is made is at
// the head of snr_factor.cpp.
#ifndef BRELLUM_SNR_FACTOR_H
#define BRELLUM_SNR_FACTOR_H

// The double nearest to 10^(-db/20) for a finite db: +infinity where that
// lies beyond the largest double by half a unit in its last place or more
// (db below about -6165.1), 0.0 where it lies at or below half the smallest
// denormal (db above about 6472.1).
double snr_factor(double db);

#endif
