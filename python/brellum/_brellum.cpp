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
#include <utility>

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

static py::tuple make_noise(std::int64_t n, double sigma, std::int32_t realisation)
{
    float_array result = new_array(n < 0 || n > BRELLUM_MAX_POINTS ? 0 : n);
    double* out = result.mutable_data();
    std::int32_t status = 0;
    {
        py::gil_scoped_release unlocked;
        status = brellum_noise(n, sigma, realisation, out);
    }
    return py::make_tuple(status, std::move(result));
}

static py::tuple add_noise(const float_array& amplitude, double sigma, std::int32_t realisation)
{
    const std::int64_t n = amplitude.shape(0);
    float_array result = new_array(n > BRELLUM_MAX_POINTS ? 0 : n);
    const double* in = array_data(amplitude);
    double* out = result.mutable_data();
    std::int32_t status = 0;
    {
        py::gil_scoped_release unlocked;
        status = brellum_add_noise(in, n, sigma, realisation, out);
    }
    return py::make_tuple(status, std::move(result));
}

// F times the root mean square, or why there is none.
static py::tuple relative_sigma(const float_array& amplitude, double factor)
{
    const std::int64_t n = amplitude.shape(0);
    const double* in = array_data(amplitude);
    double sigma = 0.0;
    std::int32_t status = 0;
    std::int32_t reason = 0;
    {
        py::gil_scoped_release unlocked;
        status = brellum_relative_sigma_reason(in, n, factor, &sigma, &reason);
    }
    return py::make_tuple(status, sigma, reason);
}

// The standard deviation of sign's sign and of the largest magnitude whose
// noise stays finite, alone (amplitude None) or added to the amplitudes.
static py::tuple largest_sigma(const py::object& amplitude, std::int64_t n, double sign, std::int32_t realisation)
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
        status = brellum_largest_sigma(in, n, sign, realisation, &sigma);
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
static py::tuple format_lines(const float_array& times, const float_array& values, std::int32_t digits)
{
    const std::int64_t n = times.shape(0) < values.shape(0) ? times.shape(0) : values.shape(0);
    const std::size_t capacity = brellum_lines_text_capacity(n, digits);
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
        status = brellum_lines_text(t, v, n, digits, out, capacity, &length);
    }
    if (status != BRELLUM_OK) {
        length = 0;
    }
    if (_PyBytes_Resize(&text, static_cast<py::ssize_t>(length)) != 0) {
        throw py::error_already_set();
    }
    return py::make_tuple(status, py::reinterpret_steal<py::bytes>(text));
}

PYBIND11_MODULE(_brellum, module)
{
    module.doc() = "libbrellum's functions for the brellum package; use brellum itself.";
    module.attr("MAX_POINTS") = BRELLUM_MAX_POINTS;
    module.attr("LAST_REALISATION") = BRELLUM_LAST_REALISATION;
    module.attr("OK") = static_cast<int>(BRELLUM_OK);
    module.attr("WARNING_NO_SPREAD") = static_cast<int>(BRELLUM_WARNING_NO_SPREAD);
    module.attr("ERROR_INPUT") = static_cast<int>(BRELLUM_ERROR_INPUT);
    module.attr("ERROR_ROOT_MEAN_SQUARE") = static_cast<int>(BRELLUM_ERROR_ROOT_MEAN_SQUARE);
    module.attr("ERROR_NO_POINTS") = static_cast<int>(BRELLUM_ERROR_NO_POINTS);
    module.attr("ERROR_MEMORY") = static_cast<int>(BRELLUM_ERROR_MEMORY);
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
    module.def("version", [] { return std::string(brellum_version()); });
    module.def("status_text", [](std::int32_t status) { return std::string(brellum_status_text(status)); });
    module.def("noise", &make_noise);
    module.def("add_noise", &add_noise);
    module.def("relative_sigma", &relative_sigma);
    module.def("largest_sigma", &largest_sigma);
    module.def("read", &read_record);
    module.def("format", &format_lines);
}
