// SPDX-License-Identifier: MIT
// A C++ program on the installed libbrellum, built through
// find_package(brellum): the noisy record as brellum-batch writes it, made
// by other calls than the C program's. It reads into its own arrays, makes
// the noise alone and adds it, checks that to be the library's noisy
// amplitudes bit for bit, and writes each value's text itself.
//
//     consumer_cpp INPUT OUTPUT sigma|relative VALUE REALISATION SKIP_LINES
#include <brellum/brellum.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: consumer_cpp INPUT OUTPUT sigma|relative VALUE REALISATION SKIP_LINES\n");
        return 64;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::int64_t capacity = brellum_read_capacity(bytes.size());
    std::vector<double> time(static_cast<std::size_t>(capacity));
    std::vector<double> amplitude(static_cast<std::size_t>(capacity));
    const brellum_read_options options{std::strtoull(argv[6], nullptr, 10), 0, 0};
    brellum_mistake mistake;
    std::int64_t n = 0;
    std::int32_t status = brellum_read(bytes.data(), bytes.size(), argv[1], &options, time.data(), amplitude.data(),
                                       capacity, &n, &mistake);
    if (status != BRELLUM_OK) {
        std::fprintf(stderr, "consumer_cpp: %s\n",
                     status == BRELLUM_ERROR_INPUT ? mistake.message : brellum_status_text(status));
        return 65;
    }
    double sigma = std::strtod(argv[4], nullptr);
    if (std::strcmp(argv[3], "relative") == 0 && brellum_relative_sigma(amplitude.data(), n, sigma, &sigma) != 0) {
        std::fprintf(stderr, "consumer_cpp: no relative sigma\n");
        return 65;
    }
    const std::int32_t realisation = std::atoi(argv[5]);
    std::vector<double> noise(static_cast<std::size_t>(n));
    std::vector<double> noisy(static_cast<std::size_t>(n));
    status = brellum_noise(n, sigma, realisation, noise.data());
    if (status < 0 || brellum_add_noise(amplitude.data(), n, sigma, realisation, noisy.data()) != status) {
        std::fprintf(stderr, "consumer_cpp: %s\n", brellum_status_text(status));
        return 70;
    }
    if (status > 0) {
        std::fprintf(stderr, "consumer_cpp: warning: %s\n", brellum_status_text(status));
    }
    std::string out;
    for (std::size_t i = 0; i < noisy.size(); ++i) {
        const double sum = amplitude[i] + noise[i];
        if (std::memcmp(&sum, &noisy[i], sizeof sum) != 0) {
            std::fprintf(stderr, "consumer_cpp: point %zu: the amplitude plus the noise is not the noisy amplitude\n",
                         i);
            return 1;
        }
        char field[BRELLUM_VALUE_TEXT_LIMIT + 1];
        brellum_value_text(time[i], 8, field, sizeof field, nullptr);
        out += field;
        out += ' ';
        brellum_value_text(noisy[i], 8, field, sizeof field, nullptr);
        out += field;
        out += " \r\n";
    }
    std::ofstream output(argv[2], std::ios::binary);
    output << out;
    output.close();
    return output ? 0 : 74;
}
