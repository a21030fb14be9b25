// SPDX-License-Identifier: MIT
// The input blocks: the reader's state, one struct. A file is read in
// blocks, and the text in hand is what the last read brought that is not yet
// taken; an input held whole in memory is all in hand from the start. Here:
// refilling the block, where a byte lies in the whole input, the bytes kept
// for a message, and one number scanned across the end of the text in hand.
// The tools keep one state (history_io.cpp); everything here takes it by
// pointer, so that each reading may have its own.
#ifndef BRELLUM_INPUT_BLOCK_H
#define BRELLUM_INPUT_BLOCK_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "number_scan.h"

// The input is read in blocks of input_block_size bytes: 1 MiB. The fuzz
// build gives a small one (BRELLUM_INPUT_BLOCK_SIZE), so that block edges
// fall inside its short inputs. A block holds at least the longest number
// text with its sign, which is kept whole while more is read, and the byte
// after it.
#ifndef BRELLUM_INPUT_BLOCK_SIZE
#define BRELLUM_INPUT_BLOCK_SIZE (std::size_t{1} << 20)
#endif
constexpr std::size_t input_block_size = BRELLUM_INPUT_BLOCK_SIZE;

// An input of a megabyte or more holds tens of thousands of points: then
// the reader's owner is told (on_large_input), so that the tools can ask
// for huge pages for their per-point arrays. A regular file is told before
// the first point is stored, as its first read fills the block. A small
// input keeps ordinary pages, so that it touches only the few pages it uses.
constexpr std::size_t large_input_bytes = std::size_t{1} << 20;
static_assert(input_block_size >= number_text_limit + 2, "a block holds a whole number and the byte after it");

// The reader's state. The text in hand is [cursor, end): in block when the
// input is read from file, in the caller's bytes when it is held in memory.
// The owner gives the block (input_block_size bytes) as the first member,
// input_block_data{block}; a state that only reads from memory needs none.
// The tools also give, as the second, what to do once an input has proved
// large (large_input_bytes or more): ask for huge pages for their arrays.
struct input_block_data {
    char* block = nullptr;              // input_block_size bytes, or nullptr
    void (*on_large_input)() = nullptr; // called once per reading when large_input_bytes have come; or nullptr
    std::FILE* file = nullptr;          // read by the refills; nullptr for an input in memory
    const char* cursor = nullptr;       // the first byte in hand not yet taken
    const char* end = nullptr;          // the end of the text in hand
    const char* text_start = nullptr;   // the byte block_offset counts from: block, or the input in memory
    std::int64_t block_offset = 0;      // the input's bytes before text_start
    bool ended = false;                 // no read gives more: the input has ended, or a read failed
    int read_error = 0;                 // the errno of a failed read (ENOMEM where keeping failed); 0 while none
    std::size_t bytes_read = 0;         // counted up to large_input_bytes, for the huge-page advice
    bool keeping = false;               // the bytes a refill drops are appended to kept
    char* kept = nullptr;               // those bytes, from the input's first on (malloc'd)
    std::size_t kept_size = 0;
    std::size_t kept_capacity = 0;
};

// The first bytes of an input, read from its file before its reading
// starts (brellum-batch tells a compressed input by them) and given to the
// reading ahead of the file's next bytes: a pipe's bytes cannot be read
// twice.
constexpr std::size_t input_head_capacity = 2;
struct input_head {
    char bytes[input_head_capacity];
    std::size_t size;
};

// Starts a reading of file from its current position, the block empty, or
// holding head (may be null) where the file's first bytes were read
// before. With keep, every byte the reading drops from the block is kept
// (for an input that cannot be read again from its start), so that kept and
// the held bytes are always the input read so far. The kept bytes of an
// earlier reading are dropped; their memory is used again.
void start_input_from_file(input_block_data* input, std::FILE* file, bool keep, const input_head* head = nullptr);

// Starts a reading of the whole input [bytes, bytes + size), in hand at
// once: the input has ended after its last byte. An empty input may come as
// a null pointer (an empty vector's data()). Nothing is kept.
void start_input_from_memory(input_block_data* input, const char* bytes, std::size_t size);

// Ends a reading from memory: the state no longer refers to those bytes,
// and the text in hand is empty.
void end_input_from_memory(input_block_data* input);

// Keeps the text not yet taken, at the block's start, and appends what the
// next read of the file gives. A read that gives nothing is the end of the
// input or a failed read (read_error set); both end the reading.
void refill_input_block(input_block_data* input);

// Reads on while the text in hand is all taken and the input goes on, so
// that the byte after the last one taken is in hand, or the input has ended.
void bring_next_byte_into_hand(input_block_data* input);

// Where p, a byte in hand or the end of the text in hand, lies in the
// input: the count of the input's bytes before it.
inline std::int64_t offset_in_input(const input_block_data* input, const char* p)
{
    return input->block_offset + (p - input->text_start);
}

// Reads one number from the cursor on, as scan_number does, and leaves the
// cursor where it stopped: a number that touches the end of the text in
// hand is read on, with more of the input, until it is decided (the byte
// after it is in hand, the input has ended, or it has the most characters a
// number may have).
scan_outcome scan_input_number(input_block_data* input, double* value);

// The bytes still held in the block, [*first, *first + *size): the bytes
// the reading has not dropped, whether taken or not. Those of an input in
// memory are all held.
void held_input_bytes(const input_block_data* input, const char** first, std::size_t* size);

// After a reading from file with keep: appends the held bytes and then the
// rest of the file to the kept bytes, which then hold the whole input, and
// gives them. False with errno set when a read or the memory fails.
bool keep_rest_of_input(input_block_data* input, const char** bytes, std::size_t* size);

// Makes room in the kept bytes for count more bytes at once, for an input
// whose size is known before it is read: the bytes are then read into one
// allocation, never copied to a larger one. False with errno ENOMEM when
// the memory cannot be had.
bool reserve_kept_input(input_block_data* input, std::size_t count);

// The whole of file, from its current position, read into the kept bytes
// of input (which needs no block; what it read before is dropped), head
// (may be null) first, in [*bytes, *bytes + *size), valid until the next
// reading; expected_size, where it is known (a regular file's size; 0
// otherwise), is made room for at once. False, with errno set, when a read
// or the memory fails.
bool read_whole_file(input_block_data* input, std::FILE* file, std::size_t expected_size, const char** bytes,
                     std::size_t* size, const input_head* head = nullptr);

// Frees the kept bytes.
void free_kept_input(input_block_data* input);

#endif
