// SPDX-License-Identifier: MIT
// The platform for the answer fuzz target: nothing here touches the disk or
// the terminal. An input name beginning "in" opens one of a few small records
// held in memory (the digit after "in" picks which); an output name beginning
// "out" writes to /dev/null and one beginning "full" to /dev/full, where every
// write fails. Every other name fails to open, as a missing file would. The
// records are read in pieces, as a pipe gives them, or whole blocks, as a
// regular file gives them (stub_platform.h).

#include "platform.h"
#include "stub_platform.h"

#include <cstring>

// The records an input name can open: a few pairs, an empty file, a header
// line, an odd count of numbers, out-of-range values and signed zeros.
static const char* const stub_records[] = {
    "0 0.5\r\n0.01 -1.25\r\n0.02 3e-2\r\n0.03 0\r\n",
    "",
    "time amplitude\n0 1\n",
    "1 2 3\n",
    "0 1e999 1 -1e999 2 -0 3 1e-999\n",
};
constexpr int stub_record_count = static_cast<int>(sizeof stub_records / sizeof stub_records[0]);

// The record most recently opened, and the name it was opened by.
static char stub_record_bytes[64];  // longer than every record
static std::FILE* stub_input = nullptr;
static char stub_input_name[4096];

bool standard_output_is_console()
{
    return false;
}

std::int32_t wait_for_key()
{
    return -1;  // as with no console at all
}

std::FILE* open_named_input(const char* name)
{
    if (std::strncmp(name, "in", 2) != 0) {
        return nullptr;
    }
    const int digit = name[2] >= '0' && name[2] <= '9' ? name[2] - '0' : 0;
    const char* record = stub_records[digit % stub_record_count];
    const std::size_t length = std::strlen(record);
    std::memcpy(stub_record_bytes, record, length);
    stub_input = fmemopen(stub_record_bytes, length, "rb");
    if (stub_input != nullptr) {
        std::strncpy(stub_input_name, name, sizeof stub_input_name - 1);
    }
    return stub_input;
}

std::FILE* open_named_output(const char* name)
{
    if (std::strncmp(name, "out", 3) == 0) {
        return std::fopen("/dev/null", "wb");
    }
    if (std::strncmp(name, "full", 4) == 0) {
        return std::fopen("/dev/full", "wb");
    }
    return nullptr;
}

// The same file only by the same name: the stub has no links.
bool is_same_named_file(std::FILE* open_file, const char* name)
{
    return open_file == stub_input && std::strcmp(name, stub_input_name) == 0;
}

// Answers and names as on POSIX: bytes as they come.
int read_answer_byte(std::FILE* stream)
{
    return std::getc(stream);
}

bool file_name_from_answer(const char* token, std::size_t length, char* name)
{
    if (length > static_cast<std::size_t>(file_name_limit)) {
        return false;
    }
    std::memcpy(name, token, length);
    name[length] = '\0';
    return true;
}

void write_file_name(const char* name)
{
    std::fputs(name, stdout);
}

// The fuzz inputs are small; the page size of the arrays does not matter.
void advise_huge_pages(void*, std::size_t) {}

// One processor and no second thread: a seeded channel is drawn in one
// piece, with the bytes of two.
int usable_processors()
{
    return 1;
}

bool start_side_thread(side_thread* thread, void (*)(void*), void*)
{
    thread->handle = nullptr;
    return false;
}

void join_side_thread(side_thread*) {}

bool stub_reads_whole_blocks = false;

// The input arrives in pieces of changing sizes, as from a pipe, so that
// numbers are cut at every kind of place and the reader must wait for their
// ends: some pieces of a byte or two, some just under and over the longest
// number, some whole blocks. Or it fills the block, as a regular file does.
std::size_t input_bytes_left(std::FILE*)
{
    return 0;
}

std::ptrdiff_t read_input_bytes(std::FILE* file, char* buffer, std::size_t capacity)
{
    // Picked by the position, so that one input is always cut the same way.
    static const std::size_t piece_sizes[] = {1, 2, 7, 349, 350, 351, 4096, std::size_t{1} << 20};
    constexpr long piece_kinds = static_cast<long>(sizeof piece_sizes / sizeof piece_sizes[0]);
    const long position = std::ftell(file);
    std::size_t wanted = stub_reads_whole_blocks ? capacity : piece_sizes[position < 0 ? 0 : position % piece_kinds];
    if (wanted > capacity) {
        wanted = capacity;
    }
    const std::size_t got = std::fread(buffer, 1, wanted, file);
    return std::ferror(file) != 0 ? -1 : static_cast<std::ptrdiff_t>(got);
}

bool read_input_again(std::FILE* file)
{
    return std::fseek(file, 0, SEEK_SET) == 0;
}

// The fuzzers' files do not change while they are read: one identity for all.
bool identify_open_file(std::FILE*, file_identity* identity)
{
    *identity = file_identity{};
    identity->regular = true;
    return true;
}

void treat_broken_pipe_as_write_error() {}
