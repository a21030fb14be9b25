// SPDX-License-Identifier: MIT
// brellum._brellum: libbrellum's functions for the brellum package, on
// contiguous float64 arrays. The package (__init__.py) checks and converts
// what the caller gives and turns a status into an exception or a warning;
// this file only moves arrays and bytes across, and lets go of the
// interpreter's lock while the library works: each call reads and writes
// only the arrays it was given or made, so calls from many threads at once
// give what serial calls give.
//
// Each function returns the library's status first. Arrays the library
// fills are made here, before the lock is let go, and given back whatever
// the status (the package drops them on an error).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <Python.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <brellum/brellum.h>

namespace py = pybind11;

using float_array = py::array_t<double, py::array::c_style>;

// The caller's array as the package gives it: one dimension, contiguous
// float64 in the machine's order (numpy.ascontiguousarray(a, float64)).
static const double* array_data(const float_array& array)
{
    return array.data();
}

static float_array new_array(std::int64_t n)
{
    return float_array(static_cast<py::ssize_t>(n));
}

// Which noise a call asks for: the classic noise's realisation, or seeded
// noise's seed, realisation and channel (seeded is then true).
struct noise_family {
    bool seeded;
    std::int32_t realisation;
    std::uint64_t seed;
    std::uint32_t seeded_realisation;
    std::uint32_t channel;
};

static noise_family classic_family(std::int32_t realisation)
{
    return noise_family{false, realisation, 0, 0, 0};
}

static noise_family seeded_family(std::uint64_t seed, std::uint32_t realisation, std::uint32_t channel)
{
    return noise_family{true, 0, seed, realisation, channel};
}

// The most points an array of the family's noise may have.
static std::int64_t most_points(const noise_family& family)
{
    return family.seeded ? BRELLUM_SEEDED_MAX_POINTS : BRELLUM_MAX_POINTS;
}

static py::tuple make_noise_of(std::int64_t n, double sigma, const noise_family& family)
{
    float_array result = new_array(n < 0 || n > most_points(family) ? 0 : n);
    double* out = result.mutable_data();
    std::int32_t status = 0;
    {
        py::gil_scoped_release unlocked;
        status = family.seeded ? brellum_seeded_noise(n, sigma, family.seed, family.seeded_realisation,
                                                      family.channel, out)
                               : brellum_noise(n, sigma, family.realisation, out);
    }
    return py::make_tuple(status, std::move(result));
}

static py::tuple add_noise_of(const float_array& amplitude, double sigma, const noise_family& family)
{
    const std::int64_t n = amplitude.shape(0);
    float_array result = new_array(n > most_points(family) ? 0 : n);
    const double* in = array_data(amplitude);
    double* out = result.mutable_data();
    std::int32_t status = 0;
    {
        py::gil_scoped_release unlocked;
        status = family.seeded ? brellum_seeded_add_noise(in, n, sigma, family.seed, family.seeded_realisation,
                                                          family.channel, out)
                               : brellum_add_noise(in, n, sigma, family.realisation, out);
    }
    return py::make_tuple(status, std::move(result));
}

// A standard deviation made from the amplitudes by way (F times their root
// mean square, or 10^(-DB/20) times their standard deviation), or why there
// is none: (status, sigma, reason).
using sigma_of_amplitudes = std::int32_t (*)(const double*, std::int64_t, double, double*, std::int32_t*);

static py::tuple amplitudes_sigma(const float_array& amplitude, double value, sigma_of_amplitudes way)
{
    const std::int64_t n = amplitude.shape(0);
    const double* in = array_data(amplitude);
    double sigma = 0.0;
    std::int32_t status = 0;
    std::int32_t reason = 0;
    {
        py::gil_scoped_release unlocked;
        status = way(in, n, value, &sigma, &reason);
    }
    return py::make_tuple(status, sigma, reason);
}

static py::tuple relative_sigma(const float_array& amplitude, double factor)
{
    return amplitudes_sigma(amplitude, factor, brellum_relative_sigma_reason);
}

static py::tuple snr_sigma(const float_array& amplitude, double db)
{
    return amplitudes_sigma(amplitude, db, brellum_snr_sigma);
}

// The standard deviation of sign's sign and of the largest magnitude whose
// noise stays finite, alone (amplitude None) or added to the amplitudes.
static py::tuple largest_sigma_of(const py::object& amplitude, std::int64_t n, double sign,
                                  const noise_family& family)
{
    const double* in = nullptr;
    float_array held;
    if (!amplitude.is_none()) {
        held = amplitude.cast<float_array>();
        in = array_data(held);
        n = held.shape(0);
    }
    double sigma = 0.0;
    std::int32_t status = 0;
    {
        py::gil_scoped_release unlocked;
        status = family.seeded ? brellum_seeded_largest_sigma(in, n, sign, family.seed, family.seeded_realisation,
                                                              family.channel, &sigma)
                               : brellum_largest_sigma(in, n, sign, family.realisation, &sigma);
    }
    return py::make_tuple(status, sigma);
}

// An array over memory from malloc, freed with the array.
static float_array owning_array(double* data, std::int64_t n)
{
    py::capsule owner(data, [](void* memory) { std::free(memory); });
    return float_array(static_cast<py::ssize_t>(n), data, owner);
}

// The record in data, read as brellum-batch reads its input: (status, times,
// amplitudes, kind, line, column, message). Where the status is not
// BRELLUM_ERROR_INPUT the mistake's fields are empty.
static py::tuple read_record(const py::bytes& data, const py::bytes& name, std::uint64_t skip_lines,
                      bool pairs_across_lines, bool allow_empty)
{
    char* bytes = nullptr;
    py::ssize_t size = 0;
    PyBytes_AsStringAndSize(data.ptr(), &bytes, &size);
    const std::string shown_name = name;
    const brellum_read_options options{skip_lines, pairs_across_lines ? 1 : 0, allow_empty ? 1 : 0};
    const std::int64_t capacity = brellum_read_capacity(static_cast<std::size_t>(size));
    // One double at least: malloc(0) may give null.
    const std::size_t room = static_cast<std::size_t>(capacity > 0 ? capacity : 1) * sizeof(double);
    double* times = static_cast<double*>(std::malloc(room));
    double* amplitudes = static_cast<double*>(std::malloc(room));
    auto* mistake = static_cast<brellum_mistake*>(std::malloc(sizeof(brellum_mistake)));
    if (times == nullptr || amplitudes == nullptr || mistake == nullptr) {
        std::free(times);
        std::free(amplitudes);
        std::free(mistake);
        return py::make_tuple(static_cast<int>(BRELLUM_ERROR_MEMORY), new_array(0), new_array(0), 0, 0, 0,
                              py::bytes());
    }
    std::int64_t count = 0;
    std::int32_t status = 0;
    {
        py::gil_scoped_release unlocked;
        status = brellum_read(bytes, static_cast<std::size_t>(size), shown_name.c_str(), &options, times,
                              amplitudes, capacity, &count, mistake);
        // The arrays keep only the points read: a shrinking realloc keeps
        // its block where it is.
        const std::size_t kept = static_cast<std::size_t>(count > 0 ? count : 1) * sizeof(double);
        if (void* smaller = std::realloc(times, kept)) {
            times = static_cast<double*>(smaller);
        }
        if (void* smaller = std::realloc(amplitudes, kept)) {
            amplitudes = static_cast<double*>(smaller);
        }
    }
    py::tuple result = py::make_tuple(status, owning_array(times, count), owning_array(amplitudes, count),
                                      mistake->kind, mistake->line, mistake->column,
                                      py::bytes(mistake->message));
    std::free(mistake);
    return result;
}

// The bytes the tools write for the points (times[i], values[i]): (status,
// bytes), the bytes empty on an error.
static py::tuple format_lines(const float_array& times, const float_array& values, std::int32_t time_digits,
                              std::int32_t digits)
{
    const std::int64_t n = times.shape(0) < values.shape(0) ? times.shape(0) : values.shape(0);
    const std::size_t capacity = brellum_lines_text_digits_capacity(n, time_digits, digits);
    // Made at its largest, filled without the lock (no one else can see it
    // yet), then cut to the length written.
    PyObject* text = PyBytes_FromStringAndSize(nullptr, static_cast<py::ssize_t>(capacity));
    if (text == nullptr) {
        throw py::error_already_set();
    }
    char* out = PyBytes_AS_STRING(text);
    const double* t = array_data(times);
    const double* v = array_data(values);
    std::size_t length = 0;
    std::int32_t status = 0;
    {
        py::gil_scoped_release unlocked;
        status = brellum_lines_text_digits(t, v, n, time_digits, digits, out, capacity, &length);
    }
    if (status != BRELLUM_OK) {
        length = 0;
    }
    if (_PyBytes_Resize(&text, static_cast<py::ssize_t>(length)) != 0) {
        throw py::error_already_set();
    }
    return py::make_tuple(status, py::reinterpret_steal<py::bytes>(text));
}

// ------------------------------------------------------------ any mode

// The options of a record as the package gives them: a dict of brellum-batch's
// options by their keywords, checked by the package. The column names are
// kept in names, which must outlive the options.
static brellum_record_options record_options_of(const py::dict& given, std::vector<std::string>* names)
{
    brellum_record_options options;
    brellum_record_options_default(&options);
    options.mode = given["mode"].cast<std::int32_t>();
    options.skip_lines = given["skip_lines"].cast<std::uint64_t>();
    options.pairs_across_lines = given["pairs_across_lines"].cast<bool>() ? 1 : 0;
    options.allow_empty = given["allow_empty"].cast<bool>() ? 1 : 0;
    options.header = given["header"].cast<bool>() ? 1 : 0;
    options.delimiter = static_cast<char>(given["delimiter"].cast<int>());
    options.digits = given["digits"].cast<std::int32_t>();
    options.advice = BRELLUM_ADVICE_PYTHON;
    options.decimal_comma = given["decimal_comma"].cast<bool>() ? 1 : 0;
    options.header_lines = given["header_lines"].cast<std::uint64_t>();
    options.keep_notation = given["keep_notation"].cast<bool>() ? 1 : 0;
    const py::list columns = given["columns"].cast<py::list>();
    names->clear();
    names->reserve(columns.size());
    for (const py::handle column : columns) {
        if (py::isinstance<py::int_>(column)) {
            options.columns[options.column_count].number = column.cast<std::uint64_t>();
        } else {
            names->push_back(column.cast<std::string>());
            options.columns[options.column_count].name = names->back().c_str();
        }
        ++options.column_count;
    }
    return options;
}

static brellum_noise_options noise_options_of(const py::dict& given, std::string* sigma_text)
{
    brellum_noise_options noise;
    brellum_noise_options_default(&noise);
    noise.relative = given["relative"].cast<bool>() ? 1 : 0;
    noise.sigma = given["sigma"].cast<double>();
    *sigma_text = given["sigma_text"].cast<std::string>();
    noise.sigma_text = sigma_text->c_str();
    noise.realisation = given["realisation"].cast<std::int32_t>();
    noise.snr = given.contains("snr") && given["snr"].cast<bool>() ? 1 : 0;
    noise.seeded = given["seeded"].cast<bool>() ? 1 : 0;
    noise.seed = given["seed"].cast<std::uint64_t>();
    noise.seeded_realisation = given["seeded_realisation"].cast<std::uint32_t>();
    return noise;
}

// A report as the package reads it: (kind, line, field, column, message,
// [(warning kind, channel, message)]).
static py::tuple report_of(const brellum_report& report)
{
    py::list warnings;
    for (std::int32_t w = 0; w < report.warning_count; ++w) {
        const brellum_warning& warning = report.warnings[w];
        warnings.append(py::make_tuple(warning.kind, warning.channel, py::bytes(warning.message)));
    }
    return py::make_tuple(report.kind, report.line, report.field, report.column, py::bytes(report.message), warnings);
}

// A report on the heap: it holds a message for each warning.
struct report_holder {
    std::unique_ptr<brellum_report> report{new brellum_report};
    report_holder()
    {
        report->size = sizeof *report;
        report->warning_count = 0;
        report->kind = 0;
        report->message[0] = '\0';
    }
};

// The bytes brellum-batch writes for the record in data: (status, bytes,
// report).
static py::tuple rewrite_record(const py::bytes& data, const py::bytes& name, const py::dict& options_given,
                                const py::dict& noise_given)
{
    char* bytes = nullptr;
    py::ssize_t size = 0;
    PyBytes_AsStringAndSize(data.ptr(), &bytes, &size);
    const std::string shown_name = name;
    std::vector<std::string> names;
    const brellum_record_options options = record_options_of(options_given, &names);
    std::string sigma_text;
    const brellum_noise_options noise = noise_options_of(noise_given, &sigma_text);
    report_holder held;
    char* out = nullptr;
    std::size_t length = 0;
    std::int32_t status = 0;
    {
        py::gil_scoped_release unlocked;
        status = brellum_rewrite_allocated(bytes, static_cast<std::size_t>(size), shown_name.c_str(), &options, &noise,
                                           &out, &length, held.report.get());
    }
    py::bytes copy = out != nullptr ? py::bytes(out, length) : py::bytes();
    brellum_free_text(out);
    return py::make_tuple(status, copy, report_of(*held.report));
}

// Each piece of a realisation's copy handed to write(realisation, piece) as
// it is made, a memoryview valid for the call alone, then write(realisation,
// None) once the copy is whole: with the interpreter's lock held. An
// exception of write's stops the rewriting; it stays the thread's Python
// error, raised once the library has returned.
struct realisation_writer {
    py::function write;
    bool failed;
};

static std::int32_t take_piece(void* context, std::int64_t realisation, const char* bytes, std::size_t length)
{
    realisation_writer* const writer = static_cast<realisation_writer*>(context);
    py::gil_scoped_acquire locked;
    try {
        if (length != 0) {
            writer->write(realisation, py::memoryview::from_memory(bytes, static_cast<py::ssize_t>(length)));
        } else {
            writer->write(realisation, py::none());
        }
    } catch (py::error_already_set& error) {
        error.restore();
        writer->failed = true;
        return 1;
    }
    return 0;
}

// --realisations A-B: each copy handed to write; (status, report).
static py::tuple rewrite_realisations(const py::bytes& data, const py::bytes& name, const py::dict& options_given,
                                      const py::dict& noise_given, std::int64_t last, const py::function& write)
{
    char* bytes = nullptr;
    py::ssize_t size = 0;
    PyBytes_AsStringAndSize(data.ptr(), &bytes, &size);
    const std::string shown_name = name;
    std::vector<std::string> names;
    const brellum_record_options options = record_options_of(options_given, &names);
    std::string sigma_text;
    const brellum_noise_options noise = noise_options_of(noise_given, &sigma_text);
    report_holder held;
    realisation_writer writer{write, false};
    std::int32_t status = 0;
    {
        py::gil_scoped_release unlocked;
        status = brellum_rewrite_realisation_range(bytes, static_cast<std::size_t>(size), shown_name.c_str(),
                                                   &options, &noise, last, take_piece, &writer, held.report.get());
    }
    if (writer.failed) {
        throw py::error_already_set();
    }
    return py::make_tuple(status, report_of(*held.report));
}

// The noise columns' values: (status, times or None, values as channels x
// count, labels, report).
static py::tuple read_record_columns(const py::bytes& data, const py::bytes& name, const py::dict& options_given)
{
    char* bytes = nullptr;
    py::ssize_t size = 0;
    PyBytes_AsStringAndSize(data.ptr(), &bytes, &size);
    const std::string shown_name = name;
    std::vector<std::string> names;
    const brellum_record_options options = record_options_of(options_given, &names);
    report_holder held;
    double* time = nullptr;
    double* values = nullptr;
    char* labels = nullptr;
    std::int64_t count = 0;
    std::int32_t channels = 0;
    std::int32_t status = 0;
    {
        py::gil_scoped_release unlocked;
        status = brellum_read_columns(bytes, static_cast<std::size_t>(size), shown_name.c_str(), &options, &time,
                                      &values, &count, &channels, &labels, held.report.get());
    }
    py::list words;
    py::object columns = py::none();
    py::object times = py::none();
    if (status >= 0) {
        const char* label = labels;
        for (std::int32_t j = 0; j < channels; ++j) {
            words.append(py::bytes(label));
            label += std::strlen(label) + 1;
        }
        py::capsule owner(values, [](void* memory) { std::free(memory); });
        columns = py::array_t<double>({static_cast<py::ssize_t>(channels), static_cast<py::ssize_t>(count)},
                                      values, owner);
        if (time != nullptr) {
            times = owning_array(time, count);
        }
    } else {
        std::free(values);
        std::free(time);
    }
    brellum_free_text(labels);
    return py::make_tuple(status, times, columns, words, report_of(*held.report));
}

// The first two times that digits make one text: (status, index or -1).
static py::tuple time_collision(const float_array& times, std::int32_t digits)
{
    std::int64_t first = -1;
    const std::int32_t status = brellum_time_collision(array_data(times), times.shape(0), digits, &first);
    return py::make_tuple(status, first);
}

PYBIND11_MODULE(_brellum, module)
{
    module.doc() = "libbrellum's functions for the brellum package; use brellum itself.";
    module.attr("MAX_POINTS") = BRELLUM_MAX_POINTS;
    module.attr("MOST_COLUMNS") = BRELLUM_MOST_COLUMNS;
    module.attr("COLUMN_NUMBER_LIMIT") = 1000000;
    module.attr("LAST_REALISATION") = BRELLUM_LAST_REALISATION;
    module.attr("LAST_SEEDED_REALISATION") = BRELLUM_LAST_SEEDED_REALISATION;
    module.attr("SEEDED_MAX_POINTS") = BRELLUM_SEEDED_MAX_POINTS;
    module.attr("OK") = static_cast<int>(BRELLUM_OK);
    module.attr("WARNING_NO_SPREAD") = static_cast<int>(BRELLUM_WARNING_NO_SPREAD);
    module.attr("ERROR_INPUT") = static_cast<int>(BRELLUM_ERROR_INPUT);
    module.attr("ERROR_ROOT_MEAN_SQUARE") = static_cast<int>(BRELLUM_ERROR_ROOT_MEAN_SQUARE);
    module.attr("ERROR_NO_POINTS") = static_cast<int>(BRELLUM_ERROR_NO_POINTS);
    module.attr("ERROR_MEMORY") = static_cast<int>(BRELLUM_ERROR_MEMORY);
    module.attr("ERROR_OPTIONS") = static_cast<int>(BRELLUM_ERROR_OPTIONS);
    module.attr("WARNINGS") = static_cast<int>(BRELLUM_WARNINGS);
    module.attr("NOTE_NO_SPREAD") = static_cast<int>(BRELLUM_NOTE_NO_SPREAD);
    module.attr("NOTE_SINGLE_POINT") = static_cast<int>(BRELLUM_NOTE_SINGLE_POINT);
    module.attr("NOTE_TIMES_COLLIDE") = static_cast<int>(BRELLUM_NOTE_TIMES_COLLIDE);
    module.attr("NOTE_VALUES_UNCHANGED") = static_cast<int>(BRELLUM_NOTE_VALUES_UNCHANGED);
    module.attr("ERROR_NOISE_NOT_FINITE") = static_cast<int>(BRELLUM_ERROR_NOISE_NOT_FINITE);
    module.attr("ERROR_NOT_A_NUMBER") = static_cast<int>(BRELLUM_ERROR_NOT_A_NUMBER);
    module.attr("MISTAKE_NO_POINTS") = static_cast<int>(BRELLUM_MISTAKE_NO_POINTS);
    module.attr("RELATIVE_ZEROS") = static_cast<int>(BRELLUM_RELATIVE_ZEROS);
    module.attr("RELATIVE_SQUARES_UNDERFLOW") = static_cast<int>(BRELLUM_RELATIVE_SQUARES_UNDERFLOW);
    module.attr("RELATIVE_MEAN_UNDERFLOWS") = static_cast<int>(BRELLUM_RELATIVE_MEAN_UNDERFLOWS);
    module.attr("RELATIVE_NOT_A_NUMBER") = static_cast<int>(BRELLUM_RELATIVE_NOT_A_NUMBER);
    module.attr("RELATIVE_INFINITE") = static_cast<int>(BRELLUM_RELATIVE_INFINITE);
    module.attr("RELATIVE_SQUARES_OVERFLOW") = static_cast<int>(BRELLUM_RELATIVE_SQUARES_OVERFLOW);
    module.attr("RELATIVE_PRODUCT_OVERFLOWS") = static_cast<int>(BRELLUM_RELATIVE_PRODUCT_OVERFLOWS);
    module.attr("ERROR_NOT_FINITE") = static_cast<int>(BRELLUM_ERROR_NOT_FINITE);
    module.attr("ERROR_STANDARD_DEVIATION") = static_cast<int>(BRELLUM_ERROR_STANDARD_DEVIATION);
    module.attr("SNR_EQUAL_VALUES") = static_cast<int>(BRELLUM_SNR_EQUAL_VALUES);
    module.attr("SNR_SQUARES_UNDERFLOW") = static_cast<int>(BRELLUM_SNR_SQUARES_UNDERFLOW);
    module.attr("SNR_NOT_A_NUMBER") = static_cast<int>(BRELLUM_SNR_NOT_A_NUMBER);
    module.attr("SNR_INFINITE") = static_cast<int>(BRELLUM_SNR_INFINITE);
    module.attr("SNR_SUMS_OVERFLOW") = static_cast<int>(BRELLUM_SNR_SUMS_OVERFLOW);
    module.attr("SNR_PRODUCT_OVERFLOWS") = static_cast<int>(BRELLUM_SNR_PRODUCT_OVERFLOWS);
    module.def("version", [] { return std::string(brellum_version()); });
    module.def("status_text", [](std::int32_t status) { return std::string(brellum_status_text(status)); });
    module.def("noise", [](std::int64_t n, double sigma, std::int32_t realisation) {
        return make_noise_of(n, sigma, classic_family(realisation));
    });
    module.def("seeded_noise", [](std::int64_t n, double sigma, std::uint64_t seed, std::uint32_t realisation,
                                  std::uint32_t channel) {
        return make_noise_of(n, sigma, seeded_family(seed, realisation, channel));
    });
    module.def("add_noise", [](const float_array& amplitude, double sigma, std::int32_t realisation) {
        return add_noise_of(amplitude, sigma, classic_family(realisation));
    });
    module.def("seeded_add_noise", [](const float_array& amplitude, double sigma, std::uint64_t seed,
                                      std::uint32_t realisation, std::uint32_t channel) {
        return add_noise_of(amplitude, sigma, seeded_family(seed, realisation, channel));
    });
    module.def("relative_sigma", &relative_sigma);
    module.def("snr_sigma", &snr_sigma);
    module.def("snr_factor", [](double db) {
        double factor = 0.0;
        const std::int32_t status = brellum_snr_factor(db, &factor);
        return py::make_tuple(status, factor);
    });
    module.def("largest_sigma", [](const py::object& amplitude, std::int64_t n, double sign,
                                   std::int32_t realisation) {
        return largest_sigma_of(amplitude, n, sign, classic_family(realisation));
    });
    module.def("seeded_largest_sigma", [](const py::object& amplitude, std::int64_t n, double sign, std::uint64_t seed,
                                          std::uint32_t realisation, std::uint32_t channel) {
        return largest_sigma_of(amplitude, n, sign, seeded_family(seed, realisation, channel));
    });
    module.def("read", &read_record);
    module.def("format", &format_lines);
    module.def("rewrite", &rewrite_record);
    module.def("rewrite_realisations", &rewrite_realisations);
    module.def("read_columns", &read_record_columns);
    module.def("time_collision", &time_collision);
    module.def("value_text", [](double value, std::int32_t digits) {
        char text[BRELLUM_DIGITS_TEXT_LIMIT + 1];
        std::size_t length = 0;
        brellum_value_text(value, digits, text, sizeof text, &length);
        return std::string(text, length);
    });
}
